/*
 * Edits the database-service account's list of text replacement pairs. A report list shows
 * CPGDbsReplaceForm's rows, the Add, Modify and Delete buttons change them, and a small dialog
 * edits one pair. The page fills form_ from the record when built, and writes it back only in
 * SaveData, so edits live in form_ until then. Each edit passes two checks: the dialog checks the
 * single pair on OK, then EditPair asks the form whether the pair fits at its row. Show rebuilds
 * the whole list from form_ after each add or modify.
 */
#include "acctpages/dbs_replace_page.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "concore/text_boundary.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/gbk_edit.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"
#include "shellcore/report_rows.h"

CDlgTextReplace::CDlgTextReplace(const CPGDbsReplaceForm::Pair& pair, QWidget* parent)
    : QDialog(parent), pair_(pair) {
  setWindowTitle(QStringLiteral("文本替换"));
  old_ = new QLineEdit(ShownText(pair.oldText), this);
  new_ = new QLineEdit(ShownText(pair.newText), this);
  // Caps typed input at the form's per-field maximum, so a TooLong refusal in accept has nothing
  // more to show than the edits already do.
  old_->setMaxLength(CPGDbsReplaceForm::kMaxField);
  new_->setMaxLength(CPGDbsReplaceForm::kMaxField);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Old Text:"), old_);
  form->addRow(QStringLiteral("New Text:"), new_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  SetOkCancelIcons(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // The Ok and Cancel buttons take the shared language entries by id; the two edits are listed so
  // their texts and order follow the dialog_dbsreplace section.
  ApplyDialog(this,
              {{old_}, {new_}, {buttons->button(QDialogButtonBox::Ok), kLangIdOk},
               {buttons->button(QDialogButtonBox::Cancel), kLangIdCancel}},
              "dialog_dbsreplace");
}

// Builds a fresh pair and stores it in pair_ only after every check passes. On any refusal it
// returns without QDialog::accept, so the dialog stays open with the input intact, and Pair()
// still gives the pair it was opened with.
void CDlgTextReplace::accept() {
  CPGDbsReplaceForm::Pair pair;
  // A field without a GBK form, or past its field's bytes, refuses here; the || stops at the first
  // refusal, so only one field is reported at a time.
  if (!TakeGbkField(old_, &pair.oldText, "dialog_dbsreplace") ||
      !TakeGbkField(new_, &pair.newText, "dialog_dbsreplace"))
    return;
  using R = CDlgTextReplaceForm::Refusal;
  const R refusal = CDlgTextReplaceForm::Check(pair.oldText, pair.newText);
  // Stays open: the empty edit shows why, and the edits hold no longer text.
  if (refusal == R::EmptyOld || refusal == R::TooLong) return;
  if (refusal == R::Separator) {
    // The daemon splits the stored text at every '|' byte.
    ShowPromptBox(LangText("dialog_dbsreplace", "separator", QStringLiteral("A text may not hold '|'.")));
    return;
  }
  // pair_ changes only here; EditPair reads it after exec returns Accepted.
  pair_ = pair;
  QDialog::accept();
}

// record may be null: the form then starts empty and SaveData writes nothing.
CPGDbsReplace::CPGDbsReplace(tagAccountDBService* record, QWidget* parent) : CMyPage(parent), record_(record) {
  list_ = new CReportListCtrl(this);
  list_->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kFullRowSelect | CReportListCtrl::kInfoTip);
  list_->InsertColumn(0, "OLE TEXT", 0, 200);
  list_->InsertColumn(1, "NEW TEXT", 0, 200);
  auto* add = new CFlatButton(this);
  auto* modify = new CFlatButton(this);
  auto* remove = new CFlatButton(this);
  add->setText(QStringLiteral("&Add New"));
  modify->setText(QStringLiteral("&Modify"));
  remove->setText(QStringLiteral("&Delete"));
  add->SetIcon(LoadResIcon(209), QIcon());
  modify->SetIcon(LoadResIcon(247), QIcon());
  remove->SetIcon(LoadResIcon(210), QIcon());
  connect(add, &QAbstractButton::clicked, this, &CPGDbsReplace::OnAdd);
  connect(modify, &QAbstractButton::clicked, this, &CPGDbsReplace::OnModify);
  connect(remove, &QAbstractButton::clicked, this, &CPGDbsReplace::OnDelete);
  // A double-click edits the selected row exactly as the Modify button does.
  connect(list_, &QAbstractItemView::doubleClicked, this, &CPGDbsReplace::OnModify);
  auto* buttons = new QHBoxLayout;
  for (QWidget* b : {static_cast<QWidget*>(add), static_cast<QWidget*>(modify), static_cast<QWidget*>(remove)}) {
    b->setFixedSize(100, 24);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  if (record_) form_.FromRecord(*record_);
  SetLangText();
  Show();
}

void CPGDbsReplace::SetLangText() {
  ApplyDialog(this, "view_dbsreplace");
  // Only the two column titles come from the entries list1 and list2; an entry that is missing, or
  // has no GBK form, keeps the built-in title.
  for (int c = 0; c < 2; ++c) {
    const QString title = LangText("view_dbsreplace", "list" + std::to_string(c + 1));
    std::string gbk;
    if (!title.isEmpty() && Utf8ToGbk(title.toStdString(), &gbk)) list_->SetColumnText(c, gbk);
  }
}

void CPGDbsReplace::Show() {
  while (list_->GetItemCount() > 0) list_->DeleteItem(0);
  for (size_t i = 0; i < form_.rows.size(); ++i) {
    const int row = list_->InsertItem(static_cast<int>(i), form_.rows[i].oldText);
    list_->SetCellText(row, 1, form_.rows[i].newText);
  }
}

int CPGDbsReplace::SelectedRow() const { return list_->FindNextItemByState(rstate::kSelected); }

// row is where the pair would go: the current count for a new pair, the selected index for a
// changed one. After a total-length refusal the same dialog is run again, keeping the typed text.
// Cancel returns false and leaves *pair untouched.
bool CPGDbsReplace::EditPair(size_t row, CPGDbsReplaceForm::Pair* pair) {
  CDlgTextReplace dialog(*pair, this);
  while (dialog.exec() == QDialog::Accepted) {
    switch (form_.CanPut(row, dialog.Pair())) {
      case CPGDbsReplaceForm::Refusal::None:
        *pair = dialog.Pair();
        return true;
      case CPGDbsReplaceForm::Refusal::Full:
        ShowOverMaxBox(static_cast<int>(CPGDbsReplaceForm::kMaxPairs));
        return false;
      case CPGDbsReplaceForm::Refusal::TooLong:
        // The daemon drops a pair past this length: refused here while the input is still there.
        ShowPromptBox(LangText("view_dbsreplace", "toolong", QStringLiteral("The replacements may not pass 3800 characters.")));
        break;
    }
  }
  return false;
}

void CPGDbsReplace::OnAdd() {
  // Checked before the dialog opens, so nobody types a pair that cannot be added; EditPair's Full
  // case checks the same limit again.
  if (form_.rows.size() >= CPGDbsReplaceForm::kMaxPairs) {
    ShowOverMaxBox(static_cast<int>(CPGDbsReplaceForm::kMaxPairs));
    return;
  }
  CPGDbsReplaceForm::Pair pair;
  if (!EditPair(form_.rows.size(), &pair)) return;
  form_.rows.push_back(pair);
  Show();
}

void CPGDbsReplace::OnModify() {
  const int row = SelectedRow();
  // SelectedRow gives a negative value when nothing is selected; the upper bound guards against a
  // list that is out of step with the form.
  if (row < 0 || static_cast<size_t>(row) >= form_.rows.size()) return;
  // Edits a copy, so a cancelled edit leaves the row as it was.
  CPGDbsReplaceForm::Pair pair = form_.rows[row];
  if (!EditPair(static_cast<size_t>(row), &pair)) return;
  form_.rows[row] = pair;
  Show();
}

void CPGDbsReplace::OnDelete() {
  const int row = SelectedRow();
  if (row < 0 || static_cast<size_t>(row) >= form_.rows.size()) return;
  // Removes the same index from both the form and the list instead of rebuilding, which keeps the
  // two in step.
  form_.rows.erase(form_.rows.begin() + row);
  list_->DeleteItem(row);
}

// Always returns 1: each pair was checked as it was entered, so nothing is checked here.
int CPGDbsReplace::SaveData() {
  if (record_) form_.ToRecord(record_);
  return 1;
}
