/*
 * Edits the download rule for one database table: a mapped name, a record condition, all fields or
 * chosen fields, the checked columns with their key marks, and up to kTableRuleWindows transfer
 * periods. The caller sets slot, connection, db and table, then calls ShowRecord, which asks the
 * server for the table's column structure, builds form_ from the slot and fills the controls.
 * Period edits go straight into form_ through nested CDlgFreq dialogs. accept reads the other
 * controls into form_ and converts them into a copy of the slot, which is written back only when
 * the conversion succeeds; Cancel leaves the slot untouched.
 */
#include "condialogs/table_down_dialog.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "concore/text_boundary.h"
#include "condialogs/schedule_dialogs.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/report_list.h"
#include "dialog_kit.h"

using namespace dlgkit;

namespace {

constexpr const char* kSection = "dialog_tableconfig";
// Marks required columns in the field list.
constexpr int64_t kRed = 0x0000FF;  // 0x00BBGGRR

const MenuRes& TableListMenu() {
  // Built once: a single submenu named list that holds Check All (33038) and Uncheck All (33039),
  // the two ids OnListCommand acts on.
  static const MenuRes menu{297, QString(), {MenuRes{0, QStringLiteral("list"),
                                                     {MenuRes{33038, QStringLiteral("Check All")},
                                                      MenuRes{33039, QStringLiteral("Uncheck All")}}}}};
  return menu;
}

}  // namespace

CDlgTableDown::CDlgTableDown(QWidget* parent) : CRecordDialog(parent) {
  setWindowTitle(QString::fromUtf8("表下载设置"));
  auto* grid = new QGridLayout;
  QLabel* nameLabel = Label("表/视图名称:", this);
  name_ = new QLineEdit(this);
  // The table is chosen by the caller and is only shown here.
  name_->setReadOnly(true);
  QLabel* mappedLabel = Label("客户映射名称:", this);
  mapped_ = new QLineEdit(this);
  QLabel* condLabel = Label("记录条件:", this);
  condition_ = new QPlainTextEdit(this);
  condition_->setMaximumHeight(60);
  modes_[0] = new QRadioButton(QString::fromUtf8("所有字段"), this);
  modes_[1] = new QRadioButton(QString::fromUtf8("设定以下字段"), this);
  // Both mode buttons are drawn in red.
  for (QRadioButton* r : modes_) r->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
  QLabel* fieldsLabel = Label("客户下载字段:", this);
  columns_ = new CReportListCtrl(this);
  // Only the field list has check boxes; the period list below is plain.
  columns_->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kCheckBoxes |
                             CReportListCtrl::kFullRowSelect | CReportListCtrl::kInfoTip);
  columns_->InsertColumn(0, "FIELD NAME", 0, 190);
  columns_->InsertColumn(1, "NOTNULL", 1, 60);
  columns_->InsertColumn(2, "FIELD TYPE", 0, 100);
  columns_->InsertColumn(3, "KEY", 1, 60);
  key_ = new QPushButton(QStringLiteral("Key"), this);
  QLabel* windowsLabel = Label("传输周期:", this);
  windows_ = new CReportListCtrl(this);
  windows_->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kFullRowSelect |
                             CReportListCtrl::kInfoTip);
  windows_->InsertColumn(0, "FREQUENCY", 0, 120);
  windows_->InsertColumn(1, "TIME SRART", 1, 72);
  windows_->InsertColumn(2, "TIME END", 1, 72);
  windows_->InsertColumn(3, "PERIOD", 1, 72);
  auto* add = new QPushButton(QStringLiteral("Add New"), this);
  auto* modify = new QPushButton(QStringLiteral("Modify"), this);
  auto* remove = new QPushButton(QStringLiteral("Delete"), this);
  // None of these buttons becomes the default button when focused, so pressing Enter does not
  // trigger them.
  for (QPushButton* b : {key_, add, modify, remove}) b->setAutoDefault(false);
  grid->addWidget(nameLabel, 0, 0);
  grid->addWidget(name_, 0, 1, 1, 3);
  grid->addWidget(mappedLabel, 1, 0);
  grid->addWidget(mapped_, 1, 1, 1, 3);
  grid->addWidget(condLabel, 2, 0);
  grid->addWidget(condition_, 2, 1, 1, 3);
  grid->addWidget(modes_[0], 3, 1);
  grid->addWidget(modes_[1], 3, 2);
  grid->addWidget(fieldsLabel, 4, 0);
  grid->addWidget(columns_, 5, 0, 1, 4);
  grid->addWidget(key_, 6, 3);
  grid->addWidget(windowsLabel, 7, 0);
  grid->addWidget(windows_, 8, 0, 1, 4);
  auto* windowButtons = new QHBoxLayout;
  windowButtons->addWidget(add);
  windowButtons->addWidget(modify);
  windowButtons->addWidget(remove);
  windowButtons->addStretch(1);
  CFlatButton *ok, *cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addLayout(windowButtons);
  layout->addLayout(OkCancelRow(this, &ok, &cancel));
  resize(520, 560);
  SetDialogControls(this, {name_, nameLabel, mapped_, mappedLabel, condition_, condLabel, modes_[0], modes_[1],
                           columns_, fieldsLabel, key_, windows_, windowsLabel, add, modify, remove,
                           {ok, kLangIdOk}, {cancel, kLangIdCancel}});
  connect(key_, &QPushButton::clicked, this, [this] { OnKey(); });
  connect(add, &QPushButton::clicked, this, [this] { OnAddWindow(); });
  connect(modify, &QPushButton::clicked, this, [this] { OnModifyWindow(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnDeleteWindow(); });
  connect(windows_, &QAbstractItemView::doubleClicked, this, [this] { OnModifyWindow(); });
  columns_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(columns_, &QWidget::customContextMenuRequested, this, [this] {
    // The menu is built per request and deleted when the lambda ends; a dismissed menu returns
    // null and runs nothing.
    std::unique_ptr<QMenu> menu(BuildListMenu());
    if (QAction* a = menu->exec(QCursor::pos())) OnListCommand(MenuCommand(a));
  });
}

QMenu* CDlgTableDown::BuildListMenu() {
  // The caller owns the returned menu.
  QMenu* menu = BuildSubMenu(TableListMenu(), 0, this);
  ApplyMenu(menu, "menu_tablelist2");
  return menu;
}

void CDlgTableDown::ShowRecord() {
  // Language texts and column headers are set first; the rows below are plain data.
  ApplyDialog(this, kSection, 238, "item");
  ApplyColumnTexts(columns_, kSection, "list");
  ApplyColumnTexts(windows_, kSection, "listp");
  std::vector<tagTableStru> columns;
  bool replied = false;
  if (connection) {
    // Asks the server for the table's column structure.
    const ReplyView reply = connection->GetDbsTableStru(db, table.c_str());
    // Any reply counts: one without columns (an error) lists none.
    columns = ReadTableColumns(reply, nullptr);
    // replied separates a reply with no columns from no reply at all; the latter reaches
    // FromRecord as a null list.
    replied = static_cast<bool>(reply);
  }
  // A null slot starts from an empty rule.
  form_ = CDlgTableDownForm::FromRecord(slot ? *slot : tagDBTableRule{}, table, replied ? &columns : nullptr,
                                        db.kind);
  name_->setText(ShownText(table));
  mapped_->setText(Utf8(form_.mappedName));
  condition_->setPlainText(Utf8(form_.condition));
  // fieldMode 1 checks the second radio button; any other value checks the first.
  modes_[form_.fieldMode == 1 ? 1 : 0]->setChecked(true);
  columns_->DeleteItems(rstate::kAll);
  for (const TableDownRow& r : form_.rows) {
    const int row = columns_->InsertItem(columns_->GetItemCount(), r.name);
    columns_->SetCellText(row, 1, r.notNull ? "Y" : "");
    columns_->SetCellText(row, 2, r.type);
    columns_->SetCellText(row, 3, r.key ? "Y" : "");
    // Item data is 1 for a primary column and 0 otherwise.
    columns_->SetItemData(row, r.primary ? 1 : 0);
    columns_->SetCheck(row, r.checked);
    // A required column turns red across its whole row.
    if (r.required) columns_->SetItemTextColor(row, -1, kRed);
  }
  FillWindows();
}

// Rebuilds the period list from form_, one row per window, with four cells from WindowCells.
void CDlgTableDown::FillWindows() {
  windows_->DeleteItems(rstate::kAll);
  for (size_t i = 0; i < form_.WindowCount(); ++i) {
    const std::vector<std::string> cells = WindowCells(form_.rule.period[i]);
    const int row = windows_->InsertItem(static_cast<int>(i), cells[0], 0);
    for (int c = 1; c < 4; ++c) windows_->SetCellText(row, c, cells[static_cast<size_t>(c)]);
  }
}

int CDlgTableDown::SelectedRow(const CReportListCtrl* list) const {
  return list->FindNextItemByState(rstate::kSelected);
}

// Copies the edits back into form_. Row i of the field list is form_.rows[i] because ShowRecord
// inserted the rows in that order. A column counts as a key when its key cell reads Y, as OnKey
// sets it.
void CDlgTableDown::ReadControls() {
  form_.mappedName = Utf8(mapped_->text());
  form_.condition = Utf8(condition_->toPlainText());
  form_.fieldMode = modes_[1]->isChecked() ? 1 : 0;
  for (size_t i = 0; i < form_.rows.size(); ++i) {
    form_.rows[i].checked = columns_->GetCheck(static_cast<int>(i));
    form_.rows[i].key = columns_->GetCellText(static_cast<int>(i), 3) == "Y";
  }
}

// Toggles the selected field's key cell between Y and empty; ReadControls turns that cell into the
// key flag.
void CDlgTableDown::OnKey() {
  const int row = SelectedRow(columns_);
  if (row < 0) return;
  const bool key = columns_->GetCellText(row, 3) == "Y";
  columns_->SetCellText(row, 3, key ? "" : "Y");
}

void CDlgTableDown::OnListCommand(int id) {
  // 33038 checks every row and 33039 unchecks every row; other ids are ignored.
  if (id != 33038 && id != 33039) return;
  for (int row = 0; row < columns_->GetItemCount(); ++row) columns_->SetCheck(row, id == 33038);
}

void CDlgTableDown::OnAddWindow() {
  // The period array holds kTableRuleWindows entries; at that count the limit box shows instead of
  // the editor.
  if (form_.WindowCount() >= kTableRuleWindows) {
    ShowOverMaxBox(static_cast<int>(kTableRuleWindows));
    return;
  }
  // Mode 0 leaves the thread count disabled in the period editor.
  CDlgFreq dlg(0, this);
  dlg.record.interval = 900;
  if (dlg.exec() != QDialog::Accepted) return;
  form_.AddWindow(dlg.record);
  FillWindows();
}

void CDlgTableDown::OnModifyWindow() {
  const int row = SelectedRow(windows_);
  // The row must also exist in form_, which is the list's source.
  if (row < 0 || static_cast<size_t>(row) >= form_.WindowCount()) return;
  CDlgFreq dlg(0, this);
  dlg.record = form_.rule.period[row];
  if (dlg.exec() != QDialog::Accepted) return;
  // Period edits change only form_; the slot is written in accept.
  form_.ReplaceWindow(static_cast<size_t>(row), dlg.record);
  FillWindows();
}

void CDlgTableDown::OnDeleteWindow() {
  const int row = SelectedRow(windows_);
  if (row < 0 || static_cast<size_t>(row) >= form_.WindowCount()) return;
  // Builds the question from the language's delete text and the period's fields.
  const std::string question = WindowDeleteQuestion(LangCached().deleteText, form_.rule.period[row]);
  if (!ShowConfirmBox(ShownText(question))) return;
  form_.DeleteWindow(static_cast<size_t>(row));
  FillWindows();
}

void CDlgTableDown::accept() {
  ReadControls();
  // Works on a copy so that a failed conversion leaves the slot as it was; only kTableDownOk
  // writes it back and closes the dialog.
  tagDBTableRule written = slot ? *slot : tagDBTableRule{};
  switch (form_.ToRecord(&written)) {
    case kTableDownOk:
      if (slot) *slot = written;
      QDialog::accept();
      return;
    // Each failure shows a prompt and keeps the dialog open for correction.
    case kTableDownNothingChosen:
      ShowPromptBox(QStringLiteral("field is not null!"));
      return;
    case kTableDownTooLong:
      ShowPromptBox(LangText(kSection, "toolong", QStringLiteral("The chosen fields do not fit the field list")));
      return;
    case kTableDownBadName:
      ShowPromptBox(LangText(kSection, "badname", QStringLiteral("This field name cannot be stored:")) +
                    QStringLiteral(" ") + ShownText(form_.badName));
      return;
    default:
      // Any other result is reported as text that cannot be stored.
      ShowPromptBox(LangText(kSection, "nogbk", QStringLiteral("The text has characters that cannot be stored")));
      return;
  }
}
