/*
 * Two Qt pages edit a tagAccountDBService record that is handed in on each load and save rather
 * than held: a connection page and an extended-configuration page. LoadAccount copies the record
 * into form_ and Show pushes form_ into the widgets, clamping any list index that falls outside
 * its combo. SaveAccount reads the widgets into a new form, checking text with TakeGbkField, and
 * commits and writes only when every field is accepted. The connection page also updates form_
 * straight from its type and security signals, and its enable rules read form_ itself.
 */
#include "acctpages/dbs_pages.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <climits>
#include <utility>

#include "conwidgets/gbk_edit.h"
#include "conwidgets/lang_apply.h"
#include "page_controls.h"

namespace {

using acctpages::Edit;

constexpr const char* kNormalSection = "view_dbsnormal";
constexpr const char* kExtcfgSection = "view_dbsextcfg";

// Creates a label owned by parent from Latin-1 text.
QLabel* Label(const char* text, QWidget* parent) { return new QLabel(QString::fromLatin1(text), parent); }

}  // namespace

CDBSNormal::CDBSNormal(QWidget* parent) : CMyPage(parent) {
  QLabel* typeLabel = Label("account type:", this);
  type_ = new QComboBox(this);
  type_->addItems({QStringLiteral("download account"), QStringLiteral("upload account")});
  QLabel* dbmsLabel = Label("DBMS:", this);
  dbms_ = new QComboBox(this);
  dbms_->addItems({QStringLiteral("MS SQL Server(7.0/2000/2005)"), QStringLiteral("MySQL(4.X/5.X)"),
                   QStringLiteral("Oracle(8i/9i/10g)"), QStringLiteral("IBM DB2(8.x/9.x)")});
  odbc_ = new QCheckBox(QStringLiteral("ODBC USING"), this);
  QLabel* serverLabel = Label("server:", this);
  server_ = Edit(this, 63);
  QLabel* databaseLabel = Label("database:", this);
  database_ = Edit(this, 63);
  security_[0] = new QRadioButton(QStringLiteral("Windows Integrated Security"), this);
  security_[1] = new QRadioButton(QStringLiteral("Database Integrated Security"), this);
  userLabel_ = Label("user:", this);
  user_ = Edit(this, 63);
  passwordLabel_ = Label("password:", this);
  password_ = Edit(this, 63, true);
  QLabel* ownerLabel = Label("owner:", this);
  owner_ = Edit(this, 31);
  maskLabel_ = Label("mask name:", this);
  mask_ = Edit(this, 63);
  maskNote_ = Label("(stamp column of every table)", this);
  enforce_ = new QCheckBox(QStringLiteral("enforce coherence of table structure"), this);
  nullStamps_ = new QCheckBox(QStringLiteral("Null"), this);
  ignoreOutOfRange_ = new QCheckBox(QStringLiteral("ignore client data out of range"), this);

  // The grid has three columns: labels in column 0, and controls spanning columns 1 and 2, except
  // where column 2 holds the ODBC box or the mask note. The stretch on column 1 lets the controls
  // take any extra width.
  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(typeLabel, row, 0);
  grid->addWidget(type_, row++, 1, 1, 2);
  grid->addWidget(dbmsLabel, row, 0);
  grid->addWidget(dbms_, row, 1);
  grid->addWidget(odbc_, row++, 2);
  grid->addWidget(serverLabel, row, 0);
  grid->addWidget(server_, row++, 1, 1, 2);
  grid->addWidget(databaseLabel, row, 0);
  grid->addWidget(database_, row++, 1, 1, 2);
  grid->addWidget(security_[0], row, 0, 1, 2);
  grid->addWidget(security_[1], row++, 2);
  grid->addWidget(userLabel_, row, 0);
  grid->addWidget(user_, row++, 1, 1, 2);
  grid->addWidget(passwordLabel_, row, 0);
  grid->addWidget(password_, row++, 1, 1, 2);
  grid->addWidget(ownerLabel, row, 0);
  grid->addWidget(owner_, row++, 1, 1, 2);
  grid->addWidget(maskLabel_, row, 0);
  grid->addWidget(mask_, row, 1);
  grid->addWidget(maskNote_, row++, 2);
  grid->addWidget(enforce_, row++, 0, 1, 3);
  grid->addWidget(nullStamps_, row++, 0, 1, 3);
  grid->addWidget(ignoreOutOfRange_, row++, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  // The grid is nested in a vertical layout ending in a stretch, so the rows stay at the top when
  // the page is taller.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch();
  SetDialogControls(this, {typeLabel, type_, dbmsLabel, dbms_, odbc_, serverLabel, server_, databaseLabel, database_,
                           security_[0], security_[1], userLabel_, user_, passwordLabel_, password_, ownerLabel,
                           owner_, maskLabel_, mask_, maskNote_, enforce_, nullStamps_, ignoreOutOfRange_});
  SetEmphasisControls({typeLabel, dbmsLabel, serverLabel, maskLabel_});

  // Any index other than 1, including -1 for no selection, stores type 0. form_ is updated first
  // because ApplyEnableRules reads form_, not the combo.
  connect(type_, &QComboBox::currentIndexChanged, this, [this](int index) {
    form_.accountType = index == 1 ? 1 : 0;
    ApplyEnableRules();
  });
  // Both buttons emit toggled on a switch, once off and once on. Only the button turning on acts,
  // so each change is recorded and applied once.
  for (int i = 0; i < 2; ++i)
    connect(security_[i], &QRadioButton::toggled, this, [this, i](bool on) {
      if (!on) return;
      form_.security = i;
      ApplyEnableRules();
    });
  SetLangText();
  Show();
}

void CDBSNormal::SetLangText() { ApplyDialog(this, kNormalSection); }

void CDBSNormal::LoadAccount(const tagAccountDBService& record) {
  form_.FromRecord(record);
  Show();
}

void CDBSNormal::Show() {
  type_->setCurrentIndex(form_.accountType);
  // A DBMS outside the list shows the first entry. For example, a stored 7 with four entries shows
  // index 0, and a later save writes 0.
  dbms_->setCurrentIndex(form_.dbms >= 0 && form_.dbms < dbms_->count() ? form_.dbms : 0);
  odbc_->setChecked(form_.odbc);
  server_->setText(ShownText(form_.server));
  database_->setText(ShownText(form_.database));
  // Any nonzero security value selects the second button.
  security_[form_.security == 0 ? 0 : 1]->setChecked(true);
  user_->setText(ShownText(form_.user));
  password_->setText(ShownText(form_.password));
  owner_->setText(ShownText(form_.owner));
  mask_->setText(ShownText(form_.maskName));
  enforce_->setChecked(form_.enforceStructure);
  nullStamps_->setChecked(form_.nullStamps);
  ignoreOutOfRange_->setChecked(form_.ignoreOutOfRange);
  ApplyEnableRules();
}

// Every rule is computed from form_, so the account type and security must already be written
// there by the signal handlers before this runs.
void CDBSNormal::ApplyEnableRules() {
  EnableControls(form_.MaskNameEnabled(), {mask_, maskLabel_, maskNote_});
  EnableControls(form_.IgnoreOutOfRangeEnabled(), {ignoreOutOfRange_});
  EnableControls(form_.EnforceStructureEnabled(), {enforce_});
  EnableControls(form_.LogonEnabled(), {user_, password_, userLabel_, passwordLabel_});
}

// The non-text values are copied first and the text fields checked last. A refused text field
// returns false before form_ is replaced, so nothing partial is kept.
bool CDBSNormal::TakeControls() {
  CDBSNormalForm f = form_;
  f.accountType = type_->currentIndex() == 1 ? 1 : 0;
  // With no DBMS selected (-1), 0 is stored.
  f.dbms = dbms_->currentIndex() < 0 ? 0 : dbms_->currentIndex();
  f.odbc = odbc_->isChecked();
  f.security = security_[0]->isChecked() ? 0 : 1;
  f.enforceStructure = enforce_->isChecked();
  f.nullStamps = nullStamps_->isChecked();
  f.ignoreOutOfRange = ignoreOutOfRange_->isChecked();
  const std::pair<QLineEdit*, std::string*> texts[] = {
      {server_, &f.server},     {database_, &f.database}, {user_, &f.user},
      {password_, &f.password}, {owner_, &f.owner},       {mask_, &f.maskName}};
  for (const auto& [edit, gbk] : texts)
    if (!TakeGbkField(edit, gbk, kNormalSection)) return false;
  form_ = f;
  return true;
}

bool CDBSNormal::SaveAccount(tagAccountDBService* record) {
  if (!TakeControls()) return false;
  form_.ToRecord(record);
  return true;
}

// Commits the controls into form_ like SaveAccount, but fills only the connection info and leaves
// any record untouched.
bool CDBSNormal::GetConnInfo(tagDBConnInfo* info) {
  if (!TakeControls()) return false;
  form_.GetConnInfo(info);
  return true;
}

// Maps numeric control ids to this page's widgets; any other id gives nullptr.
QWidget* CDBSNormal::Control(int id) const {
  switch (id) {
    case 1163: return type_;
    case 1155: return dbms_;
    case 1227: return odbc_;
    case 1156: return server_;
    case 1157: return database_;
    case 1240: return security_[0];
    case 1241: return security_[1];
    case 1158: return user_;
    case 1159: return password_;
    case 1242: return userLabel_;
    case 1243: return passwordLabel_;
    case 1162: return owner_;
    case 1050: return mask_;
    case 1244: return maskLabel_;
    case 1245: return maskNote_;
    case 1271: return enforce_;
    case 1272: return nullStamps_;
    case 1282: return ignoreOutOfRange_;
    default: return nullptr;
  }
}

CDBSExtcfg::CDBSExtcfg(QWidget* parent) : CMyPage(parent) {
  QLabel* codeLabel = Label("code mapping", this);
  codeMap_ = new QComboBox(this);
  codeMap_->addItems({QStringLiteral("un-mapping unicode"), QStringLiteral("mapping unicode"),
                      QStringLiteral("mapping unicode(big5)"), QStringLiteral("mapping big5")});
  gather_ = new QCheckBox(QStringLiteral("gather client data"), this);
  QLabel* idLabel = Label("client id", this);
  clientId_ = new QSpinBox(this);
  // The spin box never holds a negative id, so Show clamps negative stored ids to 0.
  clientId_->setRange(0, INT_MAX);
  QLabel* nameLabel = Label("gahter name", this);
  gatherName_ = Edit(this, 63);
  auto* grid = new QGridLayout;
  grid->addWidget(codeLabel, 0, 0);
  grid->addWidget(codeMap_, 0, 1);
  grid->addWidget(gather_, 1, 0, 1, 2);
  grid->addWidget(idLabel, 2, 0);
  grid->addWidget(clientId_, 2, 1);
  grid->addWidget(nameLabel, 3, 0);
  grid->addWidget(gatherName_, 3, 1);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch();
  SetDialogControls(this, {codeLabel, codeMap_, gather_, idLabel, clientId_, nameLabel, gatherName_});
  SetLangText();
  Show();
}

void CDBSExtcfg::SetLangText() { ApplyDialog(this, kExtcfgSection); }

void CDBSExtcfg::LoadAccount(const tagAccountDBService& record) {
  form_.FromRecord(record);
  Show();
}

void CDBSExtcfg::Show() {
  // A code mapping outside the four entries shows the first entry.
  codeMap_->setCurrentIndex(form_.codeMap >= 0 && form_.codeMap < codeMap_->count() ? form_.codeMap : 0);
  gather_->setChecked(form_.gather);
  clientId_->setValue(form_.clientId < 0 ? 0 : form_.clientId);
  gatherName_->setText(ShownText(form_.gatherName));
}

// Starts from a default-constructed form rather than form_, so form fields not set from these four
// controls take their defaults. Commits and writes only after the gather name is accepted.
bool CDBSExtcfg::SaveAccount(tagAccountDBService* record) {
  CDBSExtcfgForm f;
  f.codeMap = codeMap_->currentIndex() < 0 ? 0 : codeMap_->currentIndex();
  f.gather = gather_->isChecked();
  f.clientId = clientId_->value();
  if (!TakeGbkField(gatherName_, &f.gatherName, kExtcfgSection)) return false;
  form_ = f;
  form_.ToRecord(record);
  return true;
}

// Maps numeric control ids to the four editable controls; labels have no id here, so other ids
// give nullptr.
QWidget* CDBSExtcfg::Control(int id) const {
  switch (id) {
    case 1287: return codeMap_;
    case 1288: return gather_;
    case 1289: return clientId_;
    case 1290: return gatherName_;
    default: return nullptr;
  }
}
