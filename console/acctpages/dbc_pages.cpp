/*
 * Two Qt settings pages edit one shared tagAccountDBTrans record: an account page (name, logon,
 * direction, policy) and a connection page (DBMS, charset, server, security, mask name). Each page
 * copies the record into its form_ in InitFromRecord and pushes form_ into the widgets in Show.
 * SaveData reads the widgets into a copy of form_, checking each text field with TakeGbkField, and
 * commits the copy and writes the record only if every check passes. Enable rules work on a
 * scratch copy of form_ patched with live widget values, so clicking controls never changes the
 * saved form. The connection page's mask and structure controls follow the direction chosen on the
 * account page, which it looks up through the enclosing page sheet.
 */
#include "acctpages/dbc_pages.h"

#include <QGridLayout>
#include <QShowEvent>
#include <utility>

#include "conwidgets/lang_apply.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/gbk_edit.h"
#include "page_controls.h"

namespace {

using acctpages::AddRows;
using acctpages::Edit;
using acctpages::List;
using acctpages::Selected;

// Language section for the account page; SaveData also passes it to TakeGbkField for each text
// field.
constexpr const char* kAccountSection = "sheet_dbcuser";
constexpr const char* kAccountPrefix = "cfgitem";
// Language section for the connection page; TakeControls also passes it to TakeGbkField.
constexpr const char* kNormalSection = "view_dbcnormal";

}  // namespace

CDBCAccount::CDBCAccount(tagAccountDBTrans* record, QWidget* parent) : CMyPage(parent), record_(record) {
  nameLabel_ = new QLabel(QStringLiteral("account"), this);
  name_ = Edit(this, 63);
  auto* userLabel = new QLabel(QStringLiteral("username"), this);
  user_ = Edit(this, 63);
  auto* passwordLabel = new QLabel(QStringLiteral("password"), this);
  password_ = Edit(this, 63, true);
  directionLabel_ = new QLabel(QStringLiteral("ctrl type"), this);
  direction_ = List(this, CDBCAccountForm::kDirections, CDBCAccountForm::kDirectionCount);
  disabled_ = new QCheckBox(QStringLiteral("Account Disabled"), this);
  allTables_ = new QCheckBox(QStringLiteral("allowed download all table"), this);
  policyLabel_ = new QLabel(QStringLiteral("policy"), this);
  policy_ = List(this, CDBCAccountForm::kPolicies, CDBCAccountForm::kPolicyCount);
  auto* modifiedLabel = new QLabel(QStringLiteral("modified date"), this);
  modified_ = new QLabel(this);

  auto* grid = new QGridLayout(this);
  int row = 0;
  // Label-less pairs put the check boxes in the control column. AddRows advances row past the
  // pairs it places, so the stretch on the following row keeps the controls packed at the top.
  AddRows(grid, &row,
          {{nameLabel_, name_}, {userLabel, user_}, {passwordLabel, password_}, {directionLabel_, direction_},
           {nullptr, disabled_}, {nullptr, allTables_}, {policyLabel_, policy_}, {modifiedLabel, modified_}});
  grid->setRowStretch(row, 1);
  SetDialogControls(this, {nameLabel_, name_, userLabel, user_, passwordLabel, password_, directionLabel_,
                           direction_, disabled_, allTables_, policyLabel_, policy_, modifiedLabel});
  SetEmphasisControls({nameLabel_, directionLabel_, policyLabel_});
  // Changing the direction re-runs the all-tables rule at once, before anything is saved.
  connect(direction_, &QComboBox::currentIndexChanged, this, [this] { ApplyAllTablesRule(); });
  SetLangText();
  InitFromRecord();
}

void CDBCAccount::InitFromRecord() {
  form_.FromRecord(*record_);
  Show();
}

void CDBCAccount::SetLangText() { ApplyDialog(this, kAccountSection, 0, kAccountPrefix); }

void CDBCAccount::Show() {
  disabled_->setChecked(form_.disabled);
  direction_->setCurrentIndex(form_.direction);
  allTables_->setChecked(form_.allTables);
  password_->setText(ShownText(form_.password));
  name_->setText(ShownText(form_.name));
  user_->setText(ShownText(form_.user));
  policy_->setCurrentIndex(form_.policy);
  modified_->setText(ShownText(form_.ModifiedText()));
  // setCurrentIndex only emits currentIndexChanged when the index actually changes, so the rule is
  // applied here as well to cover a reload that keeps the same direction.
  ApplyAllTablesRule();
}

int CDBCAccount::Direction() const { return Selected(direction_); }

// Only the direction is patched in from the combo, so the rule sees the live selection while form_
// keeps the last saved value.
void CDBCAccount::ApplyAllTablesRule() {
  CDBCAccountForm now = form_;
  now.direction = Direction();
  allTables_->setEnabled(now.AllTablesEnabled());
}

// Returns 1 when saved and 0 when refused. All edits go into taken, so a refusal leaves both form_
// and the record untouched.
int CDBCAccount::SaveData() {
  CDBCAccountForm taken = form_;
  if (!TakeGbkField(name_, &taken.name, kAccountSection) || !TakeGbkField(user_, &taken.user, kAccountSection) ||
      !TakeGbkField(password_, &taken.password, kAccountSection))
    return 0;
  // A nonzero RefusedControl rejects the whole save and puts focus on the name field.
  if (taken.RefusedControl() != 0) {
    name_->setFocus();
    return 0;
  }
  taken.disabled = disabled_->isChecked();
  taken.direction = Direction();
  taken.allTables = allTables_->isChecked();
  taken.policy = Selected(policy_);
  // form_ is committed before ToRecord, so the next Show reflects exactly what was written.
  form_ = taken;
  form_.ToRecord(record_);
  return 1;
}

// Maps numeric control ids to this page's widgets; an unknown id gives nullptr.
QWidget* CDBCAccount::Control(int id) const {
  switch (id) {
    case 1023: return nameLabel_;
    case 1074: return name_;
    case 1073: return user_;
    case 1075: return password_;
    case 1251: return directionLabel_;
    case 1137: return direction_;
    case 1139: return disabled_;
    case 1216: return allTables_;
    case 1252: return policyLabel_;
    case 1248: return policy_;
    case 1078: return modified_;
  }
  return nullptr;
}

CDBCNormal::CDBCNormal(tagAccountDBTrans* record, QWidget* parent) : CMyPage(parent), record_(record) {
  dbmsLabel_ = new QLabel(QStringLiteral("DBMS"), this);
  dbms_ = List(this, CDBCNormalForm::kDbms, CDBCNormalForm::kDbmsCount);
  auto* charsetLabel = new QLabel(QStringLiteral("charset"), this);
  charset_ = List(this, CDBCNormalForm::kCharsets, CDBCNormalForm::kCharsetCount);
  odbc_ = new QCheckBox(QStringLiteral("ODBC USING"), this);
  auto* serverLabel = new QLabel(QStringLiteral("server"), this);
  server_ = Edit(this, 63);
  databaseLabel_ = new QLabel(QStringLiteral("database"), this);
  database_ = Edit(this, 63);
  security_[0] = new QRadioButton(QStringLiteral("Windows Integrated Security"), this);
  security_[1] = new QRadioButton(QStringLiteral("Database Integrated Security"), this);
  userLabel_ = new QLabel(QStringLiteral("user"), this);
  user_ = Edit(this, 63);
  passwordLabel_ = new QLabel(QStringLiteral("password"), this);
  password_ = Edit(this, 63, true);
  ownerLabel_ = new QLabel(QStringLiteral("owner"), this);
  owner_ = Edit(this, 31);
  maskLabel_ = new QLabel(QStringLiteral("mask name"), this);
  mask_ = Edit(this, 63);
  enforce_ = new QCheckBox(QStringLiteral("enforce coherence of table structure"), this);
  nullStamps_ = new QCheckBox(QStringLiteral("Null"), this);

  auto* grid = new QGridLayout(this);
  int row = 0;
  AddRows(grid, &row,
          {{dbmsLabel_, dbms_}, {charsetLabel, charset_}, {nullptr, odbc_}, {serverLabel, server_},
           {databaseLabel_, database_}, {nullptr, security_[0]}, {nullptr, security_[1]}, {userLabel_, user_},
           {passwordLabel_, password_}, {ownerLabel_, owner_}, {maskLabel_, mask_}, {nullptr, enforce_},
           {nullptr, nullStamps_}});
  grid->setRowStretch(row, 1);
  SetDialogControls(this, {dbmsLabel_, dbms_, charsetLabel, charset_, odbc_, serverLabel, server_, databaseLabel_,
                           database_, security_[0], security_[1], userLabel_, user_, passwordLabel_, password_,
                           ownerLabel_, owner_, maskLabel_, mask_, enforce_, nullStamps_});
  SetEmphasisControls({dbmsLabel_, ownerLabel_, maskLabel_});
  // QRadioButtons that share a parent are auto-exclusive, so security_[0] toggles on every change
  // between the two buttons and one connection covers both.
  connect(dbms_, &QComboBox::currentIndexChanged, this, [this] { ApplyConnectionRules(); });
  connect(odbc_, &QCheckBox::toggled, this, [this] { ApplyConnectionRules(); });
  connect(security_[0], &QRadioButton::toggled, this, [this] { ApplyConnectionRules(); });
  InitFromRecord();
  SetLangText();
}

void CDBCNormal::InitFromRecord() {
  form_.FromRecord(*record_);
  Show();
}

void CDBCNormal::SetLangText() { ApplyDialog(this, kNormalSection); }

void CDBCNormal::Show() {
  // A DBMS past the list shows no entry and is kept as stored.
  dbms_->setCurrentIndex(form_.dbms < CDBCNormalForm::kDbmsCount ? form_.dbms : -1);
  charset_->setCurrentIndex(form_.charset);
  server_->setText(ShownText(form_.server));
  database_->setText(ShownText(form_.database));
  user_->setText(ShownText(form_.user));
  password_->setText(ShownText(form_.password));
  owner_->setText(ShownText(form_.owner));
  odbc_->setChecked(form_.odbc);
  // form_.security is used directly as an index into the two-button array, so it must be 0 or 1
  // here.
  security_[form_.security]->setChecked(true);
  enforce_->setChecked(form_.enforceStructure);
  nullStamps_->setChecked(form_.nullStamps);
  mask_->setText(ShownText(form_.maskName));
  ApplyConnectionRules();
  // The direction rule reads the account page rather than this page's widgets, so it is applied
  // separately from the connection rules.
  ApplyDirectionRule();
}

// Returns false as soon as one text field is refused, leaving form_ as it was; fields are only
// committed together at the end.
bool CDBCNormal::TakeControls() {
  CDBCNormalForm taken = form_;
  const std::pair<QLineEdit*, std::string*> texts[] = {
      {server_, &taken.server},     {database_, &taken.database}, {user_, &taken.user},
      {password_, &taken.password}, {owner_, &taken.owner},       {mask_, &taken.maskName}};
  for (const auto& [edit, gbk] : texts)
    if (!TakeGbkField(edit, gbk, kNormalSection)) return false;
  // An index of -1, shown when the stored DBMS is past the list, keeps the stored value. For
  // example, a stored dbms equal to kDbmsCount survives the save unchanged.
  if (dbms_->currentIndex() >= 0) taken.dbms = dbms_->currentIndex();
  taken.charset = Selected(charset_);
  taken.odbc = odbc_->isChecked();
  taken.security = security_[0]->isChecked() ? 0 : 1;
  taken.enforceStructure = enforce_->isChecked();
  taken.nullStamps = nullStamps_->isChecked();
  form_ = taken;
  return true;
}

int CDBCNormal::SaveData() {
  if (!TakeControls()) return 0;
  form_.ToRecord(record_);
  return 1;
}

// Reads and commits the controls like SaveData but fills info instead of the record, so form_
// changes while record_ stays as loaded.
bool CDBCNormal::GetConnInfo(tagDBConnInfo* info) {
  if (!TakeControls()) return false;
  form_.GetConnInfo(info);
  return true;
}

// Uses a scratch copy patched with the current DBMS, ODBC and security choices, so the logon,
// database and charset controls track unsaved edits.
void CDBCNormal::ApplyConnectionRules() {
  CDBCNormalForm now = form_;
  if (dbms_->currentIndex() >= 0) now.dbms = dbms_->currentIndex();
  now.odbc = odbc_->isChecked();
  now.security = security_[0]->isChecked() ? 0 : 1;
  EnableControls(now.LogonEnabled(), {user_, password_, userLabel_, passwordLabel_});
  EnableControls(now.DatabaseEnabled(), {database_, databaseLabel_});
  charset_->setEnabled(now.CharsetEnabled());
}

// Prefers accountPage_. Otherwise it walks up the parents to the first CPageSheetDlg and uses its
// page 0 if that is a CDBCAccount. With no page found it falls back to the stored direction folded
// to 0 or 1, so a stored 5 gives 1.
int CDBCNormal::CurrentDirection() const {
  const CDBCAccount* page = accountPage_;
  if (!page) {
    for (QWidget* w = parentWidget(); w && !page; w = w->parentWidget())
      if (auto* sheet = dynamic_cast<CPageSheetDlg*>(w)) page = dynamic_cast<const CDBCAccount*>(sheet->GetPage(0));
  }
  // Direction() reads the account page's combo, so an unsaved direction change already applies
  // here.
  return page ? page->Direction() : (record_->direction != 0 ? 1 : 0);
}

void CDBCNormal::ApplyDirectionRule() {
  const int direction = CurrentDirection();
  EnableControls(CDBCNormalForm::MaskNameEnabled(direction), {mask_, maskLabel_});
  enforce_->setEnabled(CDBCNormalForm::EnforceStructureEnabled(direction));
}

// The direction may change on the account page while this page is hidden, so the rule is
// re-evaluated each time the page is shown, before the base handling.
void CDBCNormal::showEvent(QShowEvent* e) {
  ApplyDirectionRule();
  CMyPage::showEvent(e);
}

QWidget* CDBCNormal::Control(int id) const {
  switch (id) {
    case 1253: return dbmsLabel_;
    case 1155: return dbms_;
    case 1000: return charset_;
    case 1227: return odbc_;
    case 1156: return server_;
    case 1270: return databaseLabel_;
    case 1157: return database_;
    case 1240: return security_[0];
    case 1241: return security_[1];
    case 1242: return userLabel_;
    case 1158: return user_;
    case 1243: return passwordLabel_;
    case 1159: return password_;
    case 1254: return ownerLabel_;
    case 1162: return owner_;
    case 1244: return maskLabel_;
    case 1050: return mask_;
    case 1271: return enforce_;
    case 1272: return nullStamps_;
  }
  return nullptr;
}
