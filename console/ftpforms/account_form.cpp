/*
 * Moves five kinds of account record to and from the account general page's form. Each Load call
 * sets mode first and then copies the shared fields through LoadCommon, or copies them directly
 * for FTP groups. That mode then decides which controls HiddenControls hides, how many kinds
 * PasswordKindCount offers and whether Validate checks the groups text. OnOK rewrites a kind-1
 * password in the form as its MD5 digest. The Store calls copy the fields back as GBK text, and
 * only StoreFtpUser can refuse, through Validate.
 */
#include "ftpforms/account_form.h"

#include <cstddef>
#include <cstring>

#include "ftpforms/ftp_names.h"
#include "qvdbsrv/db_records.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvplus/digest.h"
#include "qvrecords/daemon_records.h"
#include "qvtimer/dates.h"

// The places of the page's fields in each record.
static_assert(offsetof(tagSysAccount, name) == 16 && offsetof(tagSysAccount, user) == 144 &&
              offsetof(tagSysAccount, password) == 80 && offsetof(tagSysAccount, passwordMode) == 337 &&
              offsetof(tagSysAccount, expiry) == 12 && offsetof(tagSysAccount, disabled) == 336 &&
              offsetof(tagSysAccount, memo) == 208 && offsetof(tagSysAccount, modified) == 8);
// Like the system account check, these pin the field offsets that the loads and stores depend on,
// so a layout change stops the build.
static_assert(offsetof(tagAccountFTPUser, name) == 12 && offsetof(tagAccountFTPUser, username) == 76 &&
              offsetof(tagAccountFTPUser, password) == 140 && offsetof(tagAccountFTPUser, passwordKind) == 409 &&
              offsetof(tagAccountFTPUser, expiry) == 404 && offsetof(tagAccountFTPUser, disabled) == 408 &&
              offsetof(tagAccountFTPUser, maxonline) == 52394 && offsetof(tagAccountFTPUser, memo) == 204 &&
              offsetof(tagAccountFTPUser, ingroup) == 51370 && offsetof(tagAccountFTPUser, modified) == 4);
static_assert(offsetof(tagAccountFTPGroup, name) == 9 && offsetof(tagAccountFTPGroup, groupname) == 73 &&
              offsetof(tagAccountFTPGroup, disabled) == 8 && offsetof(tagAccountFTPGroup, maxonline) == 50577 &&
              offsetof(tagAccountFTPGroup, memo) == 137 && offsetof(tagAccountFTPGroup, modified) == 4);
static_assert(offsetof(tagAccountFLService, name) == 16 && offsetof(tagAccountFLService, username) == 80 &&
              offsetof(tagAccountFLService, password) == 144 && offsetof(tagAccountFLService, passwordKind) == 409 &&
              offsetof(tagAccountFLService, expiry) == 12 && offsetof(tagAccountFLService, disabled) == 408 &&
              offsetof(tagAccountFLService, maxonline) == 415 && offsetof(tagAccountFLService, memo) == 208 &&
              offsetof(tagAccountFLService, modified) == 4);
static_assert(offsetof(tagAccountDBService, name) == 16 && offsetof(tagAccountDBService, username) == 80 &&
              offsetof(tagAccountDBService, password) == 144 && offsetof(tagAccountDBService, passwordKind) == 410 &&
              offsetof(tagAccountDBService, expiry) == 12 && offsetof(tagAccountDBService, disabled) == 408 &&
              offsetof(tagAccountDBService, maxonline) == 413 && offsetof(tagAccountDBService, memo) == 208 &&
              offsetof(tagAccountDBService, modified) == 4);

namespace {

// Writes back into the record: an expiry under 2001000 becomes today plus 10000, which in YYYYMMDD
// is the same day a year later (20240315 gives 20250315). Loading therefore changes the record
// before any store.
template <class R>
uint32_t LoadExpiry(R& r, uint32_t today) {
  if (r.expiry < 2001000) r.expiry = today + 10000;
  return r.expiry;
}

// Loads the fields every mode with a password shares.
template <class R>
void LoadCommon(CPGAccountForm& f, R& r, char (&user)[64], uint8_t kind, uint32_t today) {
  f.disabled = r.disabled != 0;
  f.expiry = DateToPicker(LoadExpiry(r, today));
  f.name = FieldText(r.name);
  f.password = FieldText(r.password);
  f.memo = FieldText(r.memo);
  f.userName = FieldText(user);
  f.created = ListTimeText(r.modified);
  // A stored kind outside the mode's list, such as 3 for an FTP user whose list has three entries,
  // falls back to kind 0. That is why every Load sets mode before calling LoadCommon.
  f.passwordKind = kind < f.PasswordKindCount() ? kind : 0;
}

// Mirror of LoadCommon. The user field and the kind field are passed separately because the
// records name them differently: user or username, passwordMode or passwordKind.
template <class R>
void StoreCommon(const CPGAccountForm& f, R* r, char (&user)[64], uint8_t* kind) {
  r->disabled = f.disabled ? 1 : 0;
  r->expiry = PickerToDate(f.expiry);
  SetGbkText(r->name, f.name);
  SetGbkText(r->password, f.password);
  SetGbkText(r->memo, f.memo);
  SetGbkText(user, f.userName);
  *kind = static_cast<uint8_t>(f.passwordKind);
}

// Lower-case digits are refused, so OnOK hashes a lower-case digest again.
bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Turns the current packed time into the YYYYMMDD date that the loads take as today.
uint32_t ConsoleToday() { return static_cast<uint32_t>(QVTGetDateFromTick(CurrentPackedTime())); }

bool IsPasswordDigest(const std::string& text) {
  // Anything that is not exactly 32 characters counts as clear text, including the empty password.
  if (text.size() != 32) return false;
  for (char c : text)
    if (!IsUpperHex(c)) return false;
  return true;
}

void CPGAccountForm::LoadSysAccount(tagSysAccount& r, uint32_t today) {
  mode = kAccountSystem;
  // The system record's passwordMode goes through the same clamp, against the two kinds the system
  // mode offers.
  LoadCommon(*this, r, r.user, r.passwordMode, today);
}

void CPGAccountForm::LoadFtpUser(tagAccountFTPUser& r, uint32_t today) {
  mode = kAccountFtpUser;
  LoadCommon(*this, r, r.username, r.passwordKind, today);
  maxOnline = r.maxonline;
  std::vector<std::string> names;
  // The list ends at the first empty slot; later slots are not read. The names are joined with
  // commas into the groups field.
  for (const auto& g : r.ingroup) {
    if (!g[0]) break;
    names.push_back(FieldText(g));
  }
  groups = JoinGroupsText(names);
}

// Groups have no password, kind or expiry, so LoadCommon is not used and the record stays
// read-only. The form's password, kind and expiry fields keep whatever they held.
void CPGAccountForm::LoadFtpGroup(const tagAccountFTPGroup& r) {
  mode = kAccountFtpGroup;
  disabled = r.disabled != 0;
  name = FieldText(r.name);
  memo = FieldText(r.memo);
  userName = FieldText(r.groupname);
  created = ListTimeText(r.modified);
  maxOnline = r.maxonline;
}

void CPGAccountForm::LoadFlsUser(tagAccountFLService& r, uint32_t today) {
  mode = kAccountService;
  LoadCommon(*this, r, r.username, r.passwordKind, today);
  maxOnline = r.maxonline;
}

void CPGAccountForm::LoadDbsUser(tagAccountDBService& r, uint32_t today) {
  // File-service and database-service accounts share one mode, so the page shows the same controls
  // for both.
  mode = kAccountService;
  LoadCommon(*this, r, r.username, r.passwordKind, today);
  maxOnline = r.maxonline;
}

int CPGAccountForm::StoreSysAccount(tagSysAccount* r) const {
  // No Validate call here: the groups rule applies only in FTP-user mode.
  StoreCommon(*this, r, r->user, &r->passwordMode);
  return kAccountOk;
}

int CPGAccountForm::StoreFtpUser(tagAccountFTPUser* r) const {
  // Validate runs before anything is written, so a refusal leaves the record as it was.
  const int refused = Validate();
  if (refused != kAccountOk) return refused;
  StoreCommon(*this, r, r->username, &r->passwordKind);
  r->maxonline = maxOnline;
  // The whole array is cleared first so that names from a longer earlier list do not remain.
  // Validate has already capped the count at kAccountMaxGroups.
  std::memset(r->ingroup, 0, sizeof r->ingroup);
  const std::vector<std::string> names = SplitGroupsText(groups);
  for (size_t i = 0; i < names.size(); ++i) SetGbkText(r->ingroup[i], names[i]);
  return kAccountOk;
}

int CPGAccountForm::StoreFtpGroup(tagAccountFTPGroup* r) const {
  // Only group fields are written; the password, kind and expiry the form holds are ignored.
  r->disabled = disabled ? 1 : 0;
  SetGbkText(r->name, name);
  SetGbkText(r->memo, memo);
  SetGbkText(r->groupname, userName);
  r->maxonline = maxOnline;
  return kAccountOk;
}

int CPGAccountForm::StoreFlsUser(tagAccountFLService* r) const {
  StoreCommon(*this, r, r->username, &r->passwordKind);
  r->maxonline = maxOnline;
  return kAccountOk;
}

int CPGAccountForm::StoreDbsUser(tagAccountDBService* r) const {
  StoreCommon(*this, r, r->username, &r->passwordKind);
  r->maxonline = maxOnline;
  return kAccountOk;
}

std::vector<int> CPGAccountForm::HiddenControls() const {
  // FTP-user mode falls to the default case and hides nothing. Services hide only the group
  // controls, and system users also hide the max-online controls.
  const std::vector<int> groupControls = {kAccountGroupsLabel, kAccountGroups, kAccountGroupChooser};
  switch (mode) {
    case kAccountFtpGroup:
      return {kAccountPasswordLabel, kAccountPassword, kAccountKindLabel, kAccountKind, kAccountExpiryLabel,
              kAccountExpiry,        kAccountRandom,   kAccountGroupsLabel, kAccountGroups, kAccountGroupChooser};
    case kAccountSystem:
      return {kAccountMaxLabel, kAccountMax, kAccountMaxSpin, kAccountGroupsLabel, kAccountGroups, kAccountGroupChooser};
    case kAccountService:
      return groupControls;
    default:
      return {};
  }
}

int CPGAccountForm::PasswordKindCount() const {
  switch (mode) {
    // The daemon keeps a console password in clear or as a digest only.
    case kAccountSystem:
      return 2;
    // The FTP server reads kind 3 as a clear password: the list does not offer it.
    case kAccountFtpUser:
      return 3;
    case kAccountFtpGroup:
      return 0;
    default:
      return 4;
  }
}

void CPGAccountForm::StepMaxOnline(int direction) {
  // A step up at UINT32_MAX is ignored too, so the counter never wraps at either end.
  if (direction > 0 && maxOnline < UINT32_MAX) ++maxOnline;
  else if (direction < 0 && maxOnline > 0) --maxOnline;
}

int CPGAccountForm::Validate() const {
  // SplitGroupsText drops empty parts, so "a,,b" counts as two names. Seventeen names return
  // kAccountGroups.
  if (mode == kAccountFtpUser && SplitGroupsText(groups).size() > kAccountMaxGroups) return kAccountGroups;
  return kAccountOk;
}

void CPGAccountForm::OnOK() {
  // Nothing changes for groups, for kinds other than 1, or when the password already looks like a
  // digest. Pressing OK twice therefore never hashes the hash.
  if (mode == kAccountFtpGroup || passwordKind != 1 || IsPasswordDigest(password)) return;
  // Room for 32 characters plus the terminating null.
  char digest[33];
  QVPMakeMd5(digest, sizeof digest, password.data(), password.size());
  password = digest;
}
