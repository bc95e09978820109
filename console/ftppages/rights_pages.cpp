/*
 * Builds check-box pages over rights forms, with RightsGroupBox mirroring one RightsGroupForm:
 * every click goes to the form, then all boxes are redrawn from it. The system page has one group
 * over one word, the file and database pages have two groups over two words, and the domain dialog
 * has one group over a word it returns after OK. The FTP access page adds five service boxes, an
 * all-or-specified choice and a checkable domain list whose fifth column holds each domain's word
 * as hex text, edited through the domain dialog on double click. Each page loads its form from the
 * words when built and writes them back in SaveData.
 */
#include "ftppages/rights_pages.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"

RightsGroupBox::RightsGroupBox(RightsGroupForm* form, const QString& title, const std::vector<QString>& labels,
                               QWidget* parent)
    : QGroupBox(title, parent), form_(form) {
  auto* grid = new QGridLayout(this);
  for (size_t i = 0; i < labels.size(); ++i) {
    auto* box = new QCheckBox(labels[i], this);
    // Two columns: box i goes to row i/2, column i%2, so with five labels box 4 sits at row 2,
    // column 0.
    grid->addWidget(box, static_cast<int>(i / 2), static_cast<int>(i % 2));
    boxes_.push_back(box);
    // The click goes through the form first, then Show redraws every box and All Access from it,
    // so whatever else the form changes in answer appears at once.
    connect(box, &QCheckBox::clicked, this, [this, i](bool on) {
      form_->ClickBox(i, on);
      Show();
    });
  }
  all_ = new QCheckBox(QStringLiteral("All Access"), this);
  // (n+1)/2 is the first row below the boxes: four labels give row 2, five give row 3.
  grid->addWidget(all_, static_cast<int>((labels.size() + 1) / 2), 0);
  connect(all_, &QCheckBox::clicked, this, [this](bool on) {
    form_->ClickAll(on);
    Show();
  });
  // The boxes start from the form's state, so the form must already be loaded when the group is
  // built.
  Show();
}

void RightsGroupBox::Show() {
  // The form's checked list needs at least one entry per label.
  for (size_t i = 0; i < boxes_.size(); ++i) boxes_[i]->setChecked(form_->checked[i]);
  all_->setChecked(form_->all);
}

namespace {
// The language texts of a group: its title, boxes and "All Access" in table order.
void AddGroupControls(LangControls* controls, RightsGroupBox* g, size_t boxes) {
  // The box count must not exceed the boxes built from the labels; the callers here pass 4 or 5 to
  // match theirs.
  controls->emplace_back(g);
  for (size_t i = 0; i < boxes; ++i) controls->emplace_back(g->Box(i));
  controls->emplace_back(g->AllBox());
}
}  // namespace

CPGQorUserAccess::CPGQorUserAccess(uint32_t* word, QWidget* parent) : CMyPage(parent), word_(word) {
  // Loaded before the group exists, because the group's constructor shows the form's state.
  form_.FromRecord(*word);
  group_ = new RightsGroupBox(&form_.group, QStringLiteral("system"),
                              {QStringLiteral("system info"), QStringLiteral("system setting"),
                               QStringLiteral("access manage"), QStringLiteral("system log view")},
                              this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group_);
  layout->addStretch();
  SetLangText();
}

void CPGQorUserAccess::SetLangText() {
  LangControls controls;
  AddGroupControls(&controls, group_, 4);
  ApplyDialog(this, controls, "sheet_qoruser", 0, "access");
}

// Writes the form's word back through the pointer given at construction and never refuses.
int CPGQorUserAccess::SaveData() {
  *word_ = form_.ToRecord();
  return 1;
}

TwoRightsPage::TwoRightsPage(TwoRightsGroupsForm form, uint32_t* word1, uint32_t* word2, const char* prefix,
                             const QString (&titles)[2], const std::vector<QString> (&labels)[2], QWidget* parent)
    : CMyPage(parent), form_(std::move(form)), words_{word1, word2}, prefix_(prefix) {
  // Both words go into the form before the groups are built, since each group shows the form's
  // state as it is created.
  form_.FromRecord(*word1, *word2);
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < 2; ++i) {
    // Each group edits form_.groups[i] in place; the form was moved into the member first, so
    // these pointers stay valid for the page's life.
    groups_[i] = new RightsGroupBox(&form_.groups[i], titles[i], labels[i], this);
    layout->addWidget(groups_[i]);
  }
  layout->addStretch();
}

void TwoRightsPage::SetLangText() {
  LangControls controls;
  // Five entries per group, matching the five labels both subclasses below pass.
  for (RightsGroupBox* g : groups_) AddGroupControls(&controls, g, 5);
  ApplyDialog(this, controls, "sheet_qoruser", 0, prefix_);
}

int TwoRightsPage::SaveData() {
  // Writes both groups back through the pointers from the constructor and never refuses.
  form_.ToRecord(words_[0], words_[1]);
  return 1;
}

namespace {
// The four labels shared by a service's server and client groups, plus a fifth that differs per
// service.
const std::vector<QString> kServiceLabels(const QString& fifth) {
  return {QStringLiteral("system online"), QStringLiteral("system setting"), QStringLiteral("system log view"),
          QStringLiteral("count info"), fifth};
}
const QString kFileTitles[2] = {QStringLiteral("file server"), QStringLiteral("file client")};
const QString kDbTitles[2] = {QStringLiteral("db server"), QStringLiteral("db client")};
}  // namespace

// Both groups of the file page end in file info; its language texts come from the flaccess part of
// the section.
CPGRTFile::CPGRTFile(uint32_t* word1, uint32_t* word2, QWidget* parent)
    : TwoRightsPage(CPGRTFileForm(), word1, word2, "flaccess", kFileTitles,
                    {kServiceLabels(QStringLiteral("file info")), kServiceLabels(QStringLiteral("file info"))}, parent) {
  SetLangText();
}

// The same two-group layout with table info as the fifth label and dbaccess as the language
// prefix.
CPGRTdb::CPGRTdb(uint32_t* word1, uint32_t* word2, QWidget* parent)
    : TwoRightsPage(CPGRTdbForm(), word1, word2, "dbaccess", kDbTitles,
                    {kServiceLabels(QStringLiteral("table info")), kServiceLabels(QStringLiteral("table info"))},
                    parent) {
  SetLangText();
}

// word keeps the value passed in until accept replaces it, so a cancelled dialog hands back the
// original.
CDlgFtpDomainAccess::CDlgFtpDomainAccess(uint32_t w, QWidget* parent) : QDialog(parent), word(w) {
  setWindowTitle(QStringLiteral("DOMAIN ACCESS"));
  form_.FromRecord(w);
  group_ = new RightsGroupBox(&form_.group, QString(),
                              {QStringLiteral("online info"), QStringLiteral("user manage"),
                               QStringLiteral("group manage"), QStringLiteral("log view"), QStringLiteral("file info")},
                              this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDlgFtpDomainAccess::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group_);
  layout->addWidget(buttons);
  LangControls controls;
  AddGroupControls(&controls, group_, 5);
  controls.emplace_back(buttons->button(QDialogButtonBox::Ok), kLangIdOk);
  controls.emplace_back(buttons->button(QDialogButtonBox::Cancel), kLangIdCancel);
  ApplyDialog(this, controls, "dlg_ftpdomain");
}

void CDlgFtpDomainAccess::accept() {
  // Set before closing, so a caller reading word after exec returns Accepted sees the edited
  // value.
  word = form_.ToRecord();
  QDialog::accept();
}

CRTFTPAccess::CRTFTPAccess(uint32_t* word, tagSysDomainRight (*domains)[QVD_MAX_DOMAINS], CSrvConnect* connection,
                           uint32_t operatorId, QWidget* parent)
    : CMyPage(parent), word_(word), domains_(domains) {
  SetConnection(connection);
  // Loaded first, since the boxes and radio buttons below take their initial state from the form.
  form_.FromRecord(*word, *domains);
  const char* labels[5] = {"domain control", "ftp log view", "new domain", "modify domain", "delete domain"};
  auto* service = new QGroupBox(QStringLiteral("ftp service"), this);
  auto* grid = new QGridLayout(service);
  for (int i = 0; i < 5; ++i) {
    boxes_[i] = new QCheckBox(QString::fromLatin1(labels[i]), service);
    boxes_[i]->setChecked(form_.boxes[i]);
    // The first two boxes fill row 0; boxes 2 to 4 fill row 1, so box 3 lands at row 1, column 1.
    grid->addWidget(boxes_[i], i < 2 ? 0 : 1, i < 2 ? i : i - 2);
    connect(boxes_[i], &QCheckBox::clicked, this, [this] { EnableBoxes(); });
  }
  all_ = new QRadioButton(QStringLiteral("all domains and all access"), this);
  specified_ = new QRadioButton(QStringLiteral("access specified"), this);
  (form_.allDomains ? all_ : specified_)->setChecked(true);
  list_ = new CReportListCtrl(this);
  list_->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kFullRowSelect | CReportListCtrl::kCheckBoxes);
  for (int c = 0; c < CRTFTPAccessForm::kColumns; ++c)
    list_->InsertColumn(c, CRTFTPAccessForm::kTitles[c], CRTFTPAccessForm::kAligns[c], CRTFTPAccessForm::kWidths[c]);
  // Without a connection no domain list is requested and the rows are whatever the form already
  // holds.
  if (connection) {
    tagDomainListHead head{};
    form_.SetDomains(ReadDomainList(connection->GetFtpDomainList(operatorId, nullptr, nullptr), &head));
  }
  // Row r of the list is inserted at index r, which TakeControls relies on to match it to
  // form_.rows[r].
  for (size_t r = 0; r < form_.rows.size(); ++r) {
    const int row = list_->InsertItem(static_cast<int>(r), form_.rows[r].texts[0]);
    for (int c = 1; c < CRTFTPAccessForm::kColumns; ++c) list_->SetCellText(row, c, form_.rows[r].texts[c]);
    list_->SetItemData(row, form_.rows[r].id);
    list_->SetCheck(row, form_.rows[r].checked);
  }
  // The clicked index is ignored; the first selected row is edited.
  connect(list_, &QAbstractItemView::doubleClicked, this, [this] {
    EditRow(list_->FindNextItemByState(rstate::kSelected));
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(service);
  auto* radios = new QHBoxLayout;
  radios->addWidget(all_);
  radios->addWidget(specified_);
  layout->addLayout(radios);
  layout->addWidget(list_, 1);
  // Runs after the boxes are checked from the form, so boxes 2 to 4 start enabled only when box 0
  // is.
  EnableBoxes();
  SetLangText();
}

void CRTFTPAccess::SetLangText() {
  // The list opens with a null entry in the slot where AddGroupControls puts the group box, since
  // the service group itself is not passed.
  LangControls controls{{nullptr}};
  for (QCheckBox* b : boxes_) controls.emplace_back(b);
  controls.emplace_back(all_);
  controls.emplace_back(specified_);
  ApplyDialog(this, controls, "sheet_qoruser", 0, "ftpaccess");
  ApplyColumnTexts(list_, "sheet_qoruser", "ftplist");
}

void CRTFTPAccess::EnableBoxes() {
  // Disabling leaves the boxes' checked state as it was, and TakeControls reads it regardless.
  for (int i = 2; i < 5; ++i) boxes_[i]->setEnabled(boxes_[0]->isChecked());
}

void CRTFTPAccess::EditRow(int row) {
  // Returns on an invalid row, such as when nothing is selected.
  if (!list_->IsValidItem(row)) return;
  // Column 4 holds the domain's word as hex text; it is rewritten only when the dialog is
  // accepted.
  CDlgFtpDomainAccess dlg(ParseHexWord(list_->GetCellText(row, 4)), this);
  if (dlg.exec() == QDialog::Accepted) list_->SetCellText(row, 4, HexWordText(dlg.word));
}

void CRTFTPAccess::TakeControls() {
  for (int i = 0; i < 5; ++i) form_.boxes[i] = boxes_[i]->isChecked();
  form_.allDomains = all_->isChecked();
  // Each row's check and its hex word in column 4 go back into the matching form row.
  for (size_t r = 0; r < form_.rows.size(); ++r) {
    form_.rows[r].checked = list_->GetCheck(static_cast<int>(r));
    form_.rows[r].texts[4] = list_->GetCellText(static_cast<int>(r), 4);
  }
}

int CRTFTPAccess::SaveData() {
  TakeControls();
  // The form writes the service word and the domain array together; SaveData never refuses.
  form_.ToRecord(word_, *domains_);
  return 1;
}
