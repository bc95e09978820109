/*
 * Manages one FTP domain's accounts and settings: users and groups in two collections, domain
 * settings (messages, IP rules, speeds, limits) and per-day transfer trees. Load reads service.ini
 * and each account's file. Set methods change memory and then call SaveLocked, which writes
 * changed account files and rewrites service.ini only when the list or settings changed. Saves
 * with a version step bump version_, and ReloadUser uses it to hand sessions a fresh copy merged
 * with group and domain rules. lock_ guards this state; methods ending in Locked and the Find
 * helpers expect it already held. Folders that overlap the install folder are refused or masked.
 */
#include "ftp_domain_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "qvaccounts/account_keys.h"
#include "qvfile/file_find.h"
#include "qvfile/folder_overlap.h"
#include "qvfile/paths.h"
#include "qvfile/safe_name.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvmemory/command_string.h"
#include "qvmemory/fields.h"
#include "qvplus/digest.h"
#include "qvplus/day_trees.h"
#include "qvplus/dir_listing.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"
#include "qvtimer/dates.h"

// Default reply texts, in the same order as kMessageKeys. The constructor uses them, and Load
// falls back to them for keys missing from service.ini.
const char* const kFtpDefaultMessages[QVFTP_USED_MESSAGES] = {
    "qor ftp server v1.1 for winsock ready...",
    "user name or password incorrect.",
    "ip address denied.",
    "too many users are connected,try again later.",
    "account disabled.",
    "account expiration.",
    "sorry,no anonymous access allowed.",
    "please login with user first.",
    "Invalid number of parameters.",
    "Bad sequence of commands.",
    "permission denied.",
    "UNIX Type: L8",
    "transfer complete.",
    "file or directory not exists.",
};

namespace {

// Key names under [message] in service.ini; index i here and in kFtpDefaultMessages is the same
// reply slot.
const char* const kMessageKeys[QVFTP_USED_MESSAGES] = {
    "ready",    "loginincorrect", "ipaddress", "overmax",    "disabled",      "expiration", "noanonymous",
    "loginfirst", "invalidnumber", "badcommand", "denied",   "syst",          "transcomplete", "notexists",
};

using qvacc::SameName;

// Applied to each mapping of a caller-supplied account before its names and folders are checked or
// stored.
void TerminateMapping(tagMapedPath& m) {
  qvm::TerminateField(m.name);
  qvm::TerminateField(m.path);
  for (auto& mask : m.masks) qvm::TerminateField(mask.pattern);
}

// Sessions read and write these folders as root, so none may be, hold or lie
// in the install folder, where the programs and the update key live. They
// refuse a folder that is not absolute, so only an absolute one leads anywhere.
bool FolderAllowed(const tagMapedPath& m) {
  // Only an absolute folder reaches the overlap test. An empty or relative folder passes.
  const std::string folder = QVFSlashPath(qvm::GetField(m.path));
  return folder.empty() || folder[0] != '/' || !QVFFolderOverlaps(folder, MAIN_PATH);
}

// Checks all n entries, including empty slots, which pass, and stops at the first refused one.
bool FoldersAllowed(const tagMapedPath* list, int n) {
  for (int i = 0; i < n; ++i)
    if (!FolderAllowed(list[i])) return false;
  return true;
}

// Counts the named mappings at the front of the table, stopping at the first empty name or at 64.
int MappingCount(const tagMapedPath* list) {
  int n = 0;
  while (n < 64 && list[n].name[0]) ++n;
  return n;
}

}  // namespace

// domain is not owned and must outlive the manager. Defaults are copied into messages_ so Message
// answers even before Load.
CFtpDomainManager::CFtpDomainManager(std::string folder, uint32_t maxAccounts, tagFtpDomain* domain)
    : folder_(std::move(folder)),
      maxAccounts_(maxAccounts),
      domain_(domain),
      users_(folder_ + "users/", "users", "user"),
      groups_(folder_ + "groups/", "groups", "group") {
  for (int i = 0; i < QVFTP_USED_MESSAGES; ++i) qvm::SetField(messages_[i], kFtpDefaultMessages[i]);
}

uint32_t CFtpDomainManager::Version() const {
  std::lock_guard<std::mutex> hold(lock_);
  return version_;
}

// Returns a copy so callers can read the domain record without holding lock_.
tagFtpDomain CFtpDomainManager::SnapshotDomain() const {
  std::lock_guard<std::mutex> hold(lock_);
  return *domain_;
}

uint32_t CFtpDomainManager::IdMax() const {
  std::lock_guard<std::mutex> hold(lock_);
  return idmax_;
}

// The Find helpers take no lock; each shown caller already holds lock_.
FtpUserNode* CFtpDomainManager::FindUserById(uint32_t id) { return users_.FindById(id); }

FtpUserNode* CFtpDomainManager::FindUserByName(const char* name) { return users_.FindByName(name); }

FtpGroupNode* CFtpDomainManager::FindGroupById(uint32_t id) { return groups_.FindById(id); }

FtpGroupNode* CFtpDomainManager::FindGroupByName(const char* name) { return groups_.FindByName(name); }

// The node's name and id must already be set, because the name picks groups/<name>.ini. Missing
// keys take the defaults given.
void CFtpDomainManager::LoadGroupFile(FtpGroupNode* node) {
  tagAccountFTPGroup& g = node->group;
  IQVIniCtrl ini("%sgroups/%s.ini", folder_.c_str(), g.name);
  g.disabled = static_cast<uint8_t>(ini.GetInt("account", "disabled", 0));
  g.modified = static_cast<uint32_t>(ini.GetInt("account", "modified", 0));
  g.maxonline = static_cast<uint32_t>(ini.GetInt("account", "maxonline", 0));
  ini.GetString("account", "groupname", "", g.groupname, sizeof g.groupname);
  ini.GetString("account", "memo", "", g.memo, sizeof g.memo);
  ini.LoadMapedPath("mapedpath", g.mapedpath, 64);
  ini.LoadIPAccess("ipaccess", g.ipaccess, 64);
  ini.LoadSpeed("netspeed", g.netspeed, 64);
}

void CFtpDomainManager::LoadUserFile(FtpUserNode* node) {
  tagAccountFTPUser& u = node->user;
  IQVIniCtrl ini("%susers/%s.ini", folder_.c_str(), u.name);
  u.disabled = static_cast<uint8_t>(ini.GetInt("account", "disabled", 0));
  // access holds expiry|modified|lastLogon, read as three numbers, with default 99991231|0|0.
  ini.GetInfo("account", "access", "99991231|0|0", "L|L|L", &u.expiry, &u.modified, &u.lastLogon);
  u.maxonline = static_cast<uint32_t>(ini.GetInt("account", "maxonline", 0));
  char text[64];
  ini.GetPasswd("account", "password", text, &u.passwordKind);
  qvm::SetField(u.password, text);
  ini.GetString("account", "username", "", u.username, sizeof u.username);
  ini.GetString("account", "memo", "", u.memo, sizeof u.memo);
  // Stops at the first empty group, so slots after a gap are not read.
  for (int i = 0; i < QVFTP_GROUPS_PER_USER; ++i) {
    ini.GetString("ingroup", ini.KEY("group%d", i), "", u.ingroup[i], sizeof u.ingroup[i]);
    if (!u.ingroup[i][0]) break;
  }
  ini.LoadMapedPath("homepath", &u.homepath, 1);
  ini.LoadMapedPath("mapedpath", u.mapedpath, 64);
  ini.LoadIPAccess("ipaccess", u.ipaccess, 64);
  ini.LoadSpeed("netspeed", u.netspeed, 64);
  ini.LoadTransInfo("transinfo", node->days);
}

bool CFtpDomainManager::WriteGroupFile(const FtpGroupNode& node) {
  const tagAccountFTPGroup& g = node.group;
  IQVIniCtrl ini("%sgroups/%s.ini", folder_.c_str(), g.name);
  ini.SetInfo("account", "disabled", "%d", g.disabled);
  ini.SetInfo("account", "modified", "%d", static_cast<int>(g.modified));
  ini.SetInfo("account", "maxonline", "%d", static_cast<int>(g.maxonline));
  ini.SetString("account", "groupname", qvm::GetField(g.groupname).c_str());
  ini.SetString("account", "memo", qvm::GetField(g.memo).c_str());
  ini.SaveMapedPath("mapedpath", g.mapedpath, 64);
  ini.SaveIPAccess("ipaccess", g.ipaccess, 64);
  ini.SaveSpeed("netspeed", g.netspeed, 64);
  return ini.Save() == 1;
}

// Returns true only when the save reports 1. The group keys are written from slot 0 up to the
// first empty slot.
bool CFtpDomainManager::WriteUserFile(const FtpUserNode& node) {
  const tagAccountFTPUser& u = node.user;
  IQVIniCtrl ini("%susers/%s.ini", folder_.c_str(), u.name);
  ini.SetInfo("account", "disabled", "%d", u.disabled);
  ini.SetInfo("account", "access", "%d|%d|%d", static_cast<int>(u.expiry), static_cast<int>(u.modified),
              static_cast<int>(u.lastLogon));
  ini.SetInfo("account", "maxonline", "%d", static_cast<int>(u.maxonline));
  // The stored flag is the password kind. Kinds other than the digest (1) and
  // no password (2) hold a real password, which is stored enciphered (flag 0)
  // rather than in clear; both read back as a plain-text kind.
  const unsigned flag = (u.passwordKind == 1 || u.passwordKind == 2) ? u.passwordKind : 0;
  ini.SetPasswd("account", "password", qvm::GetField(u.password).c_str(), flag);
  ini.SetString("account", "username", qvm::GetField(u.username).c_str());
  ini.SetString("account", "memo", qvm::GetField(u.memo).c_str());
  int n = 0;
  for (; n < QVFTP_GROUPS_PER_USER && u.ingroup[n][0]; ++n)
    ini.SetString("ingroup", ini.KEY("group%d", n), qvm::GetField(u.ingroup[n]).c_str());
  ini.RemoveOther("ingroup", "group", 5, n, 9999);
  ini.SaveMapedPath("homepath", &u.homepath, 1);
  ini.SaveMapedPath("mapedpath", u.mapedpath, 64);
  ini.SaveIPAccess("ipaccess", u.ipaccess, 64);
  ini.SaveSpeed("netspeed", u.netspeed, 64);
  ini.SaveTransInfo("transinfo", node.days);
  return ini.Save() == 1;
}

// treeDate_ records the day the loaded trees belong to, so SaveTodayCounts writes that day's file
// even after the date has moved on.
void CFtpDomainManager::ReloadTreesLocked() {
  const std::string folder = folder_ + "transinfo/";
  const unsigned long today = static_cast<unsigned long>(YYYYMMDD.load());
  treeDate_ = static_cast<uint32_t>(today);
  QVPLoadDayTrees(folder, today, &today_, &year_, QVPDayFileEntries::kTakeAll);
}

void CFtpDomainManager::RefuseUnsafeFolders(FtpUserNode* node, std::vector<std::string>* refused) {
  tagAccountFTPUser& u = node->user;
  // One message per user; returns without change when the home folder and every mapping pass.
  if (FolderAllowed(u.homepath) && FoldersAllowed(u.mapedpath, 64)) return;
  // A file edited by hand, or folders moved since: the user stays listed for
  // the operator to mend, but logs on no more.
  u.disabled = 1;
  refused->push_back("USER [ " + qvm::GetField(u.name) +
                     " ] disabled: a folder of it is, holds or lies in the install folder");
}

// Unlike users, a group stays usable: bit i of refusedMappings marks mapping i, and MergeLocked
// skips it. A refused mapping 3 sets bit 8. Bits are only added here; SetGroupInfo clears them.
void CFtpDomainManager::RefuseUnsafeFolders(FtpGroupNode* node, std::vector<std::string>* refused) {
  tagAccountFTPGroup& g = node->group;
  for (int i = 0; i < 64; ++i) {
    if (FolderAllowed(g.mapedpath[i])) continue;
    node->refusedMappings |= uint64_t{1} << i;
    refused->push_back("GROUP [ " + qvm::GetField(g.name) + " ] mapping [ " + qvm::GetField(g.mapedpath[i].name) +
                       " ] left out: its folder is, holds or lies in the install folder");
  }
}

// Holds lock_ throughout. Groups load before users so the user filter can reject an id already
// taken by a group. The returned messages name each refused user or group mapping.
std::vector<std::string> CFtpDomainManager::Load() {
  std::vector<std::string> refused;
  std::lock_guard<std::mutex> hold(lock_);
  ReloadTreesLocked();
  IQVIniCtrl ini("%sservice.ini", folder_.c_str());
  long idmax = ini.GetInt("system", "idmax", 1);
  // An idmax of 0 or less becomes 1.
  idmax_ = idmax <= 0 ? 1 : static_cast<uint32_t>(idmax);
  maxonline_ = static_cast<uint32_t>(ini.GetInt("system", "maxonline", 0));
  active_ = static_cast<uint32_t>(ini.GetInt("system", "active", 15));
  // Tables are cleared first so rules missing from the file leave empty slots and not old ones.
  std::memset(ipaccess_, 0, sizeof ipaccess_);
  std::memset(netspeed_, 0, sizeof netspeed_);
  ini.LoadIPAccess("ipaccess", ipaccess_, 64);
  ini.LoadSpeed("netspeed", netspeed_, 64);
  for (int i = 0; i < QVFTP_USED_MESSAGES; ++i)
    ini.GetString("message", kMessageKeys[i], kFtpDefaultMessages[i], messages_[i], sizeof messages_[i]);

  // A bad entry is skipped, never the end of the list: the next save would
  // otherwise drop every account after it. Users and groups share the ids.
  auto skipped = [](const char* kind) {
    return [kind](const std::string& line) { std::fprintf(stderr, "qvftpsrv: bad %s entry skipped: %s\n", kind, line.c_str()); };
  };
  // Groups are loaded with 0 where users are given maxAccounts_.
  groups_.Load(
      ini, &idmax_, 0,
      [&](const char* name, uint32_t id) {
        auto node = std::make_unique<FtpGroupNode>();
        qvm::SetField(node->group.name, name);
        node->group.id = id;
        LoadGroupFile(node.get());
        RefuseUnsafeFolders(node.get(), &refused);
        return node;
      },
      [](uint32_t) { return true; }, skipped("group"));
  uint32_t lastLogon = 0;
  users_.Load(
      ini, &idmax_, maxAccounts_,
      [&](const char* name, uint32_t id) {
        auto node = std::make_unique<FtpUserNode>();
        qvm::SetField(node->user.name, name);
        node->user.id = id;
        LoadUserFile(node.get());
        RefuseUnsafeFolders(node.get(), &refused);
        // The latest logon over all users becomes the domain's lastLogon.
        lastLogon = std::max(lastLogon, uint32_t{node->user.lastLogon});
        return node;
      },
      [&](uint32_t id) { return !FindGroupById(id); }, skipped("user"));
  domain_->groups = static_cast<uint32_t>(groups_.Size());
  domain_->users = static_cast<uint32_t>(users_.Size());
  domain_->lastLogon = lastLogon;
  // Forces the next save to rewrite service.ini.
  listDirty_ = true;
  lastSave_ = TMTick.load();
  qvacc::RemoveTempFileOf(folder_ + "service.ini");
  users_.RemoveTempFiles();
  groups_.RemoveTempFiles();
  return refused;
}

// Account files are written first, then service.ini only when it needs it. Files of removed or
// renamed accounts go only when both steps succeeded. lastSave_ is set even when a write failed.
// Returns 1 or 0.
int CFtpDomainManager::SaveLocked(bool versionStep) {
  bool ok = groups_.SaveFiles([&](const FtpGroupNode& g) { return WriteGroupFile(g); });
  // The call comes before "&& ok" so users are still written when a group file failed.
  ok = users_.SaveFiles([&](const FtpUserNode& u) { return WriteUserFile(u); }) && ok;
  // The domain's list is rewritten only when settings or the set of accounts
  // changed: with many users it costs far more than one account's file.
  if (listDirty_ || users_.Changed() || groups_.Changed()) {
    IQVIniCtrl ini("%sservice.ini", folder_.c_str());
    ini.SetInfo("system", "idmax", "%d", static_cast<int>(idmax_));
    ini.SetInfo("system", "maxonline", "%d", static_cast<int>(maxonline_));
    ini.SetInfo("system", "active", "%d", static_cast<int>(active_));
    ini.SaveIPAccess("ipaccess", ipaccess_, 64);
    ini.SaveSpeed("netspeed", netspeed_, 64);
    for (int i = 0; i < QVFTP_USED_MESSAGES; ++i)
      ini.SetString("message", kMessageKeys[i], qvm::GetField(messages_[i]).c_str());
    groups_.WriteLines(ini);
    users_.WriteLines(ini);
    // On failure listDirty_ stays set, so the next save tries the list again.
    if (ini.Save() == 1) {
      listDirty_ = false;
      // Files of renamed and deleted accounts go once the list no longer names them.
      if (ok) {
        groups_.ListSaved();
        users_.ListSaved();
      }
    } else {
      ok = false;
    }
  }
  // version_ moves only when asked, and ReloadUser compares against it.
  if (versionStep) ++version_;
  lastSave_ = TMTick.load();
  return ok ? 1 : 0;
}

int CFtpDomainManager::Save(bool versionStep) {
  std::lock_guard<std::mutex> hold(lock_);
  return SaveLocked(versionStep);
}

void CFtpDomainManager::SaveIfDue() {
  std::lock_guard<std::mutex> hold(lock_);
  // Saves only when TMTick is more than 60 past the last save. The result is ignored; failed
  // writes stay pending for a later save.
  if (TMTick.load() > lastSave_ + 60) SaveLocked(false);
}

// Makes the next save rewrite every account file and the list.
void CFtpDomainManager::MarkAllChanged() {
  std::lock_guard<std::mutex> hold(lock_);
  listDirty_ = true;
  groups_.MarkAllChanged();
  users_.MarkAllChanged();
}

void CFtpDomainManager::GetConfig(tagFtpConfig* config) {
  std::lock_guard<std::mutex> hold(lock_);
  std::memcpy(config->message, messages_, sizeof messages_);
  std::memcpy(config->ipaccess, ipaccess_, sizeof ipaccess_);
  std::memcpy(config->netspeed, netspeed_, sizeof netspeed_);
  config->maxonline = maxonline_;
  config->active = active_;
}

// Takes every setting from config, marks the list dirty and saves at once with a version step, so
// sessions pick up the change. Returns SaveLocked's 1 or 0.
int CFtpDomainManager::SetConfig(const tagFtpConfig* config) {
  std::lock_guard<std::mutex> hold(lock_);
  maxonline_ = config->maxonline;
  active_ = config->active;
  std::memcpy(ipaccess_, config->ipaccess, sizeof ipaccess_);
  std::memcpy(netspeed_, config->netspeed, sizeof netspeed_);
  listDirty_ = true;
  for (int i = 0; i < QVFTP_MESSAGES; ++i) qvm::SetField(messages_[i], qvm::GetField(config->message[i]));
  return SaveLocked(true);
}

std::string CFtpDomainManager::Message(uint32_t number) {
  std::lock_guard<std::mutex> hold(lock_);
  // Out-of-range numbers give an empty string with no line ending; valid slots get "\r\n" appended
  // for the reply.
  if (number >= QVFTP_MESSAGES) return "";
  return qvm::GetField(messages_[number]) + "\r\n";
}

// Takes no lock; its callers hold lock_. The break adds each member once even if the group is
// listed twice in its ingroup, and lastLogon is optional.
void CFtpDomainManager::MembersDays(const char* group, tagTransDayInfo* days, uint32_t* lastLogon) {
  for (auto& u : users_.All())
    for (int i = 0; i < QVFTP_GROUPS_PER_USER && u->user.ingroup[i][0]; ++i)
      if (SameName(u->user.ingroup[i], group)) {
        QVPAddTransInfo(days, u->days);
        if (lastLogon) *lastLogon = std::max(*lastLogon, uint32_t{u->user.lastLogon});
        break;
      }
}

// users selects users or groups. rows and shortRows may each be null, and count caps how many
// entries are filled. Returns the number filled, which is also counted when both arrays are null.
uint32_t CFtpDomainManager::GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count, bool users) {
  std::lock_guard<std::mutex> hold(lock_);
  uint32_t n = 0;
  if (users) {
    for (auto& node : users_.All()) {
      if (n >= count) break;
      const tagAccountFTPUser& u = node->user;
      if (rows) {
        tagUserList& r = rows[n];
        r = tagUserList{};
        r.id = u.id;
        r.expiry = u.expiry;
        r.modified = u.modified;
        r.lastLogon = u.lastLogon;
        qvm::SetField(r.account, u.name);
        qvm::SetField(r.user, u.username);
        qvm::SetField(r.memo, u.memo);
        r.disabled = u.disabled;
        QVPFillUserListToday(&r, node->days);
      }
      if (shortRows) {
        shortRows[n] = tagUserListEx{};
        shortRows[n].id = u.id;
        qvm::SetField(shortRows[n].account, u.name);
      }
      ++n;
    }
    return n;
  }
  const uint32_t today = static_cast<uint32_t>(YYYYMMDD.load());
  for (auto& node : groups_.All()) {
    if (n >= count) break;
    const tagAccountFTPGroup& g = node->group;
    if (rows) {
      tagUserList& r = rows[n];
      r = tagUserList{};
      r.id = g.id;
      r.modified = g.modified;
      qvm::SetField(r.account, g.name);
      qvm::SetField(r.user, g.groupname);
      qvm::SetField(r.memo, g.memo);
      r.disabled = g.disabled;
      for (auto& u : users_.All()) {
        // A group's today figures add up only members whose first day record is dated today.
        if (u->days[0].date != today) continue;
        for (int i = 0; i < QVFTP_GROUPS_PER_USER && u->user.ingroup[i][0]; ++i)
          if (SameName(u->user.ingroup[i], g.name)) {
            r.todayLogons += u->days[0].logons;
            r.todayUploadBytes += u->days[0].uploadBytes;
            r.todayDownloadBytes += u->days[0].downloadBytes;
            r.todayUploadCount += u->days[0].uploadCount;
            r.todayDownloadCount += u->days[0].downloadCount;
            r.lastLogon = std::max(uint32_t{r.lastLogon}, uint32_t{u->user.lastLogon});
            break;
          }
      }
    }
    if (shortRows) {
      shortRows[n] = tagUserListEx{};
      shortRows[n].id = g.id;
      // Group rows in the short list are marked with zero set to 1.
      shortRows[n].zero = 1;
      qvm::SetField(shortRows[n].account, g.name);
    }
    ++n;
  }
  return n;
}

// Builds the account a session sees. For own mappings [a, b] and group "staff" with mapping
// "docs", the table becomes ["\staff\docs", a, b]. room keeps group mappings from pushing own ones
// past 64.
void CFtpDomainManager::MergeLocked(tagAccountFTPUser* u) {
  // Group mappings go in front of the user's own, named "\group\mapping".
  int own = MappingCount(u->mapedpath);
  int room = 64 - own;
  std::vector<tagMapedPath> front;
  std::vector<const FtpGroupNode*> member;
  for (int i = 0; i < QVFTP_GROUPS_PER_USER && u->ingroup[i][0]; ++i)
    if (FtpGroupNode* g = FindGroupByName(u->ingroup[i])) member.push_back(g);
  for (const FtpGroupNode* node : member) {
    const tagAccountFTPGroup* g = &node->group;
    for (int m = 0; m < 64 && g->mapedpath[m].name[0] && static_cast<int>(front.size()) < room; ++m) {
      if (node->refusedMappings & (uint64_t{1} << m)) continue;
      tagMapedPath p = g->mapedpath[m];
      char name[200];
      std::snprintf(name, sizeof name, "\\%s\\%s", g->name, g->mapedpath[m].name);
      qvm::SetField(p.name, name);
      front.push_back(p);
    }
  }
  if (!front.empty()) {
    // memmove because the source and destination ranges overlap; front.size() is at most room, so
    // the shifted own mappings still fit.
    std::memmove(u->mapedpath + front.size(), u->mapedpath, own * sizeof(tagMapedPath));
    std::copy(front.begin(), front.end(), u->mapedpath);
  }
  // ip and sp find the first empty slots; group rules, then domain rules, are appended there.
  int ip = 0;
  while (ip < 64 && !isnull_ipaccess(&u->ipaccess[ip])) ++ip;
  int sp = 0;
  while (sp < 64 && !isnull_speed(&u->netspeed[sp])) ++sp;
  // origin marks where an added rule came from: 1 for a group and 2 for the domain. Copying stops
  // when a table reaches 64.
  auto addRules = [&](const tagIPAccess* rules, const tagNetSpeed* speeds, uint8_t origin) {
    for (int i = 0; i < 64 && ip < 64 && !isnull_ipaccess(&rules[i]); ++i) {
      u->ipaccess[ip] = rules[i];
      u->ipaccess[ip++].origin = origin;
    }
    for (int i = 0; i < 64 && sp < 64 && !isnull_speed(&speeds[i]); ++i) {
      u->netspeed[sp] = speeds[i];
      u->netspeed[sp++].origin = origin;
    }
  };
  for (const FtpGroupNode* g : member) addRules(g->group.ipaccess, g->group.netspeed, 1);
  addRules(ipaccess_, netspeed_, 2);
}

// status 1 means no such user. The stored node is not changed, only the merged copy in out.
void CFtpDomainManager::GetUserInfo(uint32_t id, tagAnsGetFtpUserInfo* out) {
  std::lock_guard<std::mutex> hold(lock_);
  FtpUserNode* n = FindUserById(id);
  if (!n) {
    out->status = 1;
    return;
  }
  out->status = 0;
  out->user = n->user;
  MergeLocked(&out->user);
}

// id 0 creates a user; any other id replaces that user. Name and folder checks run before the
// lock, and modified is stamped for every call. Another user already holding the name gives
// QV_ERR_ACCOUNTEXIST.
uint32_t CFtpDomainManager::SetUserInfo(uint32_t id, tagAccountFTPUser* u) {
  u->modified = TMTick.load();
  qvm::TerminateField(u->name);
  qvm::TerminateField(u->username);
  qvm::TerminateField(u->password);
  qvm::TerminateField(u->memo);
  TerminateMapping(u->homepath);
  for (auto& m : u->mapedpath) TerminateMapping(m);
  for (auto& g : u->ingroup) qvm::TerminateField(g);
  if (!qvacc::ListableName(u->name)) return QV_ERR_DENIED;
  if (!FolderAllowed(u->homepath) || !FoldersAllowed(u->mapedpath, 64)) return QV_ERR_DENIED;
  std::lock_guard<std::mutex> hold(lock_);
  FtpUserNode* same = FindUserByName(u->name);
  if (same && (id == 0 || same->user.id != id)) return QV_ERR_ACCOUNTEXIST;
  if (id != 0) {
    FtpUserNode* n = FindUserById(id);
    if (!n) return QV_ERR_ACCOUNTNOTEXIST;
    u->id = id;
    // lastLogon always comes from the stored node, never from the caller.
    u->lastLogon = n->user.lastLogon;
    // Copied before the overwrite, since n->user.name changes with it.
    const std::string oldName = n->user.name;
    n->user = *u;
    users_.Renamed(n, oldName);
  } else {
    // maxAccounts_ of 0 means no limit.
    if (maxAccounts_ && users_.Size() >= maxAccounts_) return QV_ERR_OVERMAX;
    std::unique_ptr<FtpUserNode> node;
    try {
      node = std::make_unique<FtpUserNode>();
    } catch (const std::bad_alloc&) {
      return QV_ERR_MALLOC;
    }
    // Ids come from the one idmax_ counter shared with groups.
    u->id = idmax_++;
    node->user = *u;
    users_.Add(std::move(node));
    ++domain_->users;
  }
  // A failed write keeps the change and tries again at the next save.
  return SaveLocked(true) ? QV_SUCCESS : QV_ERR_FILEWRITE;
}

void CFtpDomainManager::GetGroupInfo(uint32_t id, tagAnsGetFtpGroup* out) {
  std::lock_guard<std::mutex> hold(lock_);
  FtpGroupNode* n = FindGroupById(id);
  out->status = n ? 0 : 1;
  if (n) out->group = n->group;
}

// Same rules as SetUserInfo. Clearing refusedMappings is sound because the new mappings have just
// passed FoldersAllowed.
uint32_t CFtpDomainManager::SetGroupInfo(uint32_t id, tagAccountFTPGroup* g) {
  g->modified = TMTick.load();
  qvm::TerminateField(g->name);
  qvm::TerminateField(g->groupname);
  qvm::TerminateField(g->memo);
  for (auto& m : g->mapedpath) TerminateMapping(m);
  if (!qvacc::ListableName(g->name)) return QV_ERR_DENIED;
  if (!FoldersAllowed(g->mapedpath, 64)) return QV_ERR_DENIED;
  std::lock_guard<std::mutex> hold(lock_);
  FtpGroupNode* same = FindGroupByName(g->name);
  if (same && (id == 0 || same->group.id != id)) return QV_ERR_ACCOUNTEXIST;
  if (id != 0) {
    FtpGroupNode* n = FindGroupById(id);
    if (!n) return QV_ERR_ACCOUNTNOTEXIST;
    g->id = id;
    const std::string oldName = n->group.name;
    n->group = *g;
    n->refusedMappings = 0;
    groups_.Renamed(n, oldName);
    // A rename is carried into each member's ingroup list.
    if (oldName != g->name) GroupRenamedLocked(oldName, g->name);
  } else {
    std::unique_ptr<FtpGroupNode> node;
    try {
      node = std::make_unique<FtpGroupNode>();
    } catch (const std::bad_alloc&) {
      return QV_ERR_MALLOC;
    }
    g->id = idmax_++;
    node->group = *g;
    groups_.Add(std::move(node));
    ++domain_->groups;
  }
  return SaveLocked(true) ? QV_SUCCESS : QV_ERR_FILEWRITE;
}

// name is cleared first so it stays empty on failure. The save result is ignored; the account is
// gone from memory either way.
uint32_t CFtpDomainManager::DelAccount(uint32_t id, bool group, std::string* name) {
  name->clear();
  std::unique_ptr<FtpUserNode> user;  // freed after the lock is let go
  std::unique_ptr<FtpGroupNode> grp;
  std::lock_guard<std::mutex> hold(lock_);
  if (group) {
    grp = groups_.Remove(id);
    if (!grp) return QV_ERR_ACCOUNTNOTEXIST;
    *name = grp->group.name;
    // A later group of the same name must not inherit these members.
    GroupRenamedLocked(*name, "");
    SaveLocked(true);
    --domain_->groups;
  } else {
    user = users_.Remove(id);
    if (!user) return QV_ERR_ACCOUNTNOTEXIST;
    *name = user->user.name;
    SaveLocked(true);
    --domain_->users;
  }
  return QV_SUCCESS;
}

// With now empty, matching entries are dropped and later ones shift down: [a, old, b] becomes [a,
// b, ""]. Otherwise they are renamed in place. Only users that matched are marked dirty and have
// their tail cleared.
void CFtpDomainManager::GroupRenamedLocked(const std::string& old, const char* now) {
  for (auto& u : users_.All()) {
    auto& in = u->user.ingroup;
    int kept = 0;
    bool changed = false;
    for (int i = 0; i < QVFTP_GROUPS_PER_USER && in[i][0]; ++i) {
      if (SameName(in[i], old.c_str())) {
        changed = true;
        if (!now[0]) continue;
        qvm::SetField(in[i], now);
      }
      if (kept != i) std::memcpy(in[kept], in[i], sizeof in[i]);
      ++kept;
    }
    if (!changed) continue;
    for (int i = kept; i < QVFTP_GROUPS_PER_USER; ++i) std::memset(in[i], 0, sizeof in[i]);
    u->dirty = true;
  }
}

// Each member is named once, even if the group appears twice in its list.
std::vector<std::string> CFtpDomainManager::GroupMembers(const char* group) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> names;
  for (auto& u : users_.All())
    for (int i = 0; i < QVFTP_GROUPS_PER_USER && u->user.ingroup[i][0]; ++i)
      if (SameName(u->user.ingroup[i], group)) {
        names.emplace_back(u->user.name);
        break;
      }
  return names;
}

// old may be null, which skips the check of the current password, and a null password sets an
// empty one. For kind 1 the digest of old is compared with the stored digest and the new text is
// stored digested; other kinds compare and store plain text.
uint32_t CFtpDomainManager::SetPasswd(uint32_t id, const char* password, const char* old) {
  std::lock_guard<std::mutex> hold(lock_);
  FtpUserNode* n = FindUserById(id);
  if (!n) return QV_ERR_ACCOUNTNOTEXIST;
  tagAccountFTPUser& u = n->user;
  const char* text = password ? password : "";
  if (u.passwordKind == 1) {
    if (old) {
      char digest[33];
      QVPMakeMd5(digest, sizeof digest, old, std::strlen(old));
      if (std::strncmp(digest, u.password, sizeof u.password) != 0) return QV_ERR_PASSWORD;
    }
    QVPMakeMd5(u.password, sizeof u.password, text, std::strlen(text));
  } else {
    if (old && std::strncmp(old, u.password, sizeof u.password) != 0) return QV_ERR_PASSWORD;
    qvm::SetField(u.password, text);
  }
  n->dirty = true;
  return SaveLocked(true) ? QV_SUCCESS : QV_ERR_FILEWRITE;
}

// A group id gives its members' days added into days through MembersDays; GetTotalInfo makes the
// same call on a zeroed array. An unknown id leaves days untouched.
void CFtpDomainManager::GetTransInfo(uint32_t id, tagTransDayInfo days[QVP_TRANS_DAYS]) {
  std::lock_guard<std::mutex> hold(lock_);
  if (FtpGroupNode* g = FindGroupById(id)) {
    MembersDays(g->group.name, days, nullptr);
    return;
  }
  if (FtpUserNode* u = FindUserById(id)) std::copy(u->days, u->days + QVP_TRANS_DAYS, days);
}

// 0xFFFFFFFF selects every account. Days with date 0 or outside from..to (inclusive) are skipped.
// Group rows (kind 3, summed over members) come before user rows (kind 0), and count caps the rows
// across both.
int32_t CFtpDomainManager::GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows) {
  std::lock_guard<std::mutex> hold(lock_);
  uint32_t n = 0;
  auto addRows = [&](const char* name, uint8_t kind, const tagTransDayInfo* days) {
    for (int d = 0; d < QVP_TRANS_DAYS && n < count; ++d) {
      if (days[d].date == 0 || days[d].date < from || days[d].date > to) continue;
      rows[n] = tagTotalInfo{};
      qvm::SetField(rows[n].name, name);
      rows[n].kind = kind;
      rows[n].day = days[d];
      ++n;
    }
  };
  for (auto& g : groups_.All()) {
    if (id != 0xFFFFFFFFu && g->group.id != id) continue;
    tagTransDayInfo merged[QVP_TRANS_DAYS] = {};
    MembersDays(g->group.name, merged, nullptr);
    addRows(g->group.name, 3, merged);
  }
  for (auto& u : users_.All()) {
    if (id != 0xFFFFFFFFu && u->user.id != id) continue;
    addRows(u->user.name, 0, u->days);
  }
  return static_cast<int32_t>(n);
}

int32_t CFtpDomainManager::GetFileInfo(uint32_t id, const char* path, QVMData* out) {
  out->Clear();
  // The result of none() is a lone NUL byte.
  const std::string p = path && path[0] ? path : "/";
  auto none = [&] {
    out->Clear();
    out->Append("", 1);
    return static_cast<int32_t>(out->Length());
  };
  // A path from a console may not climb out of the folder it names.
  if (QVFHasParentStep(p)) return none();
  char first[64] = {}, second[64] = {};
  QVFGetPathInfo(p.c_str(), first, sizeof first, second, sizeof second);
  const bool root = p == "/";
  std::string rest;  // the path after its first component
  {
    size_t start = p.find_first_not_of('/');
    size_t slash = start == std::string::npos ? std::string::npos : p.find('/', start);
    if (slash != std::string::npos) rest = p.substr(slash);
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Creates a mapped folder that is missing, and skips it if it is still not a folder. Otherwise
  // it appends a head with the modification time and the year tree's stats, then the mapping name
  // followed by a backslash.
  auto folderRow = [&](const tagMapedPath& m) {
    const std::string real = qvm::GetField(m.path);
    if (!QVFIsExist(real.c_str(), 1)) QVFCreateDirectory(real.c_str());
    std::string native;
    qvplat::PathInfo info;
    if (!QVFNativePath(real.c_str(), &native) || !qvplat::StatPath(native.c_str(), true, &info) ||
        info.kind != qvplat::PathKind::kFolder)
      return;
    tagQVPListHead head{QVF_FOLDER, 0, static_cast<uint32_t>(info.modified), 0, 0};
    unsigned long tick = 0, hits = 0;
    year_.GetInfo(id, QVFAlterPath(real, 0).c_str(), &tick, &hits);
    head.statTick = static_cast<uint32_t>(tick);
    head.statCount = static_cast<uint32_t>(hits);
    out->Append(&head, sizeof head);
    const std::string name = qvm::GetField(m.name);
    out->Append(name.data(), static_cast<unsigned long>(name.size()));
    out->Append("\\", 1);
  };
  auto list = [&](const std::string& folder) {
    return QVPGetSubDir(nullptr, 0, id, QVFAlterPath(folder, 1).c_str(), out, 1, &year_, 1, 1, 1, 1);
  };
  auto findMapping = [&](const tagMapedPath* maps) -> const tagMapedPath* {
    for (int i = 0; i < 64 && maps[i].name[0]; ++i)
      if (SameName(maps[i].name, first)) return &maps[i];
    return nullptr;
  };
  if (FtpUserNode* n = FindUserById(id)) {
    const tagAccountFTPUser& u = n->user;
    std::vector<const tagAccountFTPGroup*> member;
    for (int i = 0; i < QVFTP_GROUPS_PER_USER && u.ingroup[i][0]; ++i)
      if (FtpGroupNode* g = FindGroupByName(u.ingroup[i])) member.push_back(&g->group);
    // Root lists the user's mappings, then each group's, then the home folder. Without a home, one
    // NUL byte ends the rows.
    if (root) {
      for (int i = 0; i < 64 && u.mapedpath[i].name[0]; ++i) folderRow(u.mapedpath[i]);
      for (const auto* g : member)
        for (int i = 0; i < 64 && g->mapedpath[i].name[0]; ++i) folderRow(g->mapedpath[i]);
      if (!u.homepath.path[0]) {
        out->Append("", 1);
        return static_cast<int32_t>(out->Length());
      }
      return list(qvm::GetField(u.homepath.path));
    }
    const tagMapedPath* m = findMapping(u.mapedpath);
    // The user's own mappings win over group mappings of the same name; no match falls back to the
    // path under the home folder.
    for (size_t g = 0; !m && g < member.size(); ++g) m = findMapping(member[g]->mapedpath);
    if (m) return list(qvm::GetField(m->path) + "/" + rest);
    if (!u.homepath.path[0]) return none();
    return list(qvm::GetField(u.homepath.path) + "/" + p);
  }
  if (FtpGroupNode* g = FindGroupById(id)) {
    // A group has no home, so its root lists only its mappings.
    if (root) {
      for (int i = 0; i < 64 && g->group.mapedpath[i].name[0]; ++i) folderRow(g->group.mapedpath[i]);
      out->Append("", 1);
      return static_cast<int32_t>(out->Length());
    }
    if (const tagMapedPath* m = findMapping(g->group.mapedpath)) return list(qvm::GetField(m->path) + "/" + rest);
  }
  return none();
}

uint32_t CFtpDomainManager::FindUser(const char* name) {
  std::lock_guard<std::mutex> hold(lock_);
  FtpUserNode* n = FindUserByName(name);
  // 0 means no user of that name.
  return n ? n->user.id : 0;
}

uint32_t CFtpDomainManager::ReloadUser(uint32_t id, tagAccountFTPUser* copy, uint32_t& version) {
  std::lock_guard<std::mutex> hold(lock_);
  // An unchanged version leaves copy untouched and still succeeds. Otherwise copy gets the merged
  // account and version is updated. Any saved change with a version step makes every session
  // reload.
  if (version == version_) return QV_SUCCESS;
  FtpUserNode* n = FindUserById(id);
  if (!n) return QV_ERR_ACCOUNTNOTEXIST;
  version = version_;
  *copy = n->user;
  MergeLocked(copy);
  return QV_SUCCESS;
}

void CFtpDomainManager::CountLogon(uint32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  FtpUserNode* n = FindUserById(id);
  if (!n) return;
  n->user.lastLogon = TMTick.load();
  // The domain's lastLogon follows the latest logon.
  domain_->lastLogon = n->user.lastLogon;
  QVPRptTranslogin(n->days);
  n->dirty = true;
}

void CFtpDomainManager::SetRunning(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  domain_->running = on ? 1 : 0;
}

void CFtpDomainManager::AdjustOnline(int delta) {
  std::lock_guard<std::mutex> hold(lock_);
  // A decrease larger than the count clamps at 0: online 1 with delta -3 gives 0.
  if (delta < 0 && domain_->online < static_cast<uint32_t>(-delta))
    domain_->online = 0;
  else
    domain_->online += static_cast<uint32_t>(delta);
}

void CFtpDomainManager::ReportOnline(uint32_t id, uint32_t seconds) {
  std::lock_guard<std::mutex> hold(lock_);
  FtpUserNode* n = FindUserById(id);
  if (!n) return;
  QVPRptTransonline(n->days, seconds);
  n->dirty = true;
}

void CFtpDomainManager::ReportTransfer(uint32_t id, uint64_t downloadBytes, uint64_t uploadBytes,
                                       uint64_t downloadFiles, uint64_t uploadFiles) {
  std::lock_guard<std::mutex> hold(lock_);
  FtpUserNode* n = FindUserById(id);
  if (!n) return;
  // Each report call is made only when its pair of figures is not all zero.
  if (downloadBytes + uploadBytes) QVPSetTransInfo(n->days, downloadBytes, uploadBytes);
  if (downloadFiles + uploadFiles) QVPSetTransNum(n->days, downloadFiles, uploadFiles);
  n->dirty = true;
}

void CFtpDomainManager::CountDownload(uint32_t id, const char* path) {
  today_.UpdateInfo(id, path, 0, 1, 1);
  year_.UpdateInfo(id, path, 0, 1, 1);
}

// The date is read under lock_, and the write runs after it is released. The file is
// transinfo/<date>.log with the date padded to eight digits.
void CFtpDomainManager::SaveTodayCounts() {
  uint32_t date;
  {
    std::lock_guard<std::mutex> hold(lock_);
    date = treeDate_;
  }
  QVFCreateDirectory((folder_ + "transinfo/").c_str());
  today_.Save("%stransinfo/%08d.log", folder_.c_str(), static_cast<int>(date));
}

void CFtpDomainManager::OnDateChange() {
  // The day that ends keeps its counts and day records.
  SaveTodayCounts();
  std::lock_guard<std::mutex> hold(lock_);
  SaveLocked(false);
  ReloadTreesLocked();
}
