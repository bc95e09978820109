/*
 * Form page for the daemon's settings: update and restart schedules, log retention, TCP and pipe
 * listeners, and service switches. RefreshData reads the record through GetSettings and shows it.
 * readFrom_ marks the connection that gave a complete, accepted reply. Submit, and the enabled
 * state of its button, go ahead only while that connection is still current, and Submit sends the
 * form back after GBK and Validate checks. UpdateNow and RebootNow send ServiceControl commands
 * directly.
 */
#include "conpages/qorcfg_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <vector>

#include "concore/srv_connect.h"
#include "conpages/page_lists.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/gbk_edit.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/pickers.h"

namespace {
constexpr char kSection[] = "page_qorcfg";
// Converts field by field between the picker's time and QTime, both ways.
QTime ToQTime(const PickerTime& t) { return QTime(t.hour, t.minute, t.second); }
PickerTime FromQTime(const QTime& t) { return {t.hour(), t.minute(), t.second()}; }
}  // namespace

CPGQorCfg::CPGQorCfg(QWidget* parent) : CMyPage(parent) {
  auto* grid = new QGridLayout(this);
  std::vector<QLabel*> labels;
  // Labels are collected so they can join the language controls below.
  auto label = [&](const char* text, int row, int column) {
    labels.push_back(new QLabel(QString::fromUtf8(text), this));
    grid->addWidget(labels.back(), row, column);
  };
  updateDay = new QComboBox(this);
  updateTime = new QTimeEdit(this);
  updateNow = MakePageButton(this, 0, QStringLiteral("Update Now"));
  rebootDay = new QComboBox(this);
  rebootTime = new QTimeEdit(this);
  rebootNow = MakePageButton(this, 0, QStringLiteral("Reboot Now"));
  rebootMode = new QCheckBox(QStringLiteral("os reboot when restart"), this);
  logDays = new QSpinBox(this);
  logDays->setRange(0, INT32_MAX);  // the spin steps never go below 0 and have no upper limit
  logMode = new QComboBox(this);
  logMode->addItems({QStringLiteral("Simple Mode"), QStringLiteral("Full Mode")});
  oldLogMode = new QComboBox(this);
  oldLogMode->addItems({QStringLiteral("Auto Backup"), QStringLiteral("Auto Delete")});
  port = new QLineEdit(this);
  // Typing is limited to 0–99999; the narrower range is checked by Validate at Submit, whose
  // refusal text names 1 to 65535.
  port->setValidator(new QIntValidator(0, 99999, port));
  tcpEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
  pipeName = new QLineEdit(this);
  pipeName->setMaxLength(127);
  pipeEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
  flsEnabled = new QCheckBox(QStringLiteral("file transfer service Enabled"), this);
  dbsEnabled = new QCheckBox(QStringLiteral("database transfer service Enabled"), this);
  submit = MakePageButton(this, 213, QStringLiteral("&Submit"));
  refresh = MakePageButton(this, 214, QStringLiteral("&Refresh"));
  for (QTimeEdit* t : {updateTime, rebootTime}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));

  label("automatic update", 0, 0);
  grid->addWidget(updateDay, 0, 1);
  grid->addWidget(updateTime, 0, 2);
  grid->addWidget(updateNow, 0, 3);
  label("automatic restart", 1, 0);
  grid->addWidget(rebootDay, 1, 1);
  grid->addWidget(rebootTime, 1, 2);
  grid->addWidget(rebootNow, 1, 3);
  grid->addWidget(rebootMode, 2, 1, 1, 3);
  label("log days", 3, 0);
  grid->addWidget(logDays, 3, 1);
  grid->addWidget(logMode, 3, 2);
  grid->addWidget(oldLogMode, 3, 3);
  label("TCP port", 4, 0);
  grid->addWidget(port, 4, 1);
  grid->addWidget(tcpEnabled, 4, 2);
  label("pipe name", 5, 0);
  grid->addWidget(pipeName, 5, 1, 1, 2);
  grid->addWidget(pipeEnabled, 5, 3);
  grid->addWidget(flsEnabled, 6, 1, 1, 3);
  grid->addWidget(dbsEnabled, 7, 1, 1, 3);
  grid->setRowStretch(8, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(submit);
  buttons->addWidget(refresh);
  buttons->addStretch(1);
  grid->addLayout(buttons, 9, 0, 1, 4);

  // These controls and the labels are handed to SetDialogControls; SetLangText later calls
  // ApplyDialog on this page with kSection.
  LangControls controls = {updateDay, updateTime, updateNow, rebootDay, rebootTime, rebootNow,
                           rebootMode, logDays, logMode, oldLogMode, port, tcpEnabled,
                           pipeName, pipeEnabled, flsEnabled, dbsEnabled, submit, refresh};
  for (QLabel* l : labels) controls.emplace_back(l);
  SetDialogControls(this, controls);
  connect(tcpEnabled, &QCheckBox::toggled, this, [this] { ApplyEnableRules(); });
  connect(pipeEnabled, &QCheckBox::toggled, this, [this] { ApplyEnableRules(); });
  connect(submit, &QToolButton::clicked, this, [this] { Submit(); });
  connect(refresh, &QToolButton::clicked, this, [this] { ResetAndRefresh(); });
  connect(updateNow, &QToolButton::clicked, this, [this] { UpdateNow(); });
  connect(rebootNow, &QToolButton::clicked, this, [this] { RebootNow(); });
  // A default form puts the controls and enable rules in a consistent state before any reply
  // arrives.
  ShowForm(CPGQorCfgForm());
  SetLangText();
}

void CPGQorCfg::SetLangText() {
  ApplyDialog(this, kSection);
  FillCombo(updateDay, 9, "table_string", "week", 1);
  FillCombo(rebootDay, 9, "table_string", "week", 1);
}

void CPGQorCfg::ApplyEnableRules() {
  // Port and pipe name are editable only while their listener is checked, and Submit only while
  // readFrom_ is the current connection.
  port->setEnabled(tcpEnabled->isChecked());
  pipeName->setEnabled(pipeEnabled->isChecked());
  submit->setEnabled(readFrom_ && readFrom_ == Connection());
}

CPGQorCfgForm CPGQorCfg::TakeForm() const {
  CPGQorCfgForm f;
  f.updateWeekday = updateDay->currentIndex();
  f.updateTime = FromQTime(updateTime->time());
  f.rebootWeekday = rebootDay->currentIndex();
  f.rebootTime = FromQTime(rebootTime->time());
  f.rebootMode = rebootMode->isChecked();
  f.logDays = static_cast<uint32_t>(logDays->value());
  f.logLevel = logMode->currentIndex();
  f.oldLogMode = oldLogMode->currentIndex();
  // Empty or non-numeric text gives 0 here.
  f.port = port->text().toUInt();
  f.tcpEnabled = tcpEnabled->isChecked();
  // Gbk yields "" for text with no GBK form, which is why Submit tests TakeGbk first.
  f.pipeName = Gbk(pipeName->text());
  f.pipeEnabled = pipeEnabled->isChecked();
  f.flsEnabled = flsEnabled->isChecked();
  f.dbsEnabled = dbsEnabled->isChecked();
  return f;
}

void CPGQorCfg::ShowForm(const CPGQorCfgForm& f) {
  updateDay->setCurrentIndex(f.updateWeekday);
  updateTime->setTime(ToQTime(f.updateTime));
  rebootDay->setCurrentIndex(f.rebootWeekday);
  rebootTime->setTime(ToQTime(f.rebootTime));
  rebootMode->setChecked(f.rebootMode);
  // Clamped because the spin box holds an int.
  logDays->setValue(static_cast<int>(std::min<uint32_t>(f.logDays, INT32_MAX)));
  logMode->setCurrentIndex(f.logLevel);
  oldLogMode->setCurrentIndex(f.oldLogMode);
  port->setText(QString::number(f.port));
  tcpEnabled->setChecked(f.tcpEnabled);
  pipeName->setText(ShownText(f.pipeName));
  pipeEnabled->setChecked(f.pipeEnabled);
  flsEnabled->setChecked(f.flsEnabled);
  dbsEnabled->setChecked(f.dbsEnabled);
  ApplyEnableRules();
}

void CPGQorCfg::RefreshData() {
  // Forgetting a stale source before SkipRefresh disables Submit even when this poll is skipped.
  if (readFrom_ != Connection()) readFrom_ = nullptr;
  ApplyEnableRules();
  if (SkipRefresh(3002, 60)) return;
  CSrvConnect* c = Connection();
  const ReplyView reply = c->GetSettings();
  if (!reply) return;
  // A refused or short answer is shown as it came, but never becomes something Submit may send back.
  tagSysSetting record{};
  // A short reply leaves the record zeroed, and a non-zero status word leaves readFrom_ null.
  const bool whole = reply.Word(0) == 0 && reply.Has(4, sizeof record);
  if (reply.Has(4, sizeof record)) std::memcpy(&record, reply.data + 4, sizeof record);
  readFrom_ = whole ? c : nullptr;
  ShowForm(CPGQorCfgForm::FromRecord(record));
}

QWidget* CPGQorCfg::ControlOf(int id) const {
  switch (id) {
    case kQorCfgPort: return port;
    case kQorCfgPipe: return pipeName;
    // Any other id, including kQorCfgTcpEnabled, focuses the TCP checkbox.
    default: return tcpEnabled;
  }
}

bool CPGQorCfg::Submit(bool showRefusal) {
  CSrvConnect* c = Connection();
  // Refused while the shown values did not come whole from this connection.
  if (!c || readFrom_ != c) return false;
  // A pipe name with no GBK form would go out empty: refused before anything else.
  std::string pipe;
  if (!TakeGbk(pipeName, &pipe)) {
    if (showRefusal)
      ShowPromptBox(LangText(kSection, "nogbk", QStringLiteral("The pipe name has characters that cannot be stored")));
    pipeName->setFocus();
    return false;
  }
  const CPGQorCfgForm f = TakeForm();
  if (const int refused = f.Validate()) {
    if (showRefusal) {
      const char* keys[] = {"refuse_listener", "refuse_port", "refuse_pipe"};
      const char* texts[] = {"At least one listener must stay enabled.",
                             "The TCP port must be a number from 1 to 65535.",
                             "The pipe name must be a local pipe name: \\\\.\\pipe\\ and a path."};
      // The refused id picks the message: the TCP listener gives 0, the port gives 1 and anything
      // else gives 2.
      const int k = refused == kQorCfgTcpEnabled ? 0 : refused == kQorCfgPort ? 1 : 2;
      ShowPromptBox(LangText(kSection, keys[k], QString::fromUtf8(texts[k])));
    }
    ControlOf(refused)->setFocus();
    return false;
  }
  // Returns true once the record is sent; the server's answer is not read here.
  c->SetSettings(f.ToRecord());
  return true;
}

void CPGQorCfg::UpdateNow() {
  // Sends action 5 with kind, domain and argument 0, without asking for confirmation.
  if (Connection()) Connection()->ServiceControl(0, 0, 5, 0);
}

void CPGQorCfg::RebootNow() {
  // Sends action 2 with kind, domain and argument 0, without asking for confirmation.
  if (Connection()) Connection()->ServiceControl(0, 0, 2, 0);
}
