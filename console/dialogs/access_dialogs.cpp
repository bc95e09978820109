/*
 * Two rule dialogs build their controls from the dialog kit and hand them to SetDialogControls
 * with their label partners. ShowRecord turns the public record into a plain form and fills the
 * controls from it, and accept reads the controls back into a form, validates it and writes the
 * record. The IP dialog writes the record before validating, so a refused entry still leaves its
 * form's conversion in the record; the netcard dialog writes only a valid form. Cancel goes to
 * QDialog::reject and leaves the record alone.
 */
#include "condialogs/access_dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/message_boxes.h"
#include "dialog_kit.h"

using namespace dlgkit;

CDlgIPAccess::CDlgIPAccess(QWidget* parent) : CRecordDialog(parent) {
  setWindowTitle(QStringLiteral("IP ACCESS SETTING"));
  auto* grid = new QGridLayout;
  QLabel* freqLabel = Label("FREQUENCY:", this);
  week_ = WeekCombo(this);
  QLabel* sectionLabel = Label("SECTION:", this);
  start_ = TimePicker(this);
  QLabel* dash = Label("---", this);
  end_ = TimePicker(this);
  radios_[0] = new QRadioButton(QStringLiteral("Access Forbided"), this);
  radios_[1] = new QRadioButton(QStringLiteral("Access Alowed"), this);
  limit_ = NumberSpin(this, 0, 0x7FFFFFFF);
  limitLabel_ = Label("max connection", this);
  QLabel* addressLabel = Label("IP Address Mask:(1~9.*?)", this);
  address_ = new QLineEdit(this);
  grid->addWidget(freqLabel, 0, 0);
  grid->addWidget(week_, 0, 1, 1, 3);
  grid->addWidget(sectionLabel, 1, 0);
  grid->addWidget(start_, 1, 1);
  grid->addWidget(dash, 1, 2);
  grid->addWidget(end_, 1, 3);
  grid->addWidget(radios_[0], 2, 0, 1, 2);
  grid->addWidget(radios_[1], 2, 2);
  grid->addWidget(limit_, 3, 2);
  grid->addWidget(limitLabel_, 3, 3);
  grid->addWidget(addressLabel, 4, 0, 1, 4);
  grid->addWidget(address_, 5, 0, 1, 4);
  CFlatButton *ok, *cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(OkCancelRow(this, &ok, &cancel));
  SetDialogControls(this, {week_, freqLabel, start_, sectionLabel, dash, end_, radios_[0], radios_[1], limit_,
                           limitLabel_, address_, addressLabel, {ok, kLangIdOk}, {cancel, kLangIdCancel}});
  // Toggling either radio re-runs the enable rule, which reads the whole form rather than just the
  // radio.
  for (QRadioButton* r : radios_) connect(r, &QRadioButton::toggled, this, [this] { ApplyEnableRule(); });
}

void CDlgIPAccess::ShowRecord() {
  const CDlgIPAccessForm f = CDlgIPAccessForm::FromRecord(record);
  SetTime(start_, f.start);
  SetTime(end_, f.end);
  // The spin box holds an int, so larger limits are clamped: 0xFFFFFFFF is shown as 2147483647.
  limit_->setValue(static_cast<int>(std::min<uint32_t>(f.sessionLimit, 0x7FFFFFFF)));
  // allow picks the radio directly: 0 is "Access Forbided" and 1 is "Access Alowed".
  radios_[f.allow]->setChecked(true);
  address_->setText(Utf8(f.address));
  ShowWeekday(week_, f.weekday);
  ApplyDialog(this, "config_ipaccess", 188, "dlgitem");
  // The rule runs last, after the radio is set, so the limit controls match the shown record.
  ApplyEnableRule();
}

void CDlgIPAccess::ApplyEnableRule() {
  const bool on = Read().SessionLimitEnabled();
  limit_->setEnabled(on);
  limitLabel_->setEnabled(on);
}

CDlgIPAccessForm CDlgIPAccess::Read() const {
  CDlgIPAccessForm f;
  f.weekday = week_->currentIndex();
  f.start = TimeOf(start_);
  f.end = TimeOf(end_);
  // Only the second radio counts, so with neither checked allow reads as 0.
  f.allow = radios_[1]->isChecked() ? 1 : 0;
  f.sessionLimit = static_cast<uint32_t>(limit_->value());
  f.address = Utf8(address_->text());
  return f;
}

void CDlgIPAccess::accept() {
  const CDlgIPAccessForm f = Read();
  f.ToRecord(&record);  // a refused text leaves both addresses cleared
  // On a nonzero Validate the dialog stays open with the address focused, but the record has
  // already been written above.
  if (f.Validate() != 0) {
    ShowPromptBox(QStringLiteral("IP Mask Error"));
    address_->setFocus();
    return;
  }
  QDialog::accept();
}

CDlgNetcard::CDlgNetcard(QWidget* parent) : CRecordDialog(parent) {
  setWindowTitle(QStringLiteral("NETCARD SETTING"));
  auto* grid = new QGridLayout;
  QLabel* freqLabel = Label("FREQUENCY:", this);
  week_ = WeekCombo(this);
  QLabel* startLabel = Label("START TIME:", this);
  start_ = TimePicker(this);
  QLabel* endLabel = Label("END TIME:", this);
  end_ = TimePicker(this);
  QLabel* cardLabel = Label("NETCARD ID:", this);
  card_ = new QLineEdit(this);
  // Twelve hexadecimal digits, shown in upper case.
  card_->setInputMask(QStringLiteral(">HHHHHHHHHHHH;_"));
  grid->addWidget(freqLabel, 0, 0);
  grid->addWidget(week_, 0, 1);
  grid->addWidget(startLabel, 1, 0);
  grid->addWidget(start_, 1, 1);
  grid->addWidget(endLabel, 2, 0);
  grid->addWidget(end_, 2, 1);
  grid->addWidget(cardLabel, 3, 0);
  grid->addWidget(card_, 3, 1);
  CFlatButton *ok, *cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(OkCancelRow(this, &ok, &cancel));
  SetDialogControls(this, {week_, freqLabel, start_, startLabel, end_, endLabel, card_, cardLabel,
                           {ok, kLangIdOk}, {cancel, kLangIdCancel}});
}

void CDlgNetcard::ShowRecord() {
  const CDlgNetcardForm f = CDlgNetcardForm::FromRecord(record);
  ApplyDialog(this, "config_netcard", 217, "dlgitem");
  ShowWeekday(week_, f.weekday);
  SetTime(start_, f.start);
  SetTime(end_, f.end);
  card_->setText(Utf8(f.card));
}

void CDlgNetcard::accept() {
  CDlgNetcardForm f;
  f.weekday = week_->currentIndex();
  f.start = TimeOf(start_);
  f.end = TimeOf(end_);
  f.card = Utf8(card_->text());
  // An invalid netcard form keeps the dialog open with focus on the card, shows no message, and
  // leaves the record as it was.
  if (f.Validate() != 0) {
    card_->setFocus();
    return;
  }
  f.ToRecord(&record);
  QDialog::accept();
}
