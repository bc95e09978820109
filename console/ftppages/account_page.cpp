/*
 * A Qt page edits the general fields of an account: name, user, password and its kind, end date,
 * online limit, groups, memo and disabled flag. It serves system accounts, FTP users and groups,
 * and two other service user records. Each Load* method fills form_ from a record and calls Show,
 * which copies form_ into the widgets and hides the controls that form_ lists as hidden.
 * TakeControls copies the widgets back into form_ all-or-nothing, and SaveData then validates and
 * runs the form's OnOK. Each Store* method retakes the widgets and writes form_ into the given
 * record.
 */
#include "ftppages/account_page.h"

#include <QGridLayout>
#include <QSignalBlocker>
#include <QGroupBox>
#include <QVBoxLayout>

#include "condialogs/password_dialogs.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/gbk_edit.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/pickers.h"
#include "conwidgets/res_icons.h"
#include "ftpforms/ftp_names.h"
#include "ftppages/ftp_dir_pages.h"
#include "qvftpsrv/ftp_records.h"
#include "qvrecords/daemon_records.h"

namespace {
// Indexed by password kind. Show adds only the first form_.PasswordKindCount() texts, so that
// count must not exceed four.
const char* const kKindTexts[4] = {"password stored as secret code", "password stored as MD5 hash",
                                   "disable password checking", "accept e-mail address"};

// A flat button showing the resource icon with the given id.
CFlatButton* IconButton(QWidget* parent, int icon) {
  auto* b = new CFlatButton(parent);
  b->setIcon(LoadResIcon(icon));
  return b;
}
}  // namespace

CPGAccount::CPGAccount(CConsoleConfig& config, QWidget* parent) : CMyPage(parent), config_(config) {
  nameLabel_ = new QLabel(QStringLiteral("account:"), this);
  name_ = new QLineEdit(this);
  // 63 characters leaves room for the terminator in the 64-byte fields asserted below.
  name_->setMaxLength(63);
  userLabel_ = new QLabel(QStringLiteral("user name:"), this);
  user_ = new QLineEdit(this);
  user_->setMaxLength(63);
  createdLabel_ = new QLabel(QStringLiteral("create time:"), this);
  created_ = new QLabel(this);
  kindLabel_ = new QLabel(QStringLiteral("password type:"), this);
  kind_ = new QComboBox(this);
  passwordLabel_ = new QLabel(QStringLiteral("password:"), this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(63);
  random_ = IconButton(this, 189);
  expiryLabel_ = new QLabel(QStringLiteral("end date:"), this);
  expiry_ = new QDateEdit(this);
  expiry_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  expiry_->setCalendarPopup(true);
  expiry_->setDateTime(QDateTime::currentDateTime());
  maxLabel_ = new QLabel(QStringLiteral("max online:"), this);
  max_ = new QSpinBox(this);
  max_->setRange(0, 0x7FFFFFFF);  // the spin refuses a step below 0
  groupsLabel_ = new QLabel(QStringLiteral("In groups:"), this);
  groups_ = new QLineEdit(this);
  chooser_ = IconButton(this, 187);
  auto* script = new QGroupBox(QStringLiteral("account script"), this);
  memo_ = new QPlainTextEdit(script);
  (new QVBoxLayout(script))->addWidget(memo_);
  // The name, user and password fields hold 64 bytes in every record.
  static_assert(sizeof tagSysAccount::name == 64 && sizeof tagSysAccount::user == 64 &&
                sizeof tagSysAccount::password == 64 && sizeof tagAccountFTPGroup::groupname == 64);
  disabled_ = new QCheckBox(QStringLiteral("Account Disabled"), this);

  auto* grid = new QGridLayout(this);
  int r = 0;
  // Puts a label, a field and an optional extra button on one grid row, then moves to the next
  // row.
  auto row = [&](QWidget* label, QWidget* field, QWidget* extra = nullptr) {
    grid->addWidget(label, r, 0);
    grid->addWidget(field, r, 1);
    if (extra) grid->addWidget(extra, r, 2);
    ++r;
  };
  row(nameLabel_, name_);
  row(userLabel_, user_);
  row(createdLabel_, created_);
  row(kindLabel_, kind_);
  row(passwordLabel_, password_, random_);
  row(expiryLabel_, expiry_);
  row(maxLabel_, max_);
  row(groupsLabel_, groups_, chooser_);
  // The script box and the disabled check span all three columns.
  grid->addWidget(script, r++, 0, 1, 3);
  grid->addWidget(disabled_, r++, 0, 1, 3);
  grid->setColumnStretch(1, 1);

  connect(kind_, &QComboBox::currentIndexChanged, this, [this] { OnKindChanged(); });
  connect(random_, &QToolButton::clicked, this, [this] { OnRandomPassword(); });
  connect(chooser_, &QToolButton::clicked, this, [this] { OnGroups(); });
  SetEmphasisControls({nameLabel_});
}

// Maps a control id to its widget, or to null for an unknown id. kAccountMax and kAccountMaxSpin
// both give the spin box.
QWidget* CPGAccount::Control(int id) const {
  switch (id) {
    case kAccountNameLabel: return nameLabel_;
    case kAccountName: return name_;
    case kAccountUser: return user_;
    case kAccountCreated: return created_;
    case kAccountKindLabel: return kindLabel_;
    case kAccountKind: return kind_;
    case kAccountPasswordLabel: return passwordLabel_;
    case kAccountPassword: return password_;
    case kAccountRandom: return random_;
    case kAccountExpiryLabel: return expiryLabel_;
    case kAccountExpiry: return expiry_;
    case kAccountMaxLabel: return maxLabel_;
    case kAccountMax:
    case kAccountMaxSpin: return max_;
    case kAccountGroupsLabel: return groupsLabel_;
    case kAccountGroups: return groups_;
    case kAccountGroupChooser: return chooser_;
    case kAccountMemo: return memo_;
    case kAccountDisabled: return disabled_;
    default: return nullptr;
  }
}

void CPGAccount::SetLangText() {
  // Texts come from the "config_account" section. The script group box is passed as memo_'s
  // parent.
  ApplyDialog(this,
              {{nameLabel_}, {name_}, {userLabel_}, {user_}, {createdLabel_}, {created_}, {kindLabel_}, {kind_},
               {passwordLabel_}, {password_}, {random_}, {expiryLabel_}, {expiry_}, {maxLabel_}, {max_},
               {groupsLabel_}, {groups_}, {chooser_}, {memo_->parentWidget()}, {memo_}, {disabled_}},
              "config_account", 0, "dlgitem");
}

void CPGAccount::Show() {
  name_->setText(ShownText(form_.name));
  user_->setText(ShownText(form_.userName));
  created_->setText(QString::fromStdString(form_.created));
  {
    // Refilling the list must not pass through other kinds.
    const QSignalBlocker quiet(kind_);
    // clear() drops the index to -1 and the first addItem raises it to 0. Unblocked, each step
    // would run OnKindChanged and overwrite form_.passwordKind with 0 before setCurrentIndex reads
    // it.
    kind_->clear();
    for (int k = 0; k < form_.PasswordKindCount(); ++k) kind_->addItem(QString::fromLatin1(kKindTexts[k]));
    kind_->setCurrentIndex(form_.passwordKind);
  }
  password_->setText(ShownText(form_.password));
  expiry_->setDate(QDate(form_.expiry.year, form_.expiry.month, form_.expiry.day));
  max_->setValue(static_cast<int>(form_.maxOnline));
  groups_->setText(ShownText(form_.groups));
  memo_->setPlainText(ShownText(form_.memo));
  disabled_->setChecked(form_.disabled);
  // Every optional control is shown first, so controls hidden for an earlier account kind return
  // for this one.
  for (int id : {kAccountKindLabel, kAccountKind, kAccountPasswordLabel, kAccountPassword, kAccountRandom,
                 kAccountExpiryLabel, kAccountExpiry, kAccountMaxLabel, kAccountMax, kAccountGroupsLabel,
                 kAccountGroups, kAccountGroupChooser})
    Control(id)->setVisible(true);
  for (int id : form_.HiddenControls()) Control(id)->setVisible(false);
  SetLangText();
  // Enables or disables the password controls for the kind just shown.
  OnKindChanged();
}

void CPGAccount::OnKindChanged() {
  // An empty combo reports -1, which is taken as kind 0.
  form_.passwordKind = kind_->currentIndex() < 0 ? 0 : kind_->currentIndex();
  EnableControls(form_.PasswordEnabled(), {passwordLabel_, password_, random_});
}

void CPGAccount::LoadSysAccount(tagSysAccount& r) {
  form_.LoadSysAccount(r, ConsoleToday());
  Show();
}
void CPGAccount::LoadFtpUser(tagAccountFTPUser& r) {
  form_.LoadFtpUser(r, ConsoleToday());
  Show();
}
void CPGAccount::LoadFtpGroup(const tagAccountFTPGroup& r) {
  form_.LoadFtpGroup(r);
  Show();
}
void CPGAccount::LoadFlsUser(tagAccountFLService& r) {
  form_.LoadFlsUser(r, ConsoleToday());
  Show();
}
void CPGAccount::LoadDbsUser(tagAccountDBService& r) {
  form_.LoadDbsUser(r, ConsoleToday());
  Show();
}

// On false, form_ still holds its earlier values, because fields are taken into locals before any
// is assigned.
bool CPGAccount::TakeControls() {
  static constexpr const char* kSection = "config_account";
  // Taken whole or not at all: a refused field leaves the form as it was.
  std::string name, user, password, groups, memo;
  if (!TakeGbkField(name_, &name, kSection) || !TakeGbkField(user_, &user, kSection) ||
      !TakeGbkField(password_, &password, kSection) || !TakeGbkOrRefuse(groups_, &groups, kSection) ||
      !TakeGbkOrRefuse(memo_, &memo, kSection))
    return false;
  // The plain text edit has no length of its own; a system account keeps a shorter memo.
  const size_t memoBytes =
      (form_.mode == kAccountSystem ? sizeof tagSysAccount::memo : sizeof tagAccountFTPUser::memo) - 1;
  if (memo.size() > memoBytes) return RefuseTooLong(memo_, kSection);
  // Each comma-separated group name must fit one ingroup slot, less its terminator.
  for (const std::string& group : SplitGroupsText(groups))
    if (group.size() > sizeof tagAccountFTPUser::ingroup[0] - 1) return RefuseTooLong(groups_, kSection);
  form_.name = std::move(name);
  form_.userName = std::move(user);
  form_.password = std::move(password);
  form_.groups = std::move(groups);
  form_.memo = std::move(memo);
  form_.passwordKind = kind_->currentIndex() < 0 ? 0 : kind_->currentIndex();
  const QDate d = expiry_->date();
  form_.expiry = {d.year(), d.month(), d.day()};
  form_.maxOnline = static_cast<uint32_t>(max_->value());
  form_.disabled = disabled_->isChecked();
  return true;
}

int CPGAccount::SaveData() {
  // Returns 0 when the page refuses to save and 1 when it accepts.
  if (!TakeControls()) return 0;
  // A Validate result of kAccountGroups is answered by focusing the groups field and showing the
  // over-maximum box for kAccountMaxGroups.
  if (form_.Validate() == kAccountGroups) {
    groups_->setFocus();
    ShowOverMaxBox(kAccountMaxGroups);
    return 0;
  }
  // OnOK can replace the password with the text to store, such as its MD5 digest for kind 1, so
  // the field is refilled to show it.
  form_.OnOK();
  password_->setText(ShownText(form_.password));
  return 1;
}

void CPGAccount::StoreSysAccount(tagSysAccount* r) {
  // The result of TakeControls is not used. A refused field leaves form_'s earlier values, and
  // those are what gets stored.
  TakeControls();
  form_.StoreSysAccount(r);
}
void CPGAccount::StoreFtpUser(tagAccountFTPUser* r) {
  TakeControls();
  form_.StoreFtpUser(r);
}
void CPGAccount::StoreFtpGroup(tagAccountFTPGroup* r) {
  TakeControls();
  form_.StoreFtpGroup(r);
}
void CPGAccount::StoreFlsUser(tagAccountFLService* r) {
  TakeControls();
  form_.StoreFlsUser(r);
}
void CPGAccount::StoreDbsUser(tagAccountDBService* r) {
  TakeControls();
  form_.StoreDbsUser(r);
}

void CPGAccount::OnGroups() {
  std::string text;
  // Text that cannot be taken as GBK keeps the chooser from opening.
  if (!TakeGbk(groups_, &text)) return;
  // The dialog works over the page's connection for the domain in domainId_, starting from the
  // current groups text.
  CDlgFtpGroup dlg(Connection(), domainId_, text, this);
  if (dlg.exec() == QDialog::Accepted) groups_->setText(ShownText(dlg.text));
}

void CPGAccount::OnRandomPassword() {
  QString generated;
  // The field changes only when the dialog reports success.
  if (AskRandomPassword(this, config_, &generated)) password_->setText(generated);
}
