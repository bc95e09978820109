/*
 * Builds the file-mask and automatic-deletion dialogs on one shared set of condition controls.
 * FileConditionControls fills grid rows 0 to 5, and each dialog adds its own rows from 6.
 * ShowRecord turns the record into a form and puts it on the controls. accept reads the controls
 * back into a form and refuses a text the form's Validate rejects, so the record is written only
 * once it passes. The size, date and days fields are enabled or disabled by the form's rules each
 * time a kind combo changes.
 */
#include "condialogs/mask_dialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/message_boxes.h"
#include "dialog_kit.h"

using namespace dlgkit;

// Uses rows row to row+5; labels[4] is the dash between the two size boxes. The lambdas capture
// this but use parent as context, so they are dropped when the dialog that owns both is destroyed.
FileConditionControls::FileConditionControls(QWidget* parent, QGridLayout* grid, int row) {
  labels[0] = Label("FILE MASK:", parent);
  pattern = new QLineEdit(parent);
  labels[1] = Label("FILE SIZE:", parent);
  sizeKind = Combo(parent, {"*", ">=", "<=", "[ , ]"});
  // The top is the largest int, so Show clamps larger stored values: a stored 3000000000 shows,
  // and reads back on OK, as 2147483647.
  size1 = NumberSpin(parent, 0, 0x7FFFFFFF);
  labels[4] = Label("-", parent);
  size2 = NumberSpin(parent, 0, 0x7FFFFFFF);
  labels[2] = Label("MODIFIED TIME:", parent);
  dateKind = Combo(parent, {"*", "[date1, date2]", "[today-days, today]", "[today, today+days]",
                            "[date1-days, date1]", "[date1, date1+days]"});
  date1 = DatePicker(parent);
  date2 = DatePicker(parent);
  labels[3] = Label("DAYS:", parent);
  days = NumberSpin(parent, 0, 0x7FFFFFFF);
  grid->addWidget(labels[0], row, 0);
  grid->addWidget(pattern, row, 1, 1, 3);
  grid->addWidget(labels[1], row + 1, 0);
  grid->addWidget(sizeKind, row + 1, 1, 1, 3);
  grid->addWidget(size1, row + 2, 1);
  grid->addWidget(labels[4], row + 2, 2);
  grid->addWidget(size2, row + 2, 3);
  grid->addWidget(labels[2], row + 3, 0);
  grid->addWidget(dateKind, row + 3, 1, 1, 3);
  grid->addWidget(date1, row + 4, 1);
  grid->addWidget(date2, row + 4, 3);
  grid->addWidget(labels[3], row + 5, 0);
  grid->addWidget(days, row + 5, 1);
  // This also fires while Show sets the kinds, before the other fields hold their values; Show
  // therefore runs the rule again at its end.
  QObject::connect(sizeKind, &QComboBox::currentIndexChanged, parent, [this] { ApplyEnableRule(); });
  QObject::connect(dateKind, &QComboBox::currentIndexChanged, parent, [this] { ApplyEnableRule(); });
}

// Both combo indexes come straight from the form, so sizeEntry must be 0 to 3 and dateEntry 0 to 5
// to select an entry.
void FileConditionControls::Show(const FileConditionForm& f) {
  pattern->setText(Utf8(f.pattern));
  sizeKind->setCurrentIndex(f.sizeEntry);
  size1->setValue(static_cast<int>(std::min<uint32_t>(f.size1, 0x7FFFFFFF)));
  size2->setValue(static_cast<int>(std::min<uint32_t>(f.size2, 0x7FFFFFFF)));
  dateKind->setCurrentIndex(f.dateEntry);
  SetDate(date1, f.date1);
  SetDate(date2, f.date2);
  days->setValue(static_cast<int>(std::min<uint32_t>(f.days, 0x7FFFFFFF)));
  ApplyEnableRule();
}

void FileConditionControls::Read(FileConditionForm* f) const {
  f->pattern = Utf8(pattern->text());
  f->sizeEntry = sizeKind->currentIndex();
  f->size1 = static_cast<uint32_t>(size1->value());
  f->size2 = static_cast<uint32_t>(size2->value());
  f->dateEntry = dateKind->currentIndex();
  f->date1 = DateOf(date1);
  f->date2 = DateOf(date2);
  f->days = static_cast<uint32_t>(days->value());
}

// The rule reads every control into a scratch form, so it depends only on what the controls hold
// now and keeps the enable logic in FileConditionForm.
void FileConditionControls::ApplyEnableRule() {
  FileConditionForm f;
  Read(&f);
  size1->setEnabled(f.Size1Enabled());
  size2->setEnabled(f.Size2Enabled());
  date1->setEnabled(f.Date1Enabled());
  date2->setEnabled(f.Date2Enabled());
  days->setEnabled(f.DaysEnabled());
}

// The counts must match the four size and six date entries the constructor creates.
void FileConditionControls::FillLists(const char* section) {
  FillCombo(sizeKind, 4, section, "size", 0);
  FillCombo(dateKind, 6, section, "date", 0);
}

namespace {

// Returns true to keep the dialog open. Any non-zero Validate result is reported as a text that
// cannot be stored, and focus goes to the pattern.
bool RefusePattern(const FileConditionForm& f, QLineEdit* pattern, const char* section) {
  if (f.Validate() == 0) return false;
  ShowPromptBox(LangText(section, "nogbk", QStringLiteral("The text has characters that cannot be stored")));
  pattern->setFocus();
  return true;
}

}  // namespace

// The dialog edits a copy, so *mask is left unchanged on Cancel.
bool EditFileMask(QWidget* parent, tagFileMask* mask) {
  CDlgFilemask dlg(parent);
  dlg.record = *mask;
  if (dlg.exec() != QDialog::Accepted) return false;
  *mask = dlg.record;
  return true;
}

// grid_ is declared before cond_, so it exists when cond_ lays out rows 0 to 5 in it; the rows
// added here start at 6. The grid gets its parent only when the vertical layout takes it below.
CDlgFilemask::CDlgFilemask(QWidget* parent)
    : CRecordDialog(parent), grid_(new QGridLayout), cond_(this, grid_, 0) {
  setWindowTitle(QStringLiteral("FILE MASK"));
  QLabel* ctrlLabel = Label("CTRL TYPE:", this);
  transfer_ = Combo(this, {"all", "not write", "not read"});
  QLabel* typeLabel = Label("MASK TYPE:", this);
  type_ = Combo(this, {"include", "exclude"});
  grid_->addWidget(ctrlLabel, 6, 0);
  grid_->addWidget(transfer_, 6, 1, 1, 3);
  grid_->addWidget(typeLabel, 7, 0);
  grid_->addWidget(type_, 7, 1, 1, 3);
  CFlatButton *ok, *cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid_);
  layout->addLayout(OkCancelRow(this, &ok, &cancel));
  SetDialogControls(this, {cond_.pattern, cond_.labels[0], cond_.sizeKind, cond_.labels[1], cond_.size1,
                           cond_.size2, cond_.labels[4], cond_.dateKind, cond_.labels[2], cond_.date1, cond_.date2,
                           cond_.days, cond_.labels[3], transfer_, ctrlLabel, type_, typeLabel, {ok, kLangIdOk},
                           {cancel, kLangIdCancel}});
}

// Language texts and combo lists are applied first, then the record's values are set on top of
// them.
void CDlgFilemask::ShowRecord() {
  ApplyDialog(this, "config_filemask", 247, "dlgitem");
  cond_.FillLists("config_filemask");
  FillCombo(transfer_, 3, "config_filemask", "ctrl", 0);
  FillCombo(type_, 2, "config_filemask", "type", 0);
  const CDlgFilemaskForm f = CDlgFilemaskForm::FromRecord(record);
  cond_.Show(f);
  transfer_->setCurrentIndex(f.transfer);
  type_->setCurrentIndex(f.maskType);
}

// On refusal it returns before ToRecord, so record keeps the value it had before the dialog was
// shown.
void CDlgFilemask::accept() {
  CDlgFilemaskForm f;
  cond_.Read(&f);
  f.transfer = transfer_->currentIndex();
  f.maskType = type_->currentIndex();
  if (RefusePattern(f, cond_.pattern, "config_filemask")) return;
  f.ToRecord(&record);
  QDialog::accept();
}

CDlgAutodelMask::CDlgAutodelMask(QWidget* parent)
    : CRecordDialog(parent), grid_(new QGridLayout), cond_(this, grid_, 0) {
  setWindowTitle(QStringLiteral("AUTODEL FILE MASK"));
  QLabel* destLabel = Label("DELETE DEST:", this);
  dest_ = Combo(this, {"local", "remote"});
  QLabel* methodLabel = Label("CTRL METHOD:", this);
  method_ = Combo(this, {"before", "after"});
  QLabel* freqLabel = Label("FREQUENCY:", this);
  week_ = WeekCombo(this);
  QLabel* timeLabel = Label("TIME SECTION:", this);
  start_ = TimePicker(this);
  end_ = TimePicker(this);
  grid_->addWidget(destLabel, 6, 0);
  grid_->addWidget(dest_, 6, 1, 1, 3);
  grid_->addWidget(methodLabel, 7, 0);
  grid_->addWidget(method_, 7, 1, 1, 3);
  grid_->addWidget(freqLabel, 8, 0);
  grid_->addWidget(week_, 8, 1, 1, 3);
  grid_->addWidget(timeLabel, 9, 0);
  grid_->addWidget(start_, 9, 1);
  grid_->addWidget(end_, 9, 3);
  CFlatButton *ok, *cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid_);
  layout->addLayout(OkCancelRow(this, &ok, &cancel));
  SetDialogControls(this, {cond_.pattern, cond_.labels[0], cond_.sizeKind, cond_.labels[1], cond_.size1,
                           cond_.size2, cond_.labels[4], cond_.dateKind, cond_.labels[2], cond_.date1, cond_.date2,
                           cond_.days, cond_.labels[3], dest_, destLabel, method_, methodLabel, week_, freqLabel,
                           start_, end_, timeLabel, {ok, kLangIdOk}, {cancel, kLangIdCancel}});
}

// Unlike the file-mask dialog, values are set before the language texts are applied; the existing
// comment notes that the refill keeps the chosen entries.
void CDlgAutodelMask::ShowRecord() {
  const CDlgAutodelMaskForm f = CDlgAutodelMaskForm::FromRecord(record);
  cond_.Show(f);
  dest_->setCurrentIndex(f.destination);
  method_->setCurrentIndex(f.method);
  SetTime(start_, f.start);
  SetTime(end_, f.end);
  // The lists are refilled after the entries were chosen; refilling keeps them.
  ApplyDialog(this, "config_autodel", 263, "dlgitem");
  cond_.FillLists("config_autodel");
  FillCombo(dest_, 2, "config_autodel", "dlgdest", 0);
  FillCombo(method_, 2, "config_autodel", "dlgmethod", 0);
  // The weekday is set only after the lists are filled.
  ShowWeekday(week_, f.weekday);
  // Recomputes the enabled fields once every control holds its final value.
  cond_.ApplyEnableRule();
}

// Reads each control into the form; a refused pattern keeps the dialog open and record unchanged.
void CDlgAutodelMask::accept() {
  CDlgAutodelMaskForm f;
  cond_.Read(&f);
  f.destination = dest_->currentIndex();
  f.method = method_->currentIndex();
  f.weekday = week_->currentIndex();
  f.start = TimeOf(start_);
  f.end = TimeOf(end_);
  if (RefusePattern(f, cond_.pattern, "config_autodel")) return;
  f.ToRecord(&record);
  QDialog::accept();
}
