/*
 * Shows a fixed-capacity array of one family's rules in a report list with Add, Modify and Delete
 * buttons, plus Move Up and Move Down for ordered families, and a context menu built from the
 * family's command list. CRuleListPageBase owns the list and the buttons and sends every button
 * click, double click and menu choice through OnCommand, which calls the virtual RuleCount,
 * RuleRow, Add, Modify, Delete and Move. CRuleListPage<R> implements adding, editing and deleting
 * over rules_, using each page's NewRule for a blank rule and its EditRule to run that rule type's
 * dialog on a copy. Each concrete page's constructor ends with BuildLayout, which fills the rows
 * and applies the language texts.
 */
#include "condialogs/rule_pages.h"

#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "concore/lang_table.h"
#include "condialogs/access_dialogs.h"
#include "condialogs/mask_dialogs.h"
#include "condialogs/schedule_dialogs.h"
#include "conforms/mask_forms.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/list_export.h"
#include "conwidgets/list_menus.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"

namespace {

// Keeps the commands that RuleMenuCommands gives for the family, in that order, and labels each
// from kTexts; an id with no entry there is dropped. The result is one submenu named menu under
// the family's menu id.
MenuRes PageMenu(const RuleFamily& f) {
  static const std::pair<int, const char*> kTexts[] = {
      {kRuleAdd, "Add"},          {kRuleModify, "Modify"},        {kRuleDelete, "Delete"},
      {kRuleMoveUp, "Move Up"},   {kRuleMoveDown, "Move Down"},   {kRuleExport, "Export ..."},
      {kRuleRefresh, "Help ..."},
  };
  std::vector<MenuRes> items;
  for (int id : RuleMenuCommands(f))
    for (const auto& t : kTexts)
      if (t.first == id) items.emplace_back(id, QString::fromUtf8(t.second));
  return MenuRes{f.menuId, QString(), {MenuRes{0, QStringLiteral("menu"), items}}};
}

}  // namespace

CRuleListPageBase::CRuleListPageBase(const RuleFamily& family, QWidget* parent)
    : CMyPage(parent), family_(family) {
  list_ = new CReportListCtrl(this);
  list_->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kFullRowSelect |
                          CReportListCtrl::kInfoTip);
  list_->SetImageList({LoadResIcon(209), LoadResIcon(210)});
  // The order of an ordered page's rules is their meaning.
  list_->SetHeaderSortOff(family.ordered);
  for (size_t i = 0; i < family.columns.size(); ++i)
    list_->InsertColumn(static_cast<int>(i), family.columns[i].title, family.columns[i].align,
                        family.columns[i].width);
  // Parallel arrays for the five buttons in the order Add, Modify, Delete, Move Up, Move Down.
  // Button and the index test below rely on that order, and the two move buttons carry only icons.
  const int icons[5] = {209, family.modifyIcon, 210, 196, 195};
  const char* texts[5] = {"Add", "Modify", "Delete", "", ""};
  const int commands[5] = {kRuleAdd, kRuleModify, kRuleDelete, kRuleMoveUp, kRuleMoveDown};
  for (int i = 0; i < 5; ++i) {
    buttons_[i] = new CFlatButton(this);
    buttons_[i]->setText(QString::fromUtf8(texts[i]));
    buttons_[i]->SetIcon(LoadResIcon(icons[i]), QIcon());
    // Indexes 3 and 4 are the move buttons, shown only for ordered families.
    if (i >= 3) buttons_[i]->setVisible(family.ordered);
    // Copied per button so that each lambda keeps its own command.
    const int command = commands[i];
    connect(buttons_[i], &QToolButton::clicked, this, [this, command] { OnCommand(command); });
  }
  connect(list_, &QAbstractItemView::doubleClicked, this, [this] { OnCommand(kRuleModify); });
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this] {
    const int command = ShowListContextMenu(list_, PageMenu(family_), family_.section, true);
    // A return of 0 means the menu closed without a choice.
    if (command) OnCommand(command);
  });
}

// Stacks the optional top widget, then the list (which takes all spare height), then the button
// row, and registers the same controls for language texts. The rows are filled before SetLangText
// so that SetTexts finds rows to rewrite.
void CRuleListPageBase::BuildLayout(QWidget* top) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  if (top) layout->addWidget(top);
  layout->addWidget(list_, 1);
  auto* row = new QHBoxLayout;
  for (CFlatButton* b : buttons_) row->addWidget(b);
  row->addStretch(1);
  layout->addLayout(row);
  LangControls controls;
  if (top) controls.emplace_back(top);
  controls.emplace_back(list_);
  for (CFlatButton* b : buttons_) controls.emplace_back(b);
  SetDialogControls(this, controls);
  Refill();
  // Called from the page's own constructor, so its override applies.
  SetLangText();
}

// Looks up the button for a command in the constructor's order; a command without a button, such
// as export, gives nullptr.
CFlatButton* CRuleListPageBase::Button(int command) const {
  const int commands[5] = {kRuleAdd, kRuleModify, kRuleDelete, kRuleMoveUp, kRuleMoveDown};
  for (int i = 0; i < 5; ++i)
    if (commands[i] == command) return buttons_[i];
  return nullptr;
}

// Takes the row number as the rule index for RuleRow and stores it as the row's item data. The
// image goes on the first column, and -1 applies the colours to the whole row.
void CRuleListPageBase::WriteRow(int row) {
  const RuleRowView v = RuleRow(static_cast<size_t>(row));
  for (size_t c = 0; c < v.cells.size(); ++c) list_->SetCellText(row, static_cast<int>(c), v.cells[c]);
  list_->SetCellImage(row, 0, v.image);
  list_->SetItemData(row, static_cast<uint32_t>(row));
  list_->SetItemTextColor(row, -1, v.textColour);
  list_->SetItemBkColor(row, -1, v.bkColour);
}

void CRuleListPageBase::Refill() {
  list_->DeleteItems(rstate::kAll);
  // Each row carries its rule's index, so sorted pages find the rule again
  // and a deletion renumbers the rows behind it.
  for (size_t i = 0; i < RuleCount(); ++i) {
    // Inserts an empty row, which WriteRow then fills.
    list_->InsertItem(static_cast<int>(i), std::string());
    WriteRow(static_cast<int>(i));
  }
}

// Reapplies language-dependent text: column titles from Titles, every existing row through
// WriteRow, then the dialog texts of the family's section.
void CRuleListPageBase::SetTexts() {
  const std::vector<std::string> titles = Titles();
  for (size_t i = 0; i < titles.size(); ++i) list_->SetColumnText(static_cast<int>(i), titles[i]);
  for (int row = 0; row < list_->GetItemCount(); ++row) WriteRow(row);
  ApplyDialog(this, family_.section, 0, family_.dialogKeyPrefix);
}

// Reads the rule index from the selected row's item data rather than from its position, so the
// result still holds on sorted pages; gives -1 when nothing is selected.
int CRuleListPageBase::SelectedRule() const {
  const int row = list_->FindNextItemByState(rstate::kSelected);
  return row < 0 ? -1 : static_cast<int>(list_->GetItemData(row));
}

// Clears the state bits on every row, then sets the flags only on a row that exists, so an
// out-of-range row leaves nothing selected.
void CRuleListPageBase::SelectRow(int row) {
  list_->SetItemsStateByMask(rstate::kAll, 4 | 64);
  if (list_->IsValidItem(row)) list_->SetItemFlags(row, 2 | 32);
}

// Builds the same menu resource as the context menu.
std::unique_ptr<QMenu> CRuleListPageBase::BuildMenu() {
  return BuildListContextMenu(list_, PageMenu(family_), family_.section, true);
}

void CRuleListPageBase::OnCommand(int command) {
  // Read once before dispatch; Add and Export ignore it.
  const int selected = SelectedRule();
  switch (command) {
    case kRuleAdd:
      // For example, with a limit of 16 and 16 rules, the limit box shows and no editor opens.
      if (RuleCount() >= family_.limit) {
        ShowOverMaxBox(static_cast<int>(family_.limit));
        return;
      }
      Add();
      return;
    case kRuleModify:
      if (selected >= 0) Modify(static_cast<size_t>(selected));
      return;
    case kRuleDelete:
      if (selected >= 0) Delete(static_cast<size_t>(selected));
      return;
    case kRuleMoveUp:
    case kRuleMoveDown:
      // When nothing is selected, or Move refuses the move, the list stays untouched.
      if (selected < 0 || !Move(static_cast<size_t>(selected), command == kRuleMoveUp)) return;
      Refill();
      list_->setFocus();
      // The selection follows the moved rule: moving rule 3 up selects row 2. That row is the
      // rule's new index because ordered pages turn header sorting off.
      SelectRow(selected + (command == kRuleMoveUp ? -1 : 1));
      return;
    case kRuleExport:
      ExportListToFile(this, list_);
      return;
    // Commands with no case here do nothing.
    default:
      return;
  }
}

template <class R>
void CRuleListPage<R>::Add() {
  // The blank rule comes from the page's NewRule; the rule list changes only when the editor
  // returns true.
  R rule = NewRule();
  if (!EditRule(&rule, true)) return;
  const int row = rules_.Add(rule);
  // A negative result means the rule was not added, so the list is left as it is.
  if (row < 0) return;
  // Refill runs before SelectRow because the new row must exist before it can be selected.
  Refill();
  SelectRow(row);
}

template <class R>
void CRuleListPage<R>::Modify(size_t index) {
  // Stale indexes and inherited rules are ignored rather than edited.
  if (index >= rules_.Count() || rules_.Inherited(index)) return;
  R rule = rules_.Rule(index);
  if (!EditRule(&rule, false)) return;
  rules_.Replace(index, rule);
  // The rule keeps its index, so rewriting its one row is enough.
  WriteRow(static_cast<int>(index));
}

template <class R>
void CRuleListPage<R>::Delete(size_t index) {
  if (index >= rules_.Count() || rules_.Inherited(index)) return;
  const std::string question = rules_.DeleteQuestion(index);
  // An empty question deletes without asking.
  if (!question.empty() && !ShowConfirmBox(ShownText(question))) return;
  rules_.Delete(index);
  // Rows after the deleted one change index, so every row is rebuilt.
  Refill();
}

// The template's member definitions live in this file, so each rule type used by a page is
// instantiated here.
template class CRuleListPage<tagIPAccess>;
template class CRuleListPage<tagNetSpeed>;
template class CRuleListPage<tagNetcardAccess>;
template class CRuleListPage<tagDataPeriod>;
template class CRuleListPage<tagFileMask>;
template class CRuleListPage<tagAutoDelInfo>;

namespace {

// Runs a rule dialog on a copy; true and the rule written back on OK.
template <class Dialog, class R>
bool RunDialog(Dialog& dlg, R* rule) {
  dlg.record = *rule;
  if (dlg.exec() != QDialog::Accepted) return false;
  *rule = dlg.record;
  return true;
}

}  // namespace

CPGIPConfig::CPGIPConfig(tagIPAccess* rules, size_t capacity, QWidget* parent)
    : CRuleListPage(IPConfigFamily(), rules, capacity, parent) {
  BuildLayout(nullptr);
}
// The second argument tells a new rule from an edit; this page and every page below ignore it.
bool CPGIPConfig::EditRule(tagIPAccess* rule, bool) {
  CDlgIPAccess dlg(this);
  return RunDialog(dlg, rule);
}
tagIPAccess CPGIPConfig::NewRule() const { return NewIPAccessRule(); }

CPGNetspeed::CPGNetspeed(tagNetSpeed* rules, size_t capacity, QWidget* parent)
    : CRuleListPage(NetspeedFamily(), rules, capacity, parent) {
  BuildLayout(nullptr);
}
bool CPGNetspeed::EditRule(tagNetSpeed* rule, bool) {
  CDlgNetspeed dlg(this);
  return RunDialog(dlg, rule);
}
tagNetSpeed CPGNetspeed::NewRule() const { return NewNetspeedRule(); }

CPGNetcards::CPGNetcards(tagNetcardAccess* rules, size_t capacity, uint8_t* policy, QWidget* parent)
    : CRuleListPage(NetcardsFamily(), rules, capacity, parent), policyValue_(policy) {
  // Index 0 forbids cards missing from the list and index 1 allows them. A null or zero policy
  // starts at 0, and any other value starts at 1.
  policy_ = new QComboBox(this);
  policy_->addItem(QStringLiteral("all network cards of not in list forbided"));
  policy_->addItem(QStringLiteral("all network cards of not in list allowed"));
  policy_->setCurrentIndex(policy && *policy ? 1 : 0);
  // The combo goes above the list.
  BuildLayout(policy_);
}
// Runs the base texts first, then refills the combo's two items from the language table.
void CPGNetcards::SetLangText() {
  SetTexts();
  FillCombo(policy_, 2, family_.section, "policy", 0);
}
int CPGNetcards::SaveData() {
  // Stores the combo index, 0 or 1, into the caller's byte before the base save; with a null
  // pointer only the rules are saved.
  if (policyValue_) *policyValue_ = static_cast<uint8_t>(policy_->currentIndex());
  return CRuleListPage::SaveData();
}
bool CPGNetcards::EditRule(tagNetcardAccess* rule, bool) {
  CDlgNetcard dlg(this);
  return RunDialog(dlg, rule);
}
tagNetcardAccess CPGNetcards::NewRule() const { return NewNetcardRule(); }

CPGFreqCfg::CPGFreqCfg(tagDataPeriod* rules, size_t capacity, uint32_t mode, uint32_t interval, QWidget* parent)
    : CRuleListPage(FreqCfgFamily(), rules, capacity, parent), mode_(mode), interval_(interval) {
  BuildLayout(nullptr);
}
bool CPGFreqCfg::EditRule(tagDataPeriod* rule, bool) {
  // The page's mode decides, through the dialog, whether the thread count can be edited.
  CDlgFreq dlg(mode_, this);
  return RunDialog(dlg, rule);
}
// New periods start with the interval the page was given.
tagDataPeriod CPGFreqCfg::NewRule() const { return NewDataPeriod(interval_); }

CPGFilemask::CPGFilemask(tagFileMask* masks, size_t capacity, QWidget* parent)
    : CRuleListPage(FilemaskFamily(), masks, capacity, parent) {
  BuildLayout(nullptr);
}
bool CPGFilemask::EditRule(tagFileMask* rule, bool) {
  CDlgFilemask dlg(this);
  return RunDialog(dlg, rule);
}
tagFileMask CPGFilemask::NewRule() const { return NewFileMask(); }

CPGAutodel::CPGAutodel(tagAutoDelInfo* rules, size_t capacity, QWidget* parent)
    : CRuleListPage(AutodelFamily(), rules, capacity, parent) {
  BuildLayout(nullptr);
}
bool CPGAutodel::EditRule(tagAutoDelInfo* rule, bool) {
  CDlgAutodelMask dlg(this);
  return RunDialog(dlg, rule);
}
tagAutoDelInfo CPGAutodel::NewRule() const { return NewAutoDelRule(); }
