/*
 * Keeps file-service accounts on top of the shared ServiceAccounts base. Each account is read from
 * and written to its own ini file, with a day counter per account and a day tree and year tree
 * saved under transinfo/flservice/ in the root. Load first rolls the trees to today, then reads
 * the account list under lock_ and returns the names whose home folders were refused. SetUserInfo
 * and CheckLogon make the NUL-terminated, validated record the only thing placed in or copied out
 * of the store. Save writes the changed accounts and then today's tree file.
 */
#include "fl_account_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qvfile/folder_overlap.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/day_trees.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvrecords/terminate_rules.h"
#include "qvtimer/clock.h"

namespace {

constexpr const char* kStats = "transinfo/flservice/";

// Records from clients may fill a field to the end with no NUL. Each text field and rule set is
// terminated in place before any name check or copy reads it.
void TerminateAccount(tagAccountFLService* a) {
  qvm::TerminateField(a->name);
  qvm::TerminateField(a->username);
  qvm::TerminateField(a->password);
  qvm::TerminateField(a->memo);
  QVRTerminateMapping(a->homepath);
  QVRTerminateRules(a->ipaccess);
  qvm::TerminateField(a->louser);
  qvm::TerminateField(a->lopasswd);
}

}  // namespace

bool CFLAccountStore::NameAllowed(const tagAccountFLService& a) { return qvacc::ListableName(a.name); }

// A home folder is refused when it overlaps the store's root_ (the install folder) in either
// direction.
bool CFLAccountStore::HomeAllowed(const tagAccountFLService& a) const {
  return !QVFFolderOverlaps(qvm::GetField(a.homepath.path), root_);
}

CFLAccountStore::CFLAccountStore(std::string root, uint32_t maxAccounts, IQVOnline* online)
    : ServiceAccounts(std::move(root), maxAccounts, online) {}

void CFLAccountStore::LoadAccountFile(FLAccountNode* node) {
  tagAccountFLService& a = node->account;
  IQVIniCtrl ini("%s", AccountFile(a.name).c_str());
  uint8_t type = 0;
  // Defaults "0|0|1" give an enabled account of type 0 with one session when the key is missing.
  // The lopasswd kind read at 660 is discarded, and WriteAccountFile always writes that password
  // with kind 0.
  ini.GetInfo("account", "property", "0|0|1", "B|B|L", &a.disabled, &type, &a.maxonline);
  a.type = type;
  ini.GetInfo("account", "access", "99991231|0|0", "L|L|L", &a.expiry, &a.modified, &a.lastLogon);
  char text[64];
  ini.GetPasswd("account", "password", text, &a.passwordKind);
  qvm::SetField(a.password, text);
  ini.GetString("account", "username", "", a.username, sizeof a.username);
  ini.GetString("account", "memo", "", a.memo, sizeof a.memo);
  ini.LoadMapedPath("homepath", &a.homepath, 1);
  ini.GetString("homepath", "louser", "", a.louser, sizeof a.louser);
  uint8_t flag = 0;
  ini.GetPasswd("homepath", "lopasswd", text, &flag);
  qvm::SetField(a.lopasswd, text);
  ini.LoadIPAccess("ipaccess", a.ipaccess, 64);
  ini.LoadSpeed("netspeed", a.netspeed, 64);
  a.cardPolicy = static_cast<uint8_t>(ini.GetInt("networkcard", "policy", 1));
  ini.LoadNetcard("networkcard", a.netcard, 64);
  ini.LoadTransInfo("transinfo", node->days);
  // A file edited by hand, or folders moved since: the account stays listed
  // for the operator to mend, but no client logs on to it.
  if (!HomeAllowed(a)) {
    // The account stays loaded but disabled, and its name is collected for Load's return value.
    a.disabled = 1;
    refusedHomes_.emplace_back(a.name);
  }
}

bool CFLAccountStore::WriteAccountFile(const FLAccountNode& node) {
  const tagAccountFLService& a = node.account;
  IQVIniCtrl ini("%s", AccountFile(a.name).c_str());
  // The file is cleared first so that keys from an earlier save, such as rules since removed, do
  // not survive. The call succeeds only when the ini Save returns 1.
  qvacc::ClearIni(ini);
  ini.SetInfo("account", "property", "%d|%d|%d", a.disabled, static_cast<int>(a.type), static_cast<int>(a.maxonline));
  ini.SetInfo("account", "access", "%d|%d|%d", static_cast<int>(a.expiry), static_cast<int>(a.modified),
              static_cast<int>(a.lastLogon));
  ini.SetPasswd("account", "password", qvm::GetField(a.password).c_str(), a.passwordKind);
  ini.SetString("account", "username", qvm::GetField(a.username).c_str());
  ini.SetString("account", "memo", qvm::GetField(a.memo).c_str());
  ini.SaveMapedPath("homepath", &a.homepath, 1);
  ini.SetString("homepath", "louser", qvm::GetField(a.louser).c_str());
  ini.SetPasswd("homepath", "lopasswd", qvm::GetField(a.lopasswd).c_str(), 0);
  ini.SaveIPAccess("ipaccess", a.ipaccess, 64);
  ini.SaveSpeed("netspeed", a.netspeed, 64);
  ini.SetInfo("networkcard", "policy", "%d", a.cardPolicy);
  ini.SaveNetcard("networkcard", a.netcard, 64);
  ini.SaveTransInfo("transinfo", node.days);
  return ini.Save() == 1;
}

std::vector<std::string> CFLAccountStore::Load() {
  // ReloadTrees runs before lock_ is taken. refusedHomes_ is cleared, then filled by
  // LoadAccountFile during LoadLocked, and moved out to the caller.
  ReloadTrees();
  std::lock_guard<std::mutex> hold(lock_);
  refusedHomes_.clear();
  IQVIniCtrl list("%s%s", root_.c_str(), kListFile);
  LoadLocked(list);
  RemoveTempFilesLocked();
  return std::move(refusedHomes_);
}

int CFLAccountStore::Save() {
  std::lock_guard<std::mutex> hold(lock_);
  bool ok = SaveLocked([](IQVIniCtrl&) {});
  QVFCreateDirectory((root_ + kStats).c_str());
  // With root "/srv/" and treeDate_ 20261214, the tree goes to
  // "/srv/transinfo/flservice/20261214.log". The result reflects only the account save, not this
  // write.
  today_.Save("%s%s%08d.log", root_.c_str(), kStats, static_cast<int>(treeDate_.load()));
  return ok ? 1 : 0;
}

void CFLAccountStore::ReloadTrees() {
  const std::string folder = root_ + kStats;
  const unsigned long today = static_cast<unsigned long>(YYYYMMDD.load());
  // The day that ends keeps its counts under its own date.
  if (treeDate_.load() != 0) {
    QVFCreateDirectory(folder.c_str());
    today_.Save("%s%08d.log", folder.c_str(), static_cast<int>(treeDate_.load()));
  }
  treeDate_ = static_cast<uint32_t>(today);
  // Loads today's tree and the year tree from the day files in the folder.
  QVPLoadDayTrees(folder, today, &today_, &year_, QVPDayFileEntries::kFilesOnlyDropEmpty);
}

uint32_t CFLAccountStore::GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count) {
  return UserList(rows, shortRows, count, [](tagUserList& r, const tagAccountFLService& a) { r.type = a.type; });
}

uint32_t CFLAccountStore::GetAccountInfo(uint32_t id, tagAccountFLService* out, uint32_t& version) {
  // Copies the record only when version differs from the store's. CopyIfChanged updates version
  // and the result.
  return CopyIfChanged(id, version, [&](const tagAccountFLService& a) { *out = a; });
}

uint32_t CFLAccountStore::SetUserInfo(uint32_t id, tagAccountFLService* account) {
  // Termination, the modified stamp and validation happen before lock_ is taken, and the new node
  // is built outside the lock too, so a denied record never touches the store.
  TerminateAccount(account);
  account->modified = TMTick.load();
  if (!qvacc::ListableName(account->name) || !HomeAllowed(*account)) return QV_ERR_DENIED;
  auto fresh = std::make_unique<FLAccountNode>();
  fresh->account = *account;
  std::lock_guard<std::mutex> hold(lock_);
  const tagAccountFLService* stored = nullptr;
  uint32_t result = PlaceLocked(id, std::move(fresh), [](tagAccountFLService&, const tagAccountFLService&) {}, &stored);
  // The caller's record shows the id and the kept fields, as stored.
  if (result == QV_SUCCESS) *account = *stored;
  return result;
}

uint32_t CFLAccountStore::CheckLogon(const tagReqSafeLogin& block, const uint8_t address[4], uint32_t& id,
                                     uint64_t& onlineId, uint32_t& version, tagAccountFLService* copy) {
  // version stays 0 when the logon is refused. It is set to the store's version, and copy filled
  // if given, only on the admitting path.
  version = 0;
  return Logon(
      block, address, id, onlineId,
      [&](const tagAccountFLService& a, uint64_t* entry) {
        // Admission is left to the online table: the account's 64 IP rules and its maxonline
        // decide, with "/" as the path and entry receiving the online id.
        return static_cast<uint32_t>(online_->CheckAndLogon(a.name, address, a.ipaccess, 64, a.maxonline, "/", entry));
      },
      [&](const tagAccountFLService& a) {
        version = version_;
        if (copy) *copy = a;
      });
}

bool CFLAccountStore::HomeOf(uint32_t id, tagMapedPath* home) {
  // Copies the home mapping under lock_. The result is false, with home untouched, for an unknown
  // id.
  std::lock_guard<std::mutex> hold(lock_);
  FLAccountNode* n = FindById(id);
  if (!n) return false;
  *home = n->account.homepath;
  return true;
}

void CFLAccountStore::ReportTransInfo(uint32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  std::lock_guard<std::mutex> hold(lock_);
  FLAccountNode* n = FindById(id);
  if (!n) return;
  // The sums are taken in 64 bits so that, for example, a = 0xFFFFFFFF and b = 1 do not wrap to 0
  // and skip a real count. The node is marked dirty even when all four are zero.
  if (uint64_t{a} + b) QVPSetTransNum(n->days, a, b);
  if (uint64_t{c} + d) QVPSetTransInfo(n->days, c, d);
  n->dirty = true;
}

void CFLAccountStore::UpdateInfo(uint32_t id, const char* path) {
  // Both trees are updated without lock_, unlike the calls that touch accounts.
  today_.UpdateInfo(id, path, 0, 1, 1);
  year_.UpdateInfo(id, path, 0, 1, 1);
}
