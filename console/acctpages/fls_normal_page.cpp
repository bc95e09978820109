/*
 * Builds the file-service account's normal page. It has the account type list, a quota spin box,
 * the home folder with a remote browse button, the remote user and password, and fifteen
 * permission check boxes in a file group and a folder group. Unlike the file-client pages it holds
 * no record pointer; the sheet passes the record to LoadAccount and SaveAccount. Each check box
 * writes its bit into form_ as soon as it is clicked, while the other controls are read only in
 * SaveAccount. A change of type updates form_ at once and re-applies the quota enable rule.
 */
#include "acctpages/fls_normal_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "condialogs/remote_dir_dialog.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/gbk_edit.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/res_icons.h"
#include "page_controls.h"

namespace {

constexpr const char* kSection = "view_flsnormal";

// Built-in captions in kBoxes order: the first eight are file rights and the last seven folder
// rights; the language file can replace them.
const char* const kBoxTexts[15] = {"read",   "write", "append", "delete", "run",      "rename",   "hide file", "sys file",
                                   "list",   "mkdir", "delete", "rename", "inherit",  "hide dir", "sys dir"};

}  // namespace

CPGFlsNormal::CPGFlsNormal(QWidget* parent) : CMyPage(parent) {
  auto* grid = new QGridLayout;
  type_ = new QComboBox(this);
  for (const char* t : CPGFlsNormalForm::kTypes) type_->addItem(QString::fromLatin1(t));
  quotaLabel_ = new QLabel(QStringLiteral("Quota[MB 0 = no limited ]"), this);
  quota_ = new QSpinBox(this);
  // QSpinBox holds an int, so the range stops at the largest int; Show clamps larger stored quotas
  // to it.
  quota_->setRange(0, 0x7FFFFFFF);
  auto* homeLabel = new QLabel(QStringLiteral("home path"), this);
  home_ = acctpages::Edit(this, 199);
  browse_ = new CFlatButton(this);
  browse_->SetIcon(LoadResIcon(206), LoadResIcon(206));
  auto* userLabel = new QLabel(QStringLiteral("remote machine username"), this);
  user_ = acctpages::Edit(this, 63);
  auto* passwordLabel = new QLabel(QStringLiteral("login password"), this);
  password_ = acctpages::Edit(this, 63, true);
  grid->addWidget(type_, 0, 0, 1, 3);
  grid->addWidget(quotaLabel_, 1, 0);
  grid->addWidget(quota_, 1, 1, 1, 2);
  grid->addWidget(homeLabel, 2, 0);
  grid->addWidget(home_, 2, 1);
  grid->addWidget(browse_, 2, 2);
  grid->addWidget(userLabel, 3, 0);
  grid->addWidget(user_, 3, 1, 1, 2);
  grid->addWidget(passwordLabel, 4, 0);
  grid->addWidget(password_, 4, 1, 1, 2);

  auto* files = new QGroupBox(QStringLiteral("file"), this);
  auto* folders = new QGroupBox(QStringLiteral("folder"), this);
  auto* fileGrid = new QGridLayout(files);
  auto* folderGrid = new QGridLayout(folders);
  for (int i = 0; i < 15; ++i) {
    const CPGFlsNormalForm::Box& b = CPGFlsNormalForm::kBoxes[i];
    auto* box = new QCheckBox(QString::fromLatin1(kBoxTexts[i]), i < 8 ? files : folders);
    // Locked boxes are shown but the operator cannot change them.
    box->setEnabled(!b.locked);
    (i < 8 ? fileGrid : folderGrid)->addWidget(box, (i < 8 ? i : i - 8) / 2, i % 2);
    // Boxes are keyed by their dialog id, which Control and Show use, while captions, bits and
    // lock come from index i.
    boxes_[b.id] = box;
    // The bit is captured by value, so each box sets only its own bit in form_.
    connect(box, &QCheckBox::clicked, this, [this, bit = b.bit](bool on) { form_.SetBox(bit, on); });
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(files);
  layout->addWidget(folders);
  layout->addStretch();
  // The language file's item numbers: the type list, the rows above, the two groups, then the boxes.
  LangControls controls = {type_, quotaLabel_, quota_, homeLabel, home_, browse_, userLabel, user_,
                           passwordLabel, password_, files, folders};
  // The boxes follow the two groups in kBoxes order, which fixes their item numbers in the
  // language file.
  for (const CPGFlsNormalForm::Box& b : CPGFlsNormalForm::kBoxes) controls.emplace_back(boxes_[b.id]);
  SetDialogControls(this, controls);
  connect(browse_, &QToolButton::clicked, this, &CPGFlsNormal::OnBrowse);
  connect(type_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // currentIndex is -1 when the list is empty, and that is stored as type 0.
    form_.typeIndex = index < 0 ? 0 : index;
    ApplyQuotaRule();
  });
  SetLangText();
  Show();
}

void CPGFlsNormal::SetLangText() { ApplyDialog(this, kSection); }

void CPGFlsNormal::OnBrowse() {
  std::string folder;
  if (TakeGbk(home_, &folder) && BrowseRemoteFolder(this, Connection(), &folder)) home_->setText(ShownText(folder));
}

void CPGFlsNormal::LoadAccount(const tagAccountFLService& record) {
  form_.FromRecord(record);
  Show();
}

bool CPGFlsNormal::SaveAccount(tagAccountFLService* record) {
  // The type and quota are read into form_ before the texts, so they stay set in the form even
  // when a text refuses.
  form_.typeIndex = type_->currentIndex() < 0 ? 0 : type_->currentIndex();
  form_.quotaMB = static_cast<uint32_t>(quota_->value());
  // Texts go straight into form_, so if a later field refuses, the earlier ones are already
  // changed in the form; the record is not written.
  if (!TakeGbkField(home_, &form_.homePath, kSection) || !TakeGbkField(user_, &form_.osUser, kSection) ||
      !TakeGbkField(password_, &form_.osPassword, kSection))
    return false;
  form_.ToRecord(record);
  return true;
}

void CPGFlsNormal::Show() {
  type_->setCurrentIndex(form_.typeIndex);
  // A stored quota above the int range, such as 0x80000000 MB, is shown as 2147483647.
  quota_->setValue(static_cast<int>(std::min<uint32_t>(form_.quotaMB, 0x7FFFFFFF)));
  home_->setText(ShownText(form_.homePath));
  user_->setText(ShownText(form_.osUser));
  password_->setText(ShownText(form_.osPassword));
  // setChecked does not emit clicked, so showing the bits does not write them back into form_.
  for (const auto& b : CPGFlsNormalForm::kBoxes) boxes_[b.id]->setChecked(form_.BoxChecked(b.bit));
  // Run last, so the quota's enabled state matches the type just shown.
  ApplyQuotaRule();
}

void CPGFlsNormal::ApplyQuotaRule() {
  EnableControls(form_.QuotaEnabled(), {quota_, quotaLabel_});
}

QWidget* CPGFlsNormal::Control(int id) const {
  switch (id) {
    case 1143: return type_;
    case 1006: return quota_;
    case 1131: return quotaLabel_;
    case 1083: return home_;
    case 1084: return browse_;
    case 1073: return user_;
    case 1007: return password_;
  }
  // Any other id is looked up among the check boxes by their dialog id; an unknown id gives null.
  const auto it = boxes_.find(id);
  return it == boxes_.end() ? nullptr : it->second;
}
