/*
 * Provides the FTP domain list page and the property sheet that edits one domain. CPGFtpdomain
 * reads the domain list from the server connection and starts new, modify, delete and service
 * start, stop or restart actions from its buttons and context menu. To open a domain, OpenSheet
 * loads FtpDomainSheetData from the server, runs CFtpDomainSheet modally, and then calls Changed,
 * which refreshes the list whether or not the sheet was accepted. The sheet's pages (settings,
 * messages, IP access, speed) edit that shared data. On accept, the sheet saves every page and
 * then sends the domain to the server.
 */
#include "ftppages/ftp_domain_pages.h"

#include <QContextMenuEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "concore/lang_table.h"
#include "condialogs/rule_pages.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/gbk_edit.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/list_export.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"

namespace {

// Unlike the button helper for directory pages, this one always sets an icon and a minimum size of
// 100 by 24.
CFlatButton* MakeButton(QWidget* parent, const QString& text, int icon) {
  auto* b = new CFlatButton(parent);
  b->setText(text);
  b->setIcon(LoadResIcon(icon));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setMinimumSize(100, 24);
  return b;
}

// The daemon's text of a refusal.
void ShowResult(uint32_t result) {
  // A zero result shows nothing.
  if (result != 0) ShowPromptBox(ShownText(LangTable().GetErrorText(static_cast<int>(result))));
}

}  // namespace

// The list is not filled here; rows appear only when RefreshData runs.
CPGFtpdomain::CPGFtpdomain(CSrvConnect* connection, uint32_t accountWord, QWidget* parent)
    : CMyPage(parent), accountWord_(accountWord) {
  SetConnection(connection);
  list_ = new CReportListCtrl(this);
  list_->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kFullRowSelect);
  list_->SetImageList({LoadResIcon(273), LoadResIcon(272)});
  for (int c = 0; c < CPGFtpdomainForm::kColumns; ++c)
    list_->InsertColumn(c, CPGFtpdomainForm::kTitles[c], CPGFtpdomainForm::kAligns[c], CPGFtpdomainForm::kWidths[c]);
  buttons_[0] = MakeButton(this, QStringLiteral("&New Domain"), 209);
  buttons_[1] = MakeButton(this, QStringLiteral("&Modify"), 273);
  buttons_[2] = MakeButton(this, QStringLiteral("&Delete"), 210);
  connect(buttons_[0], &QToolButton::clicked, this, [this] { OnNew(); });
  connect(buttons_[1], &QToolButton::clicked, this, [this] { OnModify(); });
  connect(buttons_[2], &QToolButton::clicked, this, [this] { OnDelete(); });
  connect(list_, &QAbstractItemView::doubleClicked, this, [this] { OnModify(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_, 1);
  auto* strip = new QHBoxLayout;
  strip->setContentsMargins(2, 4, 2, 6);
  for (CFlatButton* b : buttons_) strip->addWidget(b);
  strip->addStretch();
  layout->addLayout(strip);
  SetLangText();
}

void CPGFtpdomain::SetLangText() {
  ApplyDialog(this, {{list_}, {buttons_[0]}, {buttons_[1]}, {buttons_[2]}}, "config_ftpdomain");
  ApplyColumnTexts(list_, "config_ftpdomain", "list");
}

void CPGFtpdomain::RefreshData() {
  if (SkipRefresh(2022, 5)) return;
  // Only the bounded reader walks the reply.
  tagDomainListHead head{};
  // A null reply leaves the list as it was, and Fill runs only when form_.TakeList accepts the
  // decoded list.
  ReplyView reply = Connection()->GetFtpDomainList(AccountWord(), nullptr, nullptr);
  if (!reply) return;
  if (form_.TakeList(ReadDomainList(reply, &head))) Fill();
}

void CPGFtpdomain::ResetAndRefresh() {
  // Marks the form as not yet holding a list before the base class resets and refreshes the page.
  form_.received = false;
  CMyPage::ResetAndRefresh();
}

// Updates rows in place and does not rebuild them. With 5 rows shown and 3 domains held, rows 0 to
// 2 are rewritten and rows 3 and 4 are deleted. With 2 shown and 3 held, row 2 is inserted. Item
// data holds the index into form_.held.
void CPGFtpdomain::Fill() {
  const int count = static_cast<int>(form_.held.size());
  for (int i = 0; i < count; ++i) {
    const std::vector<std::string> cells = form_.RowTexts(static_cast<size_t>(i));
    const int image = form_.RowImage(static_cast<size_t>(i));
    if (i >= list_->GetItemCount()) list_->InsertItem(i, cells[0], image);
    list_->SetCellImage(i, 0, image);
    for (int c = 0; c < CPGFtpdomainForm::kColumns; ++c) list_->SetCellText(i, c, cells[c]);
    list_->SetItemData(i, static_cast<uint32_t>(i));
  }
  while (list_->GetItemCount() > count) list_->DeleteItem(list_->GetItemCount() - 1);
}

// The row's item data is checked against form_.held, so a row left from an older list yields -1
// and not a stale index.
int CPGFtpdomain::SelectedIndex() const {
  const int row = list_->FindNextItemByState(rstate::kSelected);
  if (!list_->IsValidItem(row)) return -1;
  const uint32_t index = list_->GetItemData(row);
  return index < form_.held.size() ? static_cast<int>(index) : -1;
}

void CPGFtpdomain::Changed() {
  // The serverChanged_ callback is optional and runs before the list is reloaded.
  if (serverChanged_) serverChanged_();
  ResetAndRefresh();
}

// A null held opens a sheet for a new domain; otherwise it opens the given domain. If loading
// fails, no sheet opens and no refresh happens.
void CPGFtpdomain::OpenSheet(const tagFtpDomain* held) {
  if (!Connection()) return;
  FtpDomainSheetData data;
  const bool ok = held ? LoadDomainForModify(*Connection(), *held, &data)
                       : LoadDomainForNew(*Connection(), AccountWord(), &data);
  if (!ok) return;
  CFtpDomainSheet sheet(Connection(), AccountWord(), &data, this);
  sheet.exec();
  Changed();
}

void CPGFtpdomain::OnNew() { OpenSheet(nullptr); }

void CPGFtpdomain::OnModify() {
  const int i = SelectedIndex();
  if (i < 0) return;
  // The sheet receives a copy of the selected entry, not a pointer into form_.held.
  const tagFtpDomain held = form_.held[static_cast<size_t>(i)];
  OpenSheet(&held);
}

void CPGFtpdomain::OnDelete() {
  const int i = SelectedIndex();
  if (i < 0 || !Connection()) return;
  const std::string question = form_.DeleteQuestion(static_cast<size_t>(i), LangCached().deleteText);
  if (!ShowConfirmBox(ShownText(question))) return;
  // The delete request goes to the server by domain id; any refusal is shown, and the list is
  // reloaded either way.
  ShowResult(Connection()->DeleteFtpDomain(form_.held[static_cast<size_t>(i)].id, AccountWord()));
  Changed();
}

void CPGFtpdomain::RunCommand(int command) {
  const int i = SelectedIndex();
  switch (command) {
    case kFtpCmdRefresh:
      ResetAndRefresh();
      return;
    case kFtpCmdExport:
      ExportListToFile(this, list_);
      return;
    case kFtpCmdStart:
    case kFtpCmdStop:
    case kFtpCmdRestart: {
      // Service actions need a selected domain and a live connection.
      if (i < 0 || !Connection() || !Connection()->Connected()) return;
      // Start is sent as 0, Stop as 1 and Restart as 2.
      const uint32_t action = command == kFtpCmdStart ? 0 : command == kFtpCmdStop ? 1 : 2;
      ShowResult(Connection()->ServiceControl(1, form_.held[static_cast<size_t>(i)].id, action, 0));
      Changed();
      return;
    }
    default:
      return;
  }
}

void CPGFtpdomain::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  const struct {
    int id;
    const char* text;
  } items[] = {{kFtpCmdRefresh, "Refresh"}, {kFtpCmdStart, "Start"},     {kFtpCmdStop, "Stop"},
               {kFtpCmdRestart, "Restart"}, {kFtpCmdExport, "Save As ..."}};
  // Each action carries its command id as data; a dismissed menu returns null and runs nothing.
  for (const auto& it : items) menu.addAction(QString::fromLatin1(it.text))->setData(it.id);
  ApplyMenu(&menu, "config_ftpdomain", "menu");
  if (QAction* chosen = menu.exec(e->globalPos())) RunCommand(chosen->data().toInt());
}

// Keeps no form between calls. The constructor loads a local form into the widgets, and SaveData
// builds a fresh form from them for ToRecord to validate and write into data_.
CPGFtpCfgsys::CPGFtpCfgsys(FtpDomainSheetData* data, QWidget* parent) : CMyPage(parent), data_(data) {
  CPGFtpCfgsysForm form;
  form.FromRecord(*data);
  name_ = new QLineEdit(ShownText(form.name), this);
  name_->setMaxLength(63);
  bind_ = new QComboBox(this);
  // The combo is editable, so an address outside bindChoices can be typed.
  bind_->setEditable(true);
  for (const std::string& a : form.bindChoices) bind_->addItem(QString::fromStdString(a));
  bind_->setCurrentText(QString::fromStdString(form.bindText));
  port_ = new QLineEdit(QString::fromStdString(form.portText), this);
  maxonline_ = new QSpinBox(this);
  maxonline_->setRange(0, 1000000);
  maxonline_->setValue(static_cast<int>(form.maxonline));
  active_ = new QSpinBox(this);
  active_->setRange(0, 1000000);
  active_->setValue(static_cast<int>(form.active));
  auto* layout = new QFormLayout(this);
  layout->addRow(QStringLiteral("service name:"), name_);
  layout->addRow(QStringLiteral("ip address bind:"), bind_);
  layout->addRow(QStringLiteral("port:"), port_);
  layout->addRow(QStringLiteral("max sessions:"), maxonline_);
  layout->addRow(QStringLiteral("check active:"), active_);
  SetLangText();
}

void CPGFtpCfgsys::SetLangText() {
  // Relies on the constructor having built a QFormLayout, pairing each row's label and field for
  // the language table.
  auto* layout = static_cast<QFormLayout*>(this->layout());
  LangControls controls;
  for (int r = 0; r < layout->rowCount(); ++r) {
    controls.emplace_back(layout->itemAt(r, QFormLayout::LabelRole)->widget());
    controls.emplace_back(layout->itemAt(r, QFormLayout::FieldRole)->widget());
  }
  ApplyDialog(this, controls, "view_ftpcfg");
}

int CPGFtpCfgsys::SaveData() {
  CPGFtpCfgsysForm form;
  if (!TakeGbk(name_, &form.name)) return 0;
  form.bindText = bind_->currentText().toStdString();
  form.portText = port_->text().toStdString();
  form.maxonline = static_cast<uint32_t>(maxonline_->value());
  form.active = static_cast<uint32_t>(active_->value());
  // ToRecord reports the first bad field; focus moves there, and returning 0 makes the sheet stay
  // on this page.
  switch (form.ToRecord(data_)) {
    case kFtpCfgsysName:
      name_->setFocus();
      return 0;
    case kFtpCfgsysBind:
      bind_->setFocus();
      return 0;
    case kFtpCfgsysPort:
      port_->setFocus();
      return 0;
    default:
      return 1;
  }
}

CPGFtpMsgcfg::CPGFtpMsgcfg(tagFtpConfig* config, QWidget* parent) : CMyPage(parent), config_(config) {
  static const char* const kLabels[QVFTP_USED_MESSAGES] = {
      "welcome:",        "login incorrect:", "ip denied:",      "over max:",      "disabled:",
      "expired:",        "no anonymous:",    "login first:",    "bad parameters:", "bad sequence:",
      "denied:",         "system type:",     "transfer done:",  "not exists:"};
  CPGFtpMsgcfgForm form;
  form.FromRecord(*config);
  auto* grid = new QGridLayout(this);
  grid->setVerticalSpacing(1);
  for (int i = 0; i < QVFTP_USED_MESSAGES; ++i) {
    auto* label = new QLabel(QString::fromLatin1(kLabels[i]), this);
    label->setFixedWidth(130);
    // Each edit shows its message converted by ShownText and accepts at most 99 characters.
    edits_[i] = new QLineEdit(ShownText(form.messages[i]), this);
    edits_[i]->setMaxLength(99);
    labels_[i] = label;
    grid->addWidget(label, i, 0);
    grid->addWidget(edits_[i], i, 1);
  }
  // The stretch row below the last message keeps the rows packed at the top.
  grid->setRowStretch(QVFTP_USED_MESSAGES, 1);
  SetLangText();
}

void CPGFtpMsgcfg::SetLangText() {
  LangControls controls;
  for (int i = 0; i < QVFTP_USED_MESSAGES; ++i) {
    controls.emplace_back(labels_[i]);
    controls.emplace_back(edits_[i]);
  }
  ApplyDialog(this, controls, "view_ftpmessaage");
}

int CPGFtpMsgcfg::SaveData() {
  CPGFtpMsgcfgForm form;
  // A single edit that fails conversion stops the save before config_ is touched.
  for (int i = 0; i < QVFTP_USED_MESSAGES; ++i)
    if (!TakeGbk(edits_[i], &form.messages[i])) return 0;
  form.ToRecord(config_);
  return 1;
}

CFtpDomainSheet::CFtpDomainSheet(CSrvConnect* connection, uint32_t accountWord, FtpDomainSheetData* data,
                                 QWidget* parent)
    : CPageSheetDlg(connection, LangText("config_ftpdomain", "title", QStringLiteral("FTP Domain")),
                    LoadResIcon(273), accountWord, 580, 440, parent),
      connection_(connection),
      accountWord_(accountWord),
      data_(data) {
  settings_ = new CPGFtpCfgsys(data);
  // The message page and the IP-access and speed pages edit data->config directly, so their
  // changes reach the data that SendDomain sends.
  messages_ = new CPGFtpMsgcfg(data->config.get());
  AddPage(LangText("config_ftpdomain", "page1", QStringLiteral("Setting")), settings_, LoadResIcon(223), 0);
  AddPage(LangText("config_ftpdomain", "page2", QStringLiteral("Message")), messages_, LoadResIcon(180), 0);
  tagFtpConfig* config = data->config.get();
  AddPage(LangText("config_ftpdomain", "page3", QStringLiteral("IP Access")), new CPGIPConfig(config->ipaccess, 64),
          LoadResIcon(188), 0);
  AddPage(LangText("config_ftpdomain", "page4", QStringLiteral("Speed")), new CPGNetspeed(config->netspeed, 64),
          LoadResIcon(194), 0);
}

// Pages are saved in order, and the first one whose SaveData returns 0 is shown again with nothing
// sent.
void CFtpDomainSheet::accept() {
  for (int i = 0; i < PageCount(); ++i) {
    CMyPage* page = GetPage(i);
    if (page->SaveData() != 0) continue;
    StayOnPage(i);
    return;
  }
  // With no connection, nothing is sent and result_ is set to 102, which is nonzero, so the sheet
  // stays open.
  result_ = connection_ ? SendDomain(*connection_, accountWord_, *data_) : 102;
  if (result_ != 0) {
    // The operator's input stays for another try.
    ShowResult(result_);
    return;
  }
  QDialog::accept();
}
