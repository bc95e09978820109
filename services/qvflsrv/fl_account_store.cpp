#include "fl_account_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "qvfile/paths.h"
#include "qvfile/safe_name.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/command_string.h"
#include "qvmemory/fields.h"
#include "qvplus/digest.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvplus/rule_checks.h"
#include "qvtimer/clock.h"
#include "qvtimer/dates.h"

namespace {

constexpr const char* kList = "config/flservice.ini";
constexpr const char* kFolder = "config/flservice/";
constexpr const char* kStats = "transinfo/flservice/";

// A name ends up in a file name and in "name|id" list keys.
bool UsableName(const char (&name)[64]) {
  return QVFIsSafeName(name, sizeof name) && !std::strchr(name, '|');
}

void TerminateAccount(tagAccountFLService* a) {
  qvm::TerminateField(a->name);
  qvm::TerminateField(a->username);
  qvm::TerminateField(a->password);
  qvm::TerminateField(a->memo);
  qvm::TerminateField(a->homepath.name);
  qvm::TerminateField(a->homepath.path);
  qvm::TerminateField(a->louser);
  qvm::TerminateField(a->lopasswd);
}

// Removes every key, so that the file is written from empty in our order.
void ClearIni(IQVIniCtrl& ini) {
  for (const auto& section : ini.Sections())
    for (const auto& key : ini.Keys(section.c_str())) ini.Remove(section.c_str(), key.c_str());
}

}  // namespace

std::string FLNameKey(const char* name) {
  char key[64];
  qvm::SetField(key, name);
  QMVMakeUpper(key);
  return key;
}

CFLAccountStore::CFLAccountStore(std::string root, uint32_t maxAccounts, IQVOnline* online)
    : root_(std::move(root)), maxAccounts_(maxAccounts), online_(online) {}

std::string CFLAccountStore::AccountFile(const char* name) const { return root_ + kFolder + name + ".ini"; }

uint32_t CFLAccountStore::Version() const {
  std::lock_guard<std::mutex> hold(lock_);
  return version_;
}

uint32_t CFLAccountStore::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<uint32_t>(accounts_.size());
}

FLAccountNode* CFLAccountStore::FindByName(const char* name) {
  auto it = byName_.find(FLNameKey(name));
  return it == byName_.end() ? nullptr : it->second;
}

FLAccountNode* CFLAccountStore::FindById(uint32_t id) {
  for (auto& n : accounts_)
    if (n.account.id == id) return &n;
  return nullptr;
}

void CFLAccountStore::Reindex() {
  byName_.clear();
  for (auto& n : accounts_) byName_.emplace(FLNameKey(n.account.name), &n);
}

void CFLAccountStore::Changed() {
  ++version_;
  QVISetUpdate(1);
}

void CFLAccountStore::LoadAccountFile(FLAccountNode* node) {
  tagAccountFLService& a = node->account;
  IQVIniCtrl ini("%s", AccountFile(a.name).c_str());
  uint8_t type = 0;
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
}

bool CFLAccountStore::WriteAccountFile(const FLAccountNode& node) {
  const tagAccountFLService& a = node.account;
  IQVIniCtrl ini("%s", AccountFile(a.name).c_str());
  ClearIni(ini);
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

void CFLAccountStore::Load() {
  ReloadTrees();
  std::lock_guard<std::mutex> hold(lock_);
  accounts_.clear();
  staleFiles_.clear();
  IQVIniCtrl list("%s%s", root_.c_str(), kList);
  idmax_ = static_cast<uint32_t>(std::max<long>(1, list.GetInt("system", "idmax", 1)));

  char files[4096] = {};
  qvm::SetField(files, (root_ + kFolder).c_str());
  int fileCount = QVIGetUserList(files);
  std::vector<std::string> unnamed;
  for (int i = 0; i < fileCount; ++i) unnamed.emplace_back(files + i * 64, ::strnlen(files + i * 64, 64));

  // Keys in number order; a bad key is skipped, never the end of the list.
  std::vector<std::pair<long, std::string>> keys;
  for (const auto& k : list.Keys("accounts")) {
    if (k.size() <= 7 || strncasecmp(k.c_str(), "account", 7) != 0) continue;
    char* end = nullptr;
    long n = std::strtol(k.c_str() + 7, &end, 10);
    if (*end == 0 && n >= 0) keys.emplace_back(n, k);
  }
  std::sort(keys.begin(), keys.end());

  auto full = [&] { return maxAccounts_ && accounts_.size() >= maxAccounts_; };
  auto add = [&](const char* name, uint32_t id) {
    FLAccountNode node;
    qvm::SetField(node.account.name, name);
    node.account.id = id;
    if (!UsableName(node.account.name) || FindByName(name)) {
      std::fprintf(stderr, "qvflsrv: account entry skipped: %s|%u\n", name, id);
      return;
    }
    LoadAccountFile(&node);
    node.dirty = false;
    accounts_.push_back(node);
    FLAccountNode* stored = &accounts_.back();
    byName_.emplace(FLNameKey(stored->account.name), stored);
    idmax_ = std::max(idmax_, id + 1);
    std::string key = FLNameKey(name);
    unnamed.erase(std::remove_if(unnamed.begin(), unnamed.end(),
                                 [&](const std::string& f) { return FLNameKey(f.c_str()) == key; }),
                  unnamed.end());
  };
  byName_.clear();
  for (const auto& k : keys) {
    if (full()) break;
    char name[64] = {};
    uint32_t id = 0;
    list.GetInfo("accounts", k.second.c_str(), "", "S64|L", name, &id);
    bool idTaken = std::any_of(accounts_.begin(), accounts_.end(), [&](auto& n) { return n.account.id == id; });
    if (!name[0] || id == 0 || idTaken) {
      std::fprintf(stderr, "qvflsrv: bad account key skipped: %s\n", k.second.c_str());
      continue;
    }
    add(name, id);
  }
  // Account files that no key names are taken in with new ids.
  while (!full() && !unnamed.empty()) {
    std::string name = unnamed.front();
    unnamed.erase(unnamed.begin());
    size_t before = accounts_.size();
    add(name.c_str(), idmax_);
    if (accounts_.size() > before) accounts_.back().dirty = true;  // the list must name it now
  }
}

int CFLAccountStore::Save() {
  std::lock_guard<std::mutex> hold(lock_);
  bool ok = QVFCreateDirectory((root_ + kFolder).c_str()) != 0;
  for (auto& n : accounts_)
    if (n.dirty) {
      if (WriteAccountFile(n))
        n.dirty = false;
      else
        ok = false;
    }
  IQVIniCtrl list("%s%s", root_.c_str(), kList);
  list.SetInfo("system", "idmax", "%d", static_cast<int>(idmax_));
  long i = 0;
  for (auto& n : accounts_)
    list.SetInfo("accounts", list.KEY("account%ld", i++), "%s|%d", n.account.name, static_cast<int>(n.account.id));
  list.RemoveOther("accounts", "account", 7, i, 9999);
  bool listOk = list.Save() == 1;
  ok = ok && listOk;
  // Old files go only once the list and the new files are on disk.
  if (ok) {
    for (const auto& stale : staleFiles_) {
      bool inUse = std::any_of(accounts_.begin(), accounts_.end(),
                               [&](auto& n) { return stale == n.account.name; });
      if (!inUse) QVIRemoveConfig("%s", AccountFile(stale.c_str()).c_str());
    }
    staleFiles_.clear();
  }
  QVFCreateDirectory((root_ + kStats).c_str());
  today_.Save("%s%s%08d.log", root_.c_str(), kStats, static_cast<int>(treeDate_.load()));
  return ok ? 1 : 0;
}

void CFLAccountStore::MarkAllChanged() {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& n : accounts_) n.dirty = true;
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
  today_.Emypt();
  today_.LoadInfo(folder.c_str(), today, 1);
  year_.Emypt();
  const long weekAgo = QVTNextDate(static_cast<unsigned>(today), -7);
  qvplat::FolderReader reader;
  std::string native;
  if (!QVFNativePath(folder.c_str(), &native) || !reader.Open(native.c_str())) return;
  std::string entry;
  while (reader.Next(&entry)) {
    if (entry.size() <= 4 || entry.compare(entry.size() - 4, 4, ".log") != 0) continue;
    const std::string path = native + entry;
    qvplat::PathInfo info;
    if (!qvplat::StatPath(path.c_str(), false, &info) || info.kind != qvplat::PathKind::kFile) continue;
    if (info.size == 0) {
      qvplat::RemoveFile(path.c_str());
      continue;
    }
    char* end = nullptr;
    long date = std::strtol(entry.c_str(), &end, 10);
    if (end != entry.c_str() + entry.size() - 4) continue;
    if (date > static_cast<long>(today) - 10000 && date <= static_cast<long>(today))
      year_.LoadInfo(folder.c_str(), static_cast<unsigned long>(date), date > weekAgo ? 1 : 0);
  }
}

uint32_t CFLAccountStore::GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  uint32_t n = 0;
  for (auto& node : accounts_) {
    if (n >= count) break;
    const tagAccountFLService& a = node.account;
    if (rows) {
      tagUserList& r = rows[n];
      r = tagUserList{};
      r.id = a.id;
      r.expiry = a.expiry;
      r.modified = a.modified;
      r.lastLogon = a.lastLogon;
      qvm::SetField(r.account, a.name);
      qvm::SetField(r.user, a.username);
      qvm::SetField(r.memo, a.memo);
      r.disabled = a.disabled;
      r.type = a.type;
      QVPFillUserListToday(&r, node.days);
    }
    if (shortRows) {
      shortRows[n] = tagUserListEx{};
      shortRows[n].id = a.id;
      qvm::SetField(shortRows[n].account, a.name);
    }
    ++n;
  }
  return n;
}

uint32_t CFLAccountStore::GetAccountInfo(uint32_t id, tagAccountFLService* out, uint32_t& version) {
  std::lock_guard<std::mutex> hold(lock_);
  if (version == version_) return QV_SUCCESS;
  version = version_;
  FLAccountNode* n = FindById(id);
  if (!n) return QV_ERR_ACCOUNTNOTEXIST;
  *out = n->account;
  return QV_SUCCESS;
}

uint32_t CFLAccountStore::SetUserInfo(uint32_t id, tagAccountFLService* account) {
  TerminateAccount(account);
  account->modified = TMTick.load();
  if (!UsableName(account->name)) return QV_ERR_DENIED;
  std::lock_guard<std::mutex> hold(lock_);
  FLAccountNode* target = FindByName(account->name);
  if (target) {
    if (id == 0 || target->account.id != id) return QV_ERR_ACCOUNTEXIST;
  } else if (id != 0) {
    target = FindById(id);
    if (!target) return QV_ERR_ACCOUNTNOTEXIST;
  }
  if (target) {
    account->id = target->account.id;
    account->lastLogon = target->account.lastLogon;
    if (std::strcmp(target->account.name, account->name) != 0) staleFiles_.emplace_back(target->account.name);
    target->account = *account;
    target->dirty = true;
    Reindex();
    Changed();
    return QV_SUCCESS;
  }
  if (maxAccounts_ && accounts_.size() >= maxAccounts_) return QV_ERR_OVERMAX;
  account->id = idmax_++;
  FLAccountNode node;
  node.account = *account;
  accounts_.push_back(node);
  byName_.emplace(FLNameKey(account->name), &accounts_.back());
  Changed();
  return QV_SUCCESS;
}

uint32_t CFLAccountStore::DelAccount(uint32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](auto& n) { return n.account.id == id; });
  if (it == accounts_.end()) return QV_ERR_ACCOUNTNOTEXIST;
  staleFiles_.emplace_back(it->account.name);
  accounts_.erase(it);
  Reindex();
  Changed();
  return QV_SUCCESS;
}

uint32_t CFLAccountStore::SetPasswd(uint32_t id, const char* password) {
  std::lock_guard<std::mutex> hold(lock_);
  FLAccountNode* n = FindById(id);
  if (!n) return QV_ERR_ACCOUNTNOTEXIST;
  const char* text = password ? password : "";
  if (n->account.passwordKind == QVP_PASSWD_MD5)
    QVPMakeMd5(n->account.password, sizeof n->account.password, text, std::strlen(text));
  else
    qvm::SetField(n->account.password, text);
  n->dirty = true;
  Changed();
  return QV_SUCCESS;
}

void CFLAccountStore::GetTransInfo(uint32_t id, tagTransDayInfo days[QVP_TRANS_DAYS]) {
  std::lock_guard<std::mutex> hold(lock_);
  if (FLAccountNode* n = FindById(id)) std::copy(n->days, n->days + QVP_TRANS_DAYS, days);
}

int32_t CFLAccountStore::GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows) {
  std::lock_guard<std::mutex> hold(lock_);
  uint32_t n = 0;
  for (auto& node : accounts_) {
    if (id != 0xFFFFFFFFu && node.account.id != id) continue;
    for (const auto& day : node.days) {
      if (n >= count) return static_cast<int32_t>(n);
      if (day.date == 0 || day.date < from || day.date > to) continue;
      rows[n] = tagTotalInfo{};
      qvm::SetField(rows[n].name, node.account.name);
      rows[n].kind = 0;
      rows[n].day = day;
      ++n;
    }
  }
  return static_cast<int32_t>(n);
}

uint32_t CFLAccountStore::CheckLogon(const tagReqSafeLogin& block, const uint8_t address[4], uint32_t& id,
                                     uint64_t& onlineId, uint32_t& version, tagAccountFLService* copy) {
  id = 0;
  onlineId = 0;
  version = 0;
  const std::string user(block.user, ::strnlen(block.user, sizeof block.user));
  const std::string password(block.password, ::strnlen(block.password, sizeof block.password));
  std::lock_guard<std::mutex> hold(lock_);
  FLAccountNode* n = FindByName(user.c_str());
  if (!n) return QV_ERR_ACCOUNTNOTEXIST;
  tagAccountFLService& a = n->account;
  if (a.type != block.type) return QV_ERR_DENIED;
  if (a.disabled) return QV_ERR_DISABLED;
  if (static_cast<uint32_t>(YYYYMMDD.load()) >= a.expiry) return QV_ERR_EXPIRED;
  if (QVPChkpasswd(a.passwordKind, password.c_str(), qvm::GetField(a.password).c_str()) != 0)
    return QV_ERR_PASSWORD;
  if (QVICHKNetcard(block.mac, a.netcard, 64, a.cardPolicy) == 0) return QV_ERR_NETWORKCARD;
  uint64_t entry = 0;
  unsigned long result = online_->CheckAndLogon(a.name, address, a.ipaccess, 64, a.maxonline, "/", &entry);
  if (result != 0) return static_cast<uint32_t>(result);
  version = version_;
  id = a.id;
  onlineId = entry;
  a.lastLogon = TMTick.load();
  if (copy) *copy = a;
  QVPRptTranslogin(n->days);
  n->dirty = true;
  return QV_SUCCESS;
}

bool CFLAccountStore::HomeOf(uint32_t id, tagMapedPath* home) {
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
  if (uint64_t{a} + b) QVPSetTransNum(n->days, a, b);
  if (uint64_t{c} + d) QVPSetTransInfo(n->days, c, d);
  n->dirty = true;
}

void CFLAccountStore::UpdateInfo(uint32_t id, const char* path) {
  today_.UpdateInfo(id, path, 0, 1, 1);
  year_.UpdateInfo(id, path, 0, 1, 1);
}
