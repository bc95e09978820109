/*
 * Keeps the database service's accounts on top of the shared ServiceAccounts base. It supplies the
 * hooks that check a record and read or write one account's ini file, and adds the stamp mask
 * pair, per-account day records and table statistics. Incoming records are copied, NUL-terminated
 * and checked before lock_ is taken, then placed by the base under that lock. Load reads the
 * statistics, then under lock_ reads the list file's mask pair and the accounts; Save writes the
 * list with the mask under lock_, then the statistics outside it. Queries copy their data out
 * while holding lock_.
 */
#include "db_account_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "qvfile/paths.h"
#include "qvfile/safe_name.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/fields.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"

namespace {

// Folder under root_ for the table statistics: the constructor points the statistics at it, and
// Save creates it before saving them.
constexpr const char* kStats = "transinfo/dbservice/";
// Written as account/version; a nonzero version on load means rule sections are named "@" plus the
// rule name, while files without it use the bare name.
constexpr const char* kFileVersion = "20080109";
// The ini store keeps section names of up to 31 characters; a rule's section
// is "@" and the rule's name.
constexpr size_t kMaxRuleName = 30;

// Scans only up to the first NUL or size bytes, refusing '|', CR and LF, any of which would split
// a '|'-separated or line-based value.
bool PlainText(const char* text, size_t size) {
  size_t n = ::strnlen(text, size);
  for (size_t i = 0; i < n; ++i)
    if (text[i] == '|' || text[i] == '\r' || text[i] == '\n') return false;
  return true;
}

// Looks at every slot rather than stopping at the first empty one, so a list with a gap still
// counts as non-empty.
bool TablesEmpty(const tagAccountDBService& a) {
  for (const auto& t : a.tables)
    if (t[0]) return false;
  return true;
}

// Splits "from|to|from|to|" into pairs, ending at an empty "from" or a missing "to".
template <class F>
void ForEachReplacePair(const char* text, size_t size, F&& f) {
  // The text is cut at its first NUL, and at most 256 pairs are passed on. For example, "a|b|c||"
  // gives (0,"a","b") and (1,"c",""); "a|b|c" gives only the first pair; "|x|" gives none.
  std::string all(text, ::strnlen(text, size));
  size_t pos = 0;
  for (int n = 0; n < 256; ++n) {
    size_t bar1 = all.find('|', pos);
    if (bar1 == std::string::npos || bar1 == pos) return;
    size_t bar2 = all.find('|', bar1 + 1);
    if (bar2 == std::string::npos) return;
    f(n, all.substr(pos, bar1 - pos), all.substr(bar1 + 1, bar2 - bar1 - 1));
    pos = bar2 + 1;
  }
}

}  // namespace

// The name must pass both the safe-name and plain-text tests. Rules are checked up to the first
// empty name, which must be at most 30 characters long and contain no ']', since it becomes a
// section name.
uint32_t DBCheckAccount(const tagAccountDBService& a) {
  if (!QVFIsSafeName(a.name, sizeof a.name) || !PlainText(a.name, sizeof a.name)) return QV_ERR_DENIED;
  for (const auto& r : a.rules) {
    if (!r.name[0]) break;
    if (::strnlen(r.name, sizeof r.name) > kMaxRuleName || !PlainText(r.name, sizeof r.name) ||
        std::strchr(r.name, ']') || !PlainText(r.alias, sizeof r.alias))
      return QV_ERR_DENIED;
  }
  return QV_SUCCESS;
}

// True only when DBCheckAccount returns 0, so the whole record, its rules included, is checked and
// not just the name.
bool CDBAccountStore::NameAllowed(const tagAccountDBService& a) { return DBCheckAccount(a) == 0; }

CDBAccountStore::CDBAccountStore(std::string root, uint32_t maxAccounts, IQVOnline* online)
    : ServiceAccounts(std::move(root), maxAccounts, online) {
  // Uses root_ because the root parameter has already been moved into the base.
  tables_.SetInfoPath("%s%s", root_.c_str(), kStats);
}

// An empty owner or stamp column leaves that half of the mask unchanged. Callers hold lock_.
void CDBAccountStore::TakeMask(const tagAccountDBService& a) {
  if (a.dbinfo.owner[0]) qvm::SetField(maskOwner_, qvm::GetField(a.dbinfo.owner));
  if (a.dbinfo.stampColumn[0]) qvm::SetField(maskStamp_, qvm::GetField(a.dbinfo.stampColumn));
}

// Fills a node from its account file; missing keys take defaults, e.g. property "0|0|1024|1" gives
// disabled 0, type 0, sizeValue 1024, maxonline 1.
void CDBAccountStore::LoadAccountFile(DBAccountNode* node) {
  tagAccountDBService& a = node->account;
  IQVIniCtrl ini("%s", AccountFile(a.name).c_str());
  // Records read from file carry flag 1; GetTableList sends it as its first byte, and SetUserInfo
  // carries it over from the stored record.
  a.tableListFlag = 1;
  ini.GetInfo("account", "property", "0|0|1024|1", "B|B|L|L", &a.disabled, &a.type, &a.sizeValue, &a.maxonline);
  // A type above 1, or a size of 0, read from the file falls back to its default.
  if (a.type > 1) a.type = 0;
  if (a.sizeValue == 0) a.sizeValue = 1024;
  ini.GetInfo("account", "access", "99991231|0|0", "L|L|L", &a.expiry, &a.modified, &a.lastLogon);
  ini.GetString("account", "gather", "", a.gather, sizeof a.gather);
  char text[64];
  ini.GetPasswd("account", "password", text, &a.passwordKind);
  qvm::SetField(a.password, text);
  ini.GetString("account", "username", "", a.username, sizeof a.username);
  ini.GetString("account", "memo", "", a.memo, sizeof a.memo);
  ini.LoadDBInfo("dbinfo", &a.dbinfo);
  ini.LoadIPAccess("ipaccess", a.ipaccess, 64);
  ini.LoadSpeed("netspeed", a.netspeed, 64);
  a.cardPolicy = static_cast<uint8_t>(ini.GetInt("networkcard", "policy", 1));
  ini.LoadNetcard("networkcard", a.netcard, 64);
  ini.LoadPeriod("period", a.period, 16);
  for (int i = 0; i < QVDB_MAX_TABLES; ++i) {
    ini.GetString("tablelist", ini.KEY("item%d", i), "", a.tables[i], sizeof a.tables[i]);
    if (!a.tables[i][0]) break;
  }
  // Decides below whether rule sections carry the "@" prefix that WriteAccountFile always writes.
  const long version = ini.GetInt("account", "version", 0);
  for (int i = 0; i < QVDB_MAX_RULES; ++i) {
    tagDBTableRule& r = a.rules[i];
    // Stops at the first missing key; a key present with an empty name clears that slot and also
    // stops.
    if (!ini.GetKey("tablelist2", ini.KEY("item%d", i))) break;
    ini.GetInfo("tablelist2", ini.KEY("item%d", i), "", "S64|S64", r.name, r.alias);
    if (!r.name[0]) {
      r = tagDBTableRule{};
      break;
    }
    char section[80];
    std::snprintf(section, sizeof section, version ? "@%s" : "%s", r.name);
    ini.GetString(section, "condition", "", r.condition, sizeof r.condition);
    ini.LoadPeriod(section, r.period, 4);
    std::string columns;
    for (int c = 0;; ++c) {
      char column[64];
      ini.GetString(section, ini.KEY("item%d", c), "", column, sizeof column);
      // Columns are joined as "a|b|"; a column whose text plus '|' would leave no room for the
      // terminating NUL ends the list there, and the columns after it are dropped too.
      if (!column[0] || columns.size() + std::strlen(column) + 1 >= sizeof r.columns) break;
      columns += column;
      columns += '|';
    }
    qvm::SetField(r.columns, columns);
  }
  std::string replace;
  for (int i = 0; i < 256; ++i) {
    char from[128] = {}, to[128] = {};
    if (!ini.GetKey("replace", ini.KEY("item%d", i))) break;
    ini.GetInfo("replace", ini.KEY("item%d", i), "", "S127|S127", from, to);
    if (!from[0]) break;
    std::string pair = std::string(from) + "|" + to + "|";
    // Pairs are joined in the form ForEachReplacePair splits. A pair that would take the total
    // past 3800 characters is dropped, together with every pair after it.
    if (replace.size() + pair.size() > 3800) break;
    replace += pair;
  }
  qvm::SetField(a.replace, replace);
  ini.LoadTransInfo("transinfo", node->days);
}

// ClearIni first, so keys left over from an earlier save do not remain. Returns true only when the
// ini's Save returns 1.
bool CDBAccountStore::WriteAccountFile(const DBAccountNode& node) {
  const tagAccountDBService& a = node.account;
  IQVIniCtrl ini("%s", AccountFile(a.name).c_str());
  qvacc::ClearIni(ini);
  ini.SetString("account", "version", kFileVersion);
  ini.SetInfo("account", "property", "%d|%d|%d|%d", a.disabled, a.type, static_cast<int>(a.sizeValue),
              static_cast<int>(a.maxonline));
  ini.SetInfo("account", "access", "%d|%d|%d", static_cast<int>(a.expiry), static_cast<int>(a.modified),
              static_cast<int>(a.lastLogon));
  ini.SetPasswd("account", "password", qvm::GetField(a.password).c_str(), a.passwordKind);
  ini.SetString("account", "username", qvm::GetField(a.username).c_str());
  ini.SetString("account", "gather", qvm::GetField(a.gather).c_str());
  ini.SetString("account", "memo", qvm::GetField(a.memo).c_str());
  ini.SaveDBInfo("dbinfo", &a.dbinfo);
  ini.SaveIPAccess("ipaccess", a.ipaccess, 64);
  ini.SaveSpeed("netspeed", a.netspeed, 64);
  ini.SetInfo("networkcard", "policy", "%d", a.cardPolicy);
  ini.SaveNetcard("networkcard", a.netcard, 64);
  ini.SavePeriod("period", a.period, 16);
  // Tables and rules are written up to their first empty slot, matching where LoadAccountFile
  // stops reading.
  for (int i = 0; i < QVDB_MAX_TABLES && a.tables[i][0]; ++i)
    ini.SetString("tablelist", ini.KEY("item%d", i), qvm::GetField(a.tables[i]).c_str());
  for (int i = 0; i < QVDB_MAX_RULES && a.rules[i].name[0]; ++i) {
    const tagDBTableRule& r = a.rules[i];
    const std::string name = qvm::GetField(r.name);
    ini.SetInfo("tablelist2", ini.KEY("item%d", i), "%s|%s", name.c_str(), qvm::GetField(r.alias).c_str());
    const std::string section = "@" + name;
    ini.SetString(section.c_str(), "condition", qvm::GetField(r.condition).c_str());
    ini.SavePeriod(section.c_str(), r.period, 4);
    std::string columns = qvm::GetField(r.columns);
    int c = 0;
    // Empty pieces are skipped and item numbers stay consecutive, e.g. "a||b|" is written as
    // item0=a, item1=b.
    for (size_t pos = 0; pos < columns.size();) {
      size_t bar = columns.find('|', pos);
      if (bar == std::string::npos) bar = columns.size();
      if (bar > pos) ini.SetString(section.c_str(), ini.KEY("item%d", c++), columns.substr(pos, bar - pos).c_str());
      pos = bar + 1;
    }
  }
  ForEachReplacePair(a.replace, sizeof a.replace, [&](int n, const std::string& from, const std::string& to) {
    ini.SetInfo("replace", ini.KEY("item%d", n), "%s|%s", from.c_str(), to.c_str());
  });
  ini.SaveTransInfo("transinfo", node.days);
  return ini.Save() == 1;
}

void CDBAccountStore::Load() {
  // The statistics are loaded before lock_ is taken, since they guard themselves.
  tables_.LoadInfo();
  std::lock_guard<std::mutex> hold(lock_);
  IQVIniCtrl list("%s%s", root_.c_str(), kListFile);
  list.GetInfo("system", "mask", "|", "S64|S64", maskOwner_, maskStamp_);
  if (const DBAccountNode* last = LoadLocked(list)) {
    // A mask half still empty after reading the list file is taken from the node LoadLocked
    // returns.
    if (!maskOwner_[0]) qvm::SetField(maskOwner_, qvm::GetField(last->account.dbinfo.owner));
    if (!maskStamp_[0]) qvm::SetField(maskStamp_, qvm::GetField(last->account.dbinfo.stampColumn));
  }
  RemoveTempFilesLocked();
}

// Returns 1 only when both the list save and the statistics save succeed; the statistics are
// written after lock_ is released.
int CDBAccountStore::Save() {
  bool ok = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ok = SaveLocked([&](IQVIniCtrl& list) { list.SetInfo("system", "mask", "%s|%s", maskOwner_, maskStamp_); });
  }
  QVFCreateDirectory((root_ + kStats).c_str());
  if (!tables_.SaveInfo()) ok = false;
  return ok ? 1 : 0;
}

uint32_t CDBAccountStore::GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count) {
  return UserList(rows, shortRows, count, [](tagUserList& r, const tagAccountDBService& a) {
    QVIDBScript(r.kindText, sizeof r.kindText, &a.dbinfo);
    // The kind goes in the high 16 bits and the account type in the low bits, e.g. kind 3 with
    // type 1 gives 3*65536+1 = 196609.
    r.type = static_cast<uint32_t>(a.dbinfo.kind) * 65536u + a.type;
  });
}

// The node is allocated, and its text fields are terminated and checked, before lock_ is taken, so
// a refused or unterminated record never reaches the list. An allocation failure returns
// QV_ERR_MALLOC.
uint32_t CDBAccountStore::SetUserInfo(uint32_t id, const tagAccountDBService* incoming, uint32_t* newId) {
  std::unique_ptr<DBAccountNode> fresh;
  try {
    fresh = std::make_unique<DBAccountNode>();
  } catch (const std::bad_alloc&) {
    return QV_ERR_MALLOC;
  }
  tagAccountDBService& a = fresh->account;
  a = *incoming;
  qvm::TerminateField(a.name);
  qvm::TerminateField(a.username);
  qvm::TerminateField(a.password);
  qvm::TerminateField(a.memo);
  qvm::TerminateField(a.gather);
  qvm::TerminateField(a.replace);
  for (auto& t : a.tables) qvm::TerminateField(t);
  for (auto& r : a.rules) {
    qvm::TerminateField(r.name);
    qvm::TerminateField(r.alias);
    qvm::TerminateField(r.columns);
    qvm::TerminateField(r.condition);
  }
  a.modified = TMTick.load();
  if (uint32_t refused = DBCheckAccount(a)) return refused;
  std::lock_guard<std::mutex> hold(lock_);
  const tagAccountDBService* stored = nullptr;
  // The console leaves the table list empty when it did not load it.
  uint32_t result = PlaceLocked(id, std::move(fresh), [](tagAccountDBService& record, const tagAccountDBService& old) {
    // The incoming flag is always replaced by the stored one. Tables and rules are replaced only
    // together: an all-empty incoming table list keeps both from the old record.
    record.tableListFlag = old.tableListFlag;
    if (TablesEmpty(record)) {
      std::memcpy(record.tables, old.tables, sizeof record.tables);
      std::memcpy(record.rules, old.rules, sizeof record.rules);
    }
  }, &stored);
  if (result != QV_SUCCESS) return result;
  // The mask is refreshed from the record as stored, after PlaceLocked has merged it.
  if (newId) *newId = stored->id;
  TakeMask(*stored);
  return QV_SUCCESS;
}

void CDBAccountStore::GetMaskInfo(char owner[64], char stampColumn[64]) {
  std::lock_guard<std::mutex> hold(lock_);
  // The caller's buffers must hold at least 64 bytes each; the copies are taken under lock_ so
  // both halves come from the same moment.
  std::memcpy(owner, maskOwner_, 64);
  std::memcpy(stampColumn, maskStamp_, 64);
}

bool CDBAccountStore::Get(uint32_t id, tagAccountDBService* out) {
  std::lock_guard<std::mutex> hold(lock_);
  DBAccountNode* n = FindById(id);
  if (!n) return false;
  *out = n->account;
  return true;
}

uint32_t CDBAccountStore::UpdateInfo(uint32_t id, tagAccountDBService* out, uint32_t& version) {
  return CopyIfChanged(id, version, [&](const tagAccountDBService& a) { *out = a; });
}

// Gated by the version in the same way as UpdateInfo, but copies only the connection info.
uint32_t CDBAccountStore::GetDBInfo(uint32_t id, tagDBConnInfo* out, uint32_t& version) {
  return CopyIfChanged(id, version, [&](const tagAccountDBService& a) { *out = a.dbinfo; });
}

bool CDBAccountStore::GetTableList(uint32_t id, const char* user, char* out) {
  std::lock_guard<std::mutex> hold(lock_);
  // A non-empty user name takes precedence over the id.
  DBAccountNode* n = (user && user[0]) ? FindByName(user) : FindById(id);
  if (!n) return false;
  const tagAccountDBService& a = n->account;
  // The output is one flag byte followed by QVDB_MAX_TABLES slots of 64 bytes at offset 1+i*64, so
  // out must hold 1+64*QVDB_MAX_TABLES bytes.
  out[0] = static_cast<char>(a.tableListFlag);
  for (int i = 0; i < QVDB_MAX_TABLES; ++i) {
    char* slot = out + 1 + i * 64;
    std::memcpy(slot, a.tables[i], 64);
    // Empty slots are copied as zeros, and the scan continues past them.
    if (!a.tables[i][0]) continue;
    for (const auto& r : a.rules) {
      if (!r.name[0]) break;
      // The first rule whose name matches case-insensitively supplies the alias, e.g. table
      // "Orders" with rule "orders" aliased "ord" yields "ord"; an empty alias leaves the table
      // name.
      if (strncasecmp(r.name, a.tables[i], 64) == 0) {
        if (r.alias[0]) std::memcpy(slot, r.alias, 64);
        break;
      }
    }
  }
  return true;
}

uint32_t CDBAccountStore::CheckLogon(const tagReqDBSLogon& block, const uint8_t address[4], uint32_t& id,
                                     uint64_t& onlineId, tagAccountDBService* copy, std::string* script) {
  // Written by the check callback and handed out by the second one as the script.
  char text[200];
  return Logon(
      block, address, id, onlineId,
      [&](const tagAccountDBService& a, uint64_t* entry) {
        QVIDBScript(text, sizeof text, &a.dbinfo);
        return static_cast<uint32_t>(online_->CheckAndLogon(a.name, address, a.ipaccess, 64, a.maxonline, text, entry));
      },
      [&](const tagAccountDBService& a) {
        if (copy) *copy = a;
        if (script) *script = text;
      });
}

void CDBAccountStore::ReportDay(uint32_t accountId, uint32_t a, uint32_t b, uint32_t c, uint32_t e, uint32_t f) {
  std::lock_guard<std::mutex> hold(lock_);
  DBAccountNode* n = FindById(accountId);
  if (!n) return;
  QVPSetTransInfoDownload(n->days, b, c, a);
  // The sum is taken in 64 bits, so e=0xFFFFFFFF with f=1 gives 4294967296 and still records an
  // upload, where a 32-bit sum would wrap to 0.
  if (uint64_t{e} + f) QVPSetTransInfoUpload(n->days, e, f, 0);
  // Marks the node so its day records are saved.
  n->dirty = true;
}
