/*
 * Provides the editors for FTP folder mappings: the MapEditor widget (folder, quota, fifteen right
 * checkboxes and a file-mask list), the CDlgFtpDir dialog for one mapping, a user's home-path
 * page, the page listing up to 64 mappings, and the group-picking dialog. No widget here owns a
 * record. Each constructor loads a form object from the record, the widgets edit that form, and
 * accept or SaveData copies widget values back into it before the form's ToRecord writes the
 * record. The form objects validate input and produce row texts. The list code rebuilds its rows
 * after every change and then reselects one.
 */
#include "ftppages/ftp_dir_pages.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "concore/lang_table.h"
#include "condialogs/mask_dialogs.h"
#include "condialogs/remote_dir_dialog.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/gbk_edit.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"

namespace {

// Text and background colours that CPGFtpDircfg::Fill gives to every cell of an inherited row.
constexpr int64_t kGroupRowText = 0xFFFFFF, kGroupRowBack = 0xFF00FF;

// An icon id of zero gives a text-only button; any other id puts the text beside the icon.
CFlatButton* MakeButton(QWidget* parent, const QString& text, int icon = 0) {
  auto* b = new CFlatButton(parent);
  b->setText(text);
  if (icon) b->setIcon(LoadResIcon(icon));
  b->setToolButtonStyle(icon ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
  return b;
}

// Captions in the same order as MapPermissionForm::checked. The first eight are file rights and
// the last seven folder rights, which is why "delete" and "rename" appear twice.
const char* const kBoxLabels[MapPermissionForm::kCount] = {
    "read", "write", "append", "delete", "run", "rename", "hided file", "sys file",
    "list", "mkdir", "delete", "rename", "inherit", "hided dir", "sys dir"};

}  // namespace

// Works on the caller's bits and mask form through pointers it does not own. Mask buttons change
// maskForm_ at once, but the checkboxes reach bits_ only when TakeBits runs. The folder and quota
// are loaded and read by the owner through Folder() and Quota().
MapEditor::MapEditor(MapPermissionForm* bits, FtpMaskListForm* masks, CSrvConnect* connection, QWidget* parent)
    : QWidget(parent), bits_(bits), maskForm_(masks) {
  folder_ = new QLineEdit(this);
  folder_->setMaxLength(199);
  browse_ = MakeButton(this, QStringLiteral("..."));
  quota_ = new QSpinBox(this);
  // QSpinBox holds an int, so the quota tops out at the largest int; owners cast the value to
  // uint32_t.
  quota_->setRange(0, 0x7FFFFFFF);
  labels_[0] = new QLabel(QStringLiteral("Quota<M>:"), this);
  labels_[1] = new QLabel(QStringLiteral("[ 0 = no limited ]"), this);
  auto* files = new QGroupBox(QStringLiteral("file"), this);
  auto* folders = new QGroupBox(QStringLiteral("directory"), this);
  auto* fileGrid = new QGridLayout(files);
  auto* folderGrid = new QGridLayout(folders);
  for (int i = 0; i < MapPermissionForm::kCount; ++i) {
    boxes_[i] = new QCheckBox(QString::fromLatin1(kBoxLabels[i]), this);
    boxes_[i]->setChecked(bits->checked[i]);
    // The first eight are file rights, the rest folder rights.
    if (i < 8) fileGrid->addWidget(boxes_[i], i / 2, i % 2);
    else folderGrid->addWidget(boxes_[i], (i - 8) / 2, (i - 8) % 2);
  }
  masks_ = new CReportListCtrl(this);
  masks_->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kFullRowSelect);
  masks_->SetImageList({LoadResIcon(210)});
  const char* titles[4] = {"mask", "type", "size", "date"};
  for (int c = 0; c < 4; ++c) masks_->InsertColumn(c, titles[c], 0, FtpMaskListForm::kWidths[c]);
  const char* names[5] = {"&New", "&Modify", "&Delete", "UP", "DOWN"};
  auto* maskButtons = new QHBoxLayout;
  for (int i = 0; i < 5; ++i) {
    maskButtons_[i] = MakeButton(this, QString::fromLatin1(names[i]));
    maskButtons->addWidget(maskButtons_[i]);
    // The button's index becomes the MaskCommand number: 0 New, 1 Modify, 2 Delete, 3 Up, 4 Down.
    connect(maskButtons_[i], &QToolButton::clicked, this, [this, i] { MaskCommand(i); });
  }
  maskButtons->addStretch();
  connect(browse_, &QToolButton::clicked, this, [this, connection] {
    std::string folder;
    // Browsing starts from the folder text already typed; a failed text conversion or a cancelled
    // browse leaves everything unchanged.
    if (!TakeGbk(folder_, &folder) || !BrowseRemoteFolder(this, connection, &folder)) return;
    folder_->setText(ShownText(folder));
    // The browsed callback is optional; CDlgFtpDir sets it to derive the item name, while the
    // home-path page leaves it unset.
    if (browsed) browsed(folder);
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(browse_);
  layout->addLayout(folderRow);
  auto* quotaRow = new QHBoxLayout;
  quotaRow->addWidget(labels_[0]);
  quotaRow->addWidget(quota_);
  quotaRow->addWidget(labels_[1]);
  quotaRow->addStretch();
  layout->addLayout(quotaRow);
  auto* rights = new QHBoxLayout;
  rights->addWidget(files);
  rights->addWidget(folders);
  layout->addLayout(rights);
  layout->addWidget(masks_, 1);
  layout->addLayout(maskButtons);
  FillMasks();
}

void MapEditor::AddLangControls(LangControls* controls) {
  controls->emplace_back(folder_);
  controls->emplace_back(browse_);
  controls->emplace_back(labels_[0]);
  controls->emplace_back(quota_);
  controls->emplace_back(labels_[1]);
  for (QCheckBox* b : boxes_) controls->emplace_back(b);
  for (CFlatButton* b : maskButtons_) controls->emplace_back(b);
}

void MapEditor::TakeBits() {
  for (int i = 0; i < MapPermissionForm::kCount; ++i) bits_->checked[i] = boxes_[i]->isChecked();
}

// Rebuilds the list from maskForm_, deleting rows from the end first. Masks for which RowExcludes
// is true get image 0 and the rest no image. A select value outside the rebuilt list (e.g. -1)
// selects nothing.
void MapEditor::FillMasks(int select) {
  // The direction texts are read from the language cache on each refill, so a language change
  // shows on the next refill.
  const std::string directions[3] = {LangCached().typeCtrl[0], LangCached().typeCtrl[1], LangCached().typeCtrl[2]};
  while (masks_->GetItemCount() > 0) masks_->DeleteItem(masks_->GetItemCount() - 1);
  for (size_t i = 0; i < maskForm_->masks.size(); ++i) {
    const auto cells = maskForm_->RowTexts(i, directions);
    const int row = masks_->InsertItem(static_cast<int>(i), cells[0], maskForm_->RowExcludes(i) ? 0 : -1);
    for (int c = 1; c < 4; ++c) masks_->SetCellText(row, c, cells[c]);
  }
  if (masks_->IsValidItem(select)) masks_->SetItemFlags(select, rstate::kSelected | rstate::kFocused);
}

void MapEditor::MaskCommand(int command) {
  // When nothing is selected, row is invalid and i is meaningless; each case that uses i checks
  // selected first.
  const int row = masks_->FindNextItemByState(rstate::kSelected);
  const bool selected = masks_->IsValidItem(row);
  const size_t i = static_cast<size_t>(row);
  switch (command) {
    case 0: {
      // Past kMax a box is shown instead of the editor. Otherwise a zeroed mask is edited, and the
      // list is refilled with row 0 selected only if the dialog was accepted and New succeeded.
      if (maskForm_->masks.size() >= FtpMaskListForm::kMax) {
        ShowOverMaxBox(FtpMaskListForm::kMax);
        return;
      }
      tagFileMask mask{};
      if (EditFileMask(this, &mask) && maskForm_->New(mask)) FillMasks(0);
      return;
    }
    case 1: {
      if (!selected) return;
      // The editor works on a copy, so a cancelled dialog leaves the stored mask untouched.
      tagFileMask mask = maskForm_->masks[i];
      if (EditFileMask(this, &mask)) {
        maskForm_->Modify(i, mask);
        FillMasks(row);
      }
      return;
    }
    case 2:
      if (!selected) return;
      maskForm_->Delete(i);
      // The list still shows the old row count here. With 3 rows, deleting row 0 selects row 0
      // (the former row 1), while deleting row 2 selects row 1. Deleting the only row gives -1 and
      // no selection.
      FillMasks(row < masks_->GetItemCount() - 1 ? row : row - 1);
      return;
    case 3:
      // Up and Down return the mask's new index, so the moved mask stays selected.
      if (selected) FillMasks(static_cast<int>(maskForm_->Up(i)));
      return;
    case 4:
      if (selected) FillMasks(static_cast<int>(maskForm_->Down(i)));
      return;
    default:
      return;
  }
}

// The dialog edits form_, a copy loaded from mapping; mapping_ is written only by accept, through
// ToRecord.
CDlgFtpDir::CDlgFtpDir(tagMapedPath* mapping, CSrvConnect* connection, QWidget* parent)
    : QDialog(parent), mapping_(mapping) {
  setWindowTitle(QStringLiteral("Directory"));
  form_.FromRecord(*mapping);
  name_ = new QLineEdit(ShownText(form_.name), this);
  name_->setMaxLength(63);
  editor_ = new MapEditor(&form_.bits, &form_.masks, connection, this);
  editor_->Folder()->setText(ShownText(form_.folder));
  editor_->Quota()->setValue(static_cast<int>(form_.quota));
  // The name typed so far is put into the form before TakeBrowsed, and whatever TakeBrowsed then
  // leaves in form_.name is shown in the name box.
  editor_->browsed = [this](const std::string& folder) {
    std::string name;
    TakeGbk(name_, &name);
    form_.name = name;
    form_.TakeBrowsed(folder);
    name_->setText(ShownText(form_.name));
  };
  auto* label = new QLabel(QStringLiteral("Item Name:"), this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDlgFtpDir::accept);
  SetOkCancelIcons(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(label);
  nameRow->addWidget(name_, 1);
  layout->addLayout(nameRow);
  layout->addWidget(editor_, 1);
  layout->addWidget(buttons);
  resize(520, 460);
  LangControls controls{{label}, {name_}};
  editor_->AddLangControls(&controls);
  controls.emplace_back(buttons->button(QDialogButtonBox::Ok), kLangIdOk);
  controls.emplace_back(buttons->button(QDialogButtonBox::Cancel), kLangIdCancel);
  ApplyDialog(this, controls, "config_remotedir");
  ApplyColumnTexts(editor_->Masks(), "config_remotedir", "list");
}

// A text that cannot be converted keeps the dialog open. Quota and rights are copied into the form
// before ToRecord so that it validates and writes the complete form. A name or folder result from
// ToRecord moves focus to that field and keeps the dialog open; any other result closes it as
// accepted.
void CDlgFtpDir::accept() {
  if (!TakeGbk(name_, &form_.name) || !TakeGbk(editor_->Folder(), &form_.folder)) return;
  form_.quota = static_cast<uint32_t>(editor_->Quota()->value());
  editor_->TakeBits();
  switch (form_.ToRecord(mapping_)) {
    case kFtpDirName:
      name_->setFocus();
      return;
    case kFtpDirFolder:
      editor_->Folder()->setFocus();
      return;
    default:
      QDialog::accept();
  }
}

// Edits user->homepath through form_, with no name field and no browsed callback.
CPGFtpcfgHomepath::CPGFtpcfgHomepath(tagAccountFTPUser* user, CSrvConnect* connection, QWidget* parent)
    : CMyPage(parent), user_(user) {
  SetConnection(connection);
  form_.FromRecord(user->homepath);
  editor_ = new MapEditor(&form_.bits, &form_.masks, connection, this);
  editor_->Folder()->setText(ShownText(form_.folder));
  editor_->Quota()->setValue(static_cast<int>(form_.quota));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(editor_);
  SetLangText();
}

void CPGFtpcfgHomepath::SetLangText() {
  LangControls controls;
  editor_->AddLangControls(&controls);
  ApplyDialog(this, controls, "view_ftphomepath");
  ApplyColumnTexts(editor_->Masks(), "view_ftphomepath", "list");
}

// Returns 0, leaving user->homepath untouched, when the folder text cannot be converted; otherwise
// it writes the record and returns 1.
int CPGFtpcfgHomepath::SaveData() {
  if (!TakeGbk(editor_->Folder(), &form_.folder)) return 0;
  form_.quota = static_cast<uint32_t>(editor_->Quota()->value());
  editor_->TakeBits();
  form_.ToRecord(&user_->homepath);
  return 1;
}

// Lists the fixed array of 64 mappings through form_, a working copy; the array itself changes
// only in SaveData.
CPGFtpDircfg::CPGFtpDircfg(tagMapedPath (*maps)[64], CSrvConnect* connection, QWidget* parent)
    : CMyPage(parent), maps_(maps) {
  SetConnection(connection);
  form_.FromRecord(*maps);
  list_ = new CReportListCtrl(this);
  list_->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kFullRowSelect);
  // Fill uses image 0 for the page's own rows and image 1 for inherited ones.
  list_->SetImageList({LoadResIcon(130), LoadResIcon(242)});
  const char* titles[4] = {"name", "group", "quota", "folder"};
  const int aligns[4] = {0, 0, 2, 0};
  for (int c = 0; c < 4; ++c) list_->InsertColumn(c, titles[c], aligns[c], CPGFtpDircfgForm::kWidths[c]);
  buttons_[0] = MakeButton(this, QStringLiteral("&Add New"), 209);
  buttons_[1] = MakeButton(this, QStringLiteral("&Modify"), 200);
  buttons_[2] = MakeButton(this, QStringLiteral("&Delete"), 210);
  connect(buttons_[0], &QToolButton::clicked, this, [this] { OnAdd(); });
  connect(buttons_[1], &QToolButton::clicked, this, [this] { OnModify(); });
  connect(buttons_[2], &QToolButton::clicked, this, [this] { OnDelete(); });
  connect(list_, &QAbstractItemView::doubleClicked, this, [this] { OnModify(); });
  // Modify and Delete are re-enabled on both selection changes and clicks, so they follow the
  // selected row.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { EnableButtons(); });
  connect(list_, &QAbstractItemView::clicked, this, [this] { EnableButtons(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_, 1);
  auto* strip = new QHBoxLayout;
  strip->setContentsMargins(2, 4, 2, 6);
  for (CFlatButton* b : buttons_) {
    b->setMinimumSize(90, 24);
    strip->addWidget(b);
  }
  strip->addStretch();
  layout->addLayout(strip);
  Fill();
  SetLangText();
}

void CPGFtpDircfg::SetLangText() {
  ApplyDialog(this, {{list_}, {buttons_[0]}, {buttons_[1]}, {buttons_[2]}}, "view_ftpdir");
  ApplyColumnTexts(list_, "view_ftpdir", "list");
}

// Rebuilds all rows from form_.Rows(); inherited rows get image 1 and the group colours in all
// four columns. Each row stores r.data as item data, and the buttons are re-enabled for the new
// selection.
void CPGFtpDircfg::Fill(int select) {
  while (list_->GetItemCount() > 0) list_->DeleteItem(list_->GetItemCount() - 1);
  const auto rows = form_.Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const int row = list_->InsertItem(static_cast<int>(i), r.name, r.inherited ? 1 : 0);
    list_->SetCellText(row, 1, r.group);
    list_->SetCellText(row, 2, r.quota);
    list_->SetCellText(row, 3, r.folder);
    list_->SetItemData(row, static_cast<uint32_t>(r.data));
    if (r.inherited)
      for (int c = 0; c < 4; ++c) {
        list_->SetItemTextColor(row, c, kGroupRowText, false);
        list_->SetItemBkColor(row, c, kGroupRowBack, false);
      }
  }
  if (list_->IsValidItem(select)) list_->SetItemFlags(select, rstate::kSelected | rstate::kFocused);
  EnableButtons();
}

// Returns -1 when no valid row is selected.
int CPGFtpDircfg::SelectedIndex() const {
  const int row = list_->FindNextItemByState(rstate::kSelected);
  return list_->IsValidItem(row) ? row : -1;
}

void CPGFtpDircfg::EnableButtons() {
  // Modify and Delete stay disabled unless form_.CanModify accepts the selected index, which is -1
  // when nothing is selected.
  const bool own = form_.CanModify(SelectedIndex());
  buttons_[1]->setEnabled(own);
  buttons_[2]->setEnabled(own);
}

// Refuses with a box at kMax. The new mapping from NewMapping is edited in the dialog, and on
// accept it is added and row Count() - 1 is selected, e.g. row 3 after a fourth mapping.
void CPGFtpDircfg::OnAdd() {
  if (form_.Count() >= CPGFtpDircfgForm::kMax) {
    ShowOverMaxBox(CPGFtpDircfgForm::kMax);
    return;
  }
  tagMapedPath mapping = CPGFtpDircfgForm::NewMapping();
  CDlgFtpDir dlg(&mapping, Connection(), this);
  if (dlg.exec() != QDialog::Accepted) return;
  form_.Add(mapping);
  Fill(form_.Count() - 1);
}

void CPGFtpDircfg::OnModify() {
  const int i = SelectedIndex();
  if (!form_.CanModify(i)) return;
  // The dialog edits a copy, so a cancelled dialog leaves form_ unchanged.
  tagMapedPath mapping = form_.maps[static_cast<size_t>(i)];
  CDlgFtpDir dlg(&mapping, Connection(), this);
  if (dlg.exec() != QDialog::Accepted) return;
  form_.Modify(i, mapping);
  Fill(i);
}

void CPGFtpDircfg::OnDelete() {
  const int i = SelectedIndex();
  if (!form_.CanModify(i)) return;
  if (!ShowConfirmBox(ShownText(form_.DeleteQuestion(i, LangCached().deleteText)))) return;
  form_.Delete(i);
  // Deleting rebuilds the list with the default selection.
  Fill();
}

// Writes the whole working copy back to the 64-entry array and always reports success.
int CPGFtpDircfg::SaveData() {
  form_.ToRecord(*maps_);
  return 1;
}

// text starts as current and is replaced in accept by the texts of the checked rows, so a
// cancelled dialog leaves it as it was. Without a connection no user list is read and the list is
// empty.
CDlgFtpGroup::CDlgFtpGroup(CSrvConnect* connection, uint32_t domainId, const std::string& current, QWidget* parent)
    : QDialog(parent), text(current) {
  setWindowTitle(QStringLiteral("Group Setting"));
  if (connection) form_.FromReply(ReadUserList(connection->GetUserList(2, domainId)), current);
  list_ = new CReportListCtrl(this);
  list_->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kFullRowSelect | CReportListCtrl::kCheckBoxes);
  const char* titles[3] = {"id", "name", "group name"};
  for (int c = 0; c < 3; ++c) list_->InsertColumn(c, titles[c], 0, CDlgFtpGroupForm::kWidths[c]);
  for (size_t i = 0; i < form_.rows.size(); ++i) {
    const auto& r = form_.rows[i];
    const int row = list_->InsertItem(static_cast<int>(i), std::to_string(r.id));
    list_->SetCellText(row, 1, r.name);
    list_->SetCellText(row, 2, r.groupName);
    list_->SetCheck(row, r.checked);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDlgFtpGroup::accept);
  SetOkCancelIcons(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons);
  resize(260, 300);
  ApplyDialog(this,
              {{list_}, {buttons->button(QDialogButtonBox::Ok), kLangIdOk},
               {buttons->button(QDialogButtonBox::Cancel), kLangIdCancel}},
              "config_group");
  // Column titles come from the keys list1, list2 and list3 of the config_group section.
  for (int c = 0; c < 3; ++c) ApplyColumnText(list_, c, "config_group", "list" + std::to_string(c + 1));
}

void CDlgFtpGroup::accept() {
  // Check states are read back by row index; this works because the constructor inserted the rows
  // in form_.rows order.
  for (size_t i = 0; i < form_.rows.size(); ++i) form_.rows[i].checked = list_->GetCheck(static_cast<int>(i));
  text = form_.ToText();
  QDialog::accept();
}
