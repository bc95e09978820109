// config/system.ini, the system accounts with their files, and the FTP domain
// list of the system module.
//
// The accounts are kept by the account-list engine (qvaccounts/account_list.h).
// A system account's file is written as soon as the account changes, and the
// account list in config/system.ini right after it; an old file is deleted
// only once nothing names it any more (rename, delete). A list line that
// cannot be loaded is skipped and logged, and kept in the list by every save. Every write replaces
// its file whole (temporary file, sync, rename), so a crash at any moment
// leaves either the old or the new state, never an account that reloads with
// the defaults of a missing file.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core_config.h"
#include "ftp_domain_changes.h"
#include "platform/settings.h"
#include "platform/socket.h"
#include "qvdaemon/system_module.h"
#include "qvfile/paths.h"
#include "qvfile/safe_name.h"
#include "qvaccounts/account_keys.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvnetctrl/listen_setting.h"
#include "qvnetctrl/pipe_path.h"
#include "qvplus/digest.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "qvplus/rule_checks.h"
#include "qvplus/text.h"
#include "qvtimer/clock.h"
#include "qvupdate2/update.h"


namespace {

// Each folder is created under MAIN_PATH at every LoadConfig. Parents come before their subfolders
// in the list.
const char* const kFolders[] = {
    "ftpdomains", "language", "update", "config", "config/system", "config/flservice", "config/fltransfer",
    "config/dbservice", "config/dbtransfer", "wsdl", "srvcache", "cltcache", "sqlerror", "clterror", "errorupload",
    "transinfo", "transinfo/flservice", "transinfo/fltransfer", "transinfo/dbservice", "transinfo/dbtransfer",
    "transinfo/backup", "transinfo/backup/flservice", "transinfo/backup/fltransfer", "transinfo/backup/dbservice",
    "transinfo/backup/dbtransfer", "loginfo", "loginfo/system", "loginfo/ftpservice", "loginfo/flservice",
    "loginfo/fltransfer", "loginfo/dbservice", "loginfo/dbtransfer", "loginfo/backup", "loginfo/backup/system",
    "loginfo/backup/ftpservice", "loginfo/backup/flservice", "loginfo/backup/fltransfer", "loginfo/backup/dbservice",
    "loginfo/backup/dbtransfer"};
// Scratch folders that do not survive a restart.
const char* const kScratchFolders[] = {"wsdl", "srvcache", "cltcache", "sqlerror", "clterror", "errorupload"};
// LoadConfig archives each folder into a path built by inserting "/backup" after its first part,
// so "loginfo/system/" goes to "loginfo/backup/system/".
const char* const kBackedUp[] = {"transinfo/flservice/", "transinfo/fltransfer/", "transinfo/dbservice/",
                                 "transinfo/dbtransfer/", "loginfo/flservice/", "loginfo/fltransfer/",
                                 "loginfo/dbservice/", "loginfo/dbtransfer/", "loginfo/ftpservice/",
                                 "loginfo/system/"};
// Created under each domain's folder by CreateDomainFolders.
const char* const kDomainFolders[] = {"users", "groups", "transinfo", "loginfo",
                                      "backup", "backup/transinfo", "backup/loginfo"};

// Also refuses a name that fills the whole array without a terminator.
bool IsUsableName(const char* name, size_t size) {
  return QVFIsSafeName(name, size) && ::strnlen(name, size) < size;
}

// No check is made on the name here, and "admin" gives MAIN_PATH + "config/system/admin.ini".
// Callers pass names that went through the list's own checks.
std::string AccountPath(const std::string& name) { return std::string(MAIN_PATH) + "config/system/" + name + ".ini"; }

// The entries of [ftpdomains] in key order: "id|bind|port|modified|name", the
// name being the rest of the line. A value shorter than 3 characters ends the
// list; an entry that does not read whole, or has id 0 or no name, is skipped.
std::vector<tagFtpDomain> ReadDomainList(IQVIniCtrl& ini) {
  std::vector<tagFtpDomain> listed;
  // Reads at most QVD_MAX_DOMAINS keys, domain0 upward.
  for (int i = 0; i < QVD_MAX_DOMAINS; ++i) {
    char value[256] = {};
    ini.GetString("ftpdomains", ini.KEY("domain%d", i), "", value, sizeof value);
    QVPTrimString(value);
    // A missing key reads as "", so the first gap ends the list and any later keys are not read.
    if (std::strlen(value) < 3) break;
    unsigned long fields[4] = {};
    const char* p = value;
    bool whole = true;
    // Each of the four numbers must be followed by '|'. For example, "3|0|2121|100|ftp one" gives
    // id 3, bind 0, port 2121, modified 100 and the name "ftp one". A field with no digits or no
    // '|' stops parsing and the entry is skipped.
    for (int f = 0; f < 4 && whole; ++f) {
      char* end = nullptr;
      fields[f] = std::strtoul(p, &end, 10);
      whole = end != p && *end == '|';
      p = whole ? end + 1 : p;
    }
    tagFtpDomain record{};
    record.id = static_cast<uint32_t>(fields[0]);
    record.bindAddress = static_cast<uint32_t>(fields[1]);
    // The port is cut to 16 bits without a range check.
    record.port = static_cast<uint16_t>(fields[2]);
    record.modified = static_cast<uint32_t>(fields[3]);
    if (!whole || record.id == 0 || *p == '\0') continue;
    qvm::SetField(record.name, p);
    listed.push_back(record);
  }
  return listed;
}

// Keys are renumbered from domain0 at every save, in the order of domains_ rather than by id, and
// the other "domain" keys are then removed.
void WriteDomainList(IQVIniCtrl& ini, const std::vector<std::unique_ptr<CQVFTPService>>& domains) {
  int n = 0;
  for (auto& domain : domains) {
    tagFtpDomain d = domain->Domain();
    ini.SetInfo("ftpdomains", ini.KEY("domain%d", n++), "%d|%d|%d|%d|%s", d.id, d.bindAddress, d.port, d.modified,
                qvm::GetField(d.name).c_str());
  }
  ini.RemoveOther("ftpdomains", "domain", 6, n, 9999);
}

// Run on records from outside so that each field is terminated within its array before names are
// checked or compared.
void TerminateAccount(tagSysAccount& a) {
  qvm::TerminateField(a.name);
  qvm::TerminateField(a.password);
  qvm::TerminateField(a.user);
  qvm::TerminateField(a.memo);
}
}  // namespace

// Lets the system pick a port by listening on port 0 and reads it back. It returns 0 on failure,
// which StartListening treats as a failed attempt.
uint32_t QVDFreeTcpPort() {
  qvplat::ListenResult probe = qvplat::TcpListen(0, 1);
  if (probe.failed != qvplat::ListenResult::kOk) return 0;
  return qvplat::LocalPort(probe.fd.Get());
}

// The reason for a failure is dropped; callers see only false.
bool QVDPipeSocketPath(const std::string& pipeName, std::string* path) {
  std::string why;
  return NETPipePath(pipeName, path, &why);
}

std::string QVDListenPipe(const std::string& pipeName) { return NETListenPipe(pipeName); }

// The [system] admin_password setting, or kQVDDefaultAdminPassword when it is not set.
std::string QVDInitialAdminPassword() {
  return qvplat::SettingText("system", "admin_password", kQVDDefaultAdminPassword);
}

// ---------------------------------------------------------------- load

void CSystemModule::CreateFolders() {
  // Scratch folders are removed and then made again by the next loop, since kFolders lists them
  // too, so they start empty after every load.
  for (const char* folder : kScratchFolders) QVFRemoveDirectory((std::string(MAIN_PATH) + folder).c_str());
  for (const char* folder : kFolders) QVFCreateDirectory((std::string(MAIN_PATH) + folder).c_str());
}

// Runs in this order: folders; settings, accounts and domains under one hold of the account lock;
// log archives and log settings; then the default account, leftover temporary files and the
// password warning. It saves only when system.ini was missing or the default account was made.
void CSystemModule::LoadConfig() {
  CreateFolders();
  IQVIniCtrl ini("%sconfig/system.ini", MAIN_PATH);
  const bool hadFile = QVFIsExist(ini.Path().c_str(), 2) != 0;
  bool createdDefault = false;
  {
    auto hold = LockAccounts();
    tagSysSetting s{};
    long idmax = ini.GetInt("system", "idmax", 1);
    // Clamped to at least 1, so no account or domain gets id 0, which lookups treat as no entry.
    idmax_ = idmax < 1 ? 1u : static_cast<uint32_t>(idmax);
    // A missing key reads as -1, that is, every access bit set.
    s.access = static_cast<uint32_t>(ini.GetInt("system", "access", -1));
    char listenText[256] = {};
    ini.GetString("system", "listen", kNETDefaultListen, listenText, sizeof listenText);
    const NETListenSetting listen = NETParseListen(listenText);
    s.port = listen.port;
    qvm::SetField(s.pipe, listen.pipeName);
    uint8_t b1 = 0, b2 = 0;
    uint32_t l1 = 0, l2 = 0;
    // Default "0|30000|0": weekday 0, which OnMinute treats as any day. The third value is the day
    // of the last check.
    ini.GetInfo("system", "update", "0|30000|0", "B|L|L", &b1, &l1, &l2);
    s.updateWeekday = b1;
    s.updateTime = l1;
    // Restored so that a restart on the day of a check does not run it again.
    lastUpdateCheck_ = l2;
    b1 = b2 = 0;
    l1 = 0;
    ini.GetInfo("system", "reboot", "1|10000|0", "B|L|B", &b1, &l1, &b2);
    s.rebootWeekday = b1;
    s.rebootTime = l1;
    s.rebootMode = b2;
    b1 = b2 = 0;
    l1 = 0;
    ini.GetInfo("system", "loginfo", "3|0|1", "L|B|B", &l1, &b1, &b2);
    s.logKeep = l1;
    s.logLevel = b1;
    s.oldLogMode = b2;
    settings_ = s;

    accounts_.SetFolder(std::string(MAIN_PATH) + "config/system/");
    accounts_.KeepSkippedLines();
    // The first callback builds an account from its list name and id and reads its file. The
    // second accepts every id. The third logs a line that cannot be loaded; that line stays in the
    // list.
    accounts_.Load(
        ini, &idmax_, 0,
        [&](const char* name, uint32_t id) {
          auto a = std::make_unique<Account>();
          a->rec.id = id;
          qvm::SetField(a->rec.name, name);
          LoadAccountFileLocked(*a);
          return a;
        },
        [](uint32_t) { return true; },
        [&](const std::string& line) {
          systemLog_->Error(QV_LOG_SERVICE, 0, "system", "account [%s] cannot be loaded; kept in the list",
                            line.c_str());
        });
    // Loaded after the accounts under the same lock, because it drops account rights for domains
    // that did not load.
    LoadDomainsLocked(ini);
  }

  const tagSysSetting s = GetSettings();
  for (const char* folder : kBackedUp) {
    // The archive path is the part before the first '/', then "/backup", then the rest from that
    // '/' on.
    std::string archive = std::string(folder).substr(0, std::strchr(folder, '/') - folder) + "/backup" +
                          std::strchr(folder, '/');
    QVUBackup(MAIN_PATH, archive.c_str(), folder, static_cast<long>(s.logKeep), s.oldLogMode);
  }
  QVISetLogEnv(static_cast<long>(s.logKeep), static_cast<long>(s.logLevel));
  systemLog_->LoadLocal();
  ftpLog_->LoadLocal();

  {
    auto hold = LockAccounts();
    // Only a list without a single line gets the default account.
    if (accounts_.Size() == 0 && !accounts_.HasKeptLines()) {
      CreateDefaultAccountLocked();
      createdDefault = true;
    }
    // Removes temporary files that a save left behind without finishing.
    qvacc::RemoveTempFileOf(ini.Path());
    accounts_.RemoveTempFiles();
    // Only the built-in value is known to all: one the operator set is not.
    for (auto& a : accounts_.All())
      if (a->rec.passwordMode == QVP_PASSWD_PLAIN && qvm::GetField(a->rec.password) == kQVDDefaultAdminPassword)
        systemLog_->Error(QV_LOG_SERVICE, 0, "system",
                          "account [%s] still uses the initial administrator password; change it", a->rec.name);
  }
  // Writes system.ini when it was missing, or when a default account has to be listed in it.
  if (!hadFile || createdDefault) SaveConfig();
}

// Fills a record from its account file. fileName is set only when the file exists. When it is
// missing, the failure is logged and every value takes its default, and SaveConfig keeps such an
// account out of the list until its file is written.
void CSystemModule::LoadAccountFileLocked(Account& a) {
  IQVIniCtrl ini("%s", AccountPath(qvm::GetField(a.rec.name)).c_str());
  if (QVFIsExist(ini.Path().c_str(), 2)) {
    a.fileName = qvm::GetField(a.rec.name);
  } else {
    systemLog_->Error(QV_LOG_SERVICE, 0, "system", "the file of account [%s] is missing", a.rec.name);
  }
  uint8_t disabled = 0;
  uint32_t w[6] = {};
  // The file's order is disabled, then rights words 0, 5, 1, 2, 3, 4; SaveAccountFileLocked writes
  // them in the same order.
  ini.GetInfo("account", "property", "0|0|0|0|0|0|0", "B|L|L|L|L|L|L", &disabled, &w[0], &w[5], &w[1], &w[2], &w[3],
              &w[4]);
  a.rec.disabled = disabled;
  for (int i = 0; i < 6; ++i) QVDSetRights(a.rec.rights, i, w[i]);
  // The default expiry 99991231 is a YYYYMMDD value that CheckLogon compares with today.
  uint32_t expiry = 99991231, modified = 0, lastLogon = 0;
  ini.GetInfo("account", "access", "99991231|0|0", "L|L|L", &expiry, &modified, &lastLogon);
  a.rec.expiry = expiry;
  a.rec.modified = modified;
  a.rec.lastLogon = lastLogon;
  ini.GetString("account", "username", "", a.rec.user, sizeof a.rec.user);
  char password[64] = {};
  unsigned char mode = 0;
  ini.GetPasswd("account", "password", password, &mode);
  qvm::SetField(a.rec.password, password);
  a.rec.passwordMode = mode;
  ini.GetString("account", "memo", "", a.rec.memo, sizeof a.rec.memo);
  for (int i = 0; i < QVD_MAX_DOMAINS; ++i) {
    uint32_t id = 0, rights = 0;
    // Domain rights are read from access0 upward until a key is missing or its id is 0.
    if (!ini.GetInfo("ftpdomain", ini.KEY("access%d", i), "", "L|L", &id, &rights) || id == 0) break;
    a.rec.domains[i].domainId = id;
    a.rec.domains[i].rights = rights;
  }
  // A missing policy reads as 1, the same value CreateDefaultAccountLocked sets.
  a.rec.cardPolicy = static_cast<uint8_t>(ini.GetInt("networkcard", "policy", 1));
  ini.LoadNetcard("networkcard", a.rec.netcard, 64);
}

// Returns 1 once the file is saved, and only then sets fileName and clears dirty. savesWritten_ is
// counted only when the file's content changed, as IsDirty reports before Save.
int CSystemModule::SaveAccountFileLocked(Account& a) {
  const std::string name = qvm::GetField(a.rec.name);
  IQVIniCtrl ini("%s", AccountPath(name).c_str());
  const tagSysAccount& r = a.rec;
  ini.SetInfo("account", "property", "%d|%d|%d|%d|%d|%d|%d", r.disabled, QVDRights(r.rights, 0),
              QVDRights(r.rights, 5), QVDRights(r.rights, 1), QVDRights(r.rights, 2), QVDRights(r.rights, 3),
              QVDRights(r.rights, 4));
  ini.SetInfo("account", "access", "%d|%d|%d", r.expiry, r.modified, r.lastLogon);
  ini.SetString("account", "username", qvm::GetField(r.user).c_str());
  // Clear text never reaches the file: mode 0 is enciphered, mode 1 is a digest.
  ini.SetPasswd("account", "password", qvm::GetField(r.password).c_str(), r.passwordMode == QVP_PASSWD_MD5 ? 1 : 0);
  ini.SetString("account", "memo", qvm::GetField(r.memo).c_str());
  int n = 0;
  // Stops at the first empty slot; the keys after it are then removed.
  for (; n < QVD_MAX_DOMAINS && r.domains[n].domainId != 0; ++n)
    ini.SetInfo("ftpdomain", ini.KEY("access%d", n), "%d|%d", r.domains[n].domainId, r.domains[n].rights);
  ini.RemoveOther("ftpdomain", "access", 6, n, 9999);
  ini.SetInfo("networkcard", "policy", "%d", r.cardPolicy);
  ini.SaveNetcard("networkcard", r.netcard, 64);
  const bool wrote = ini.IsDirty();
  if (!ini.Save()) {
    systemLog_->Error(QV_LOG_SERVICE, 0, "system", "the file of account [%s] cannot be written", r.name);
    return 0;
  }
  if (wrote) savesWritten_.fetch_add(1);
  a.fileName = name;
  a.dirty = false;
  return 1;
}

// Gives "admin" the next id, every rights bit, no expiry, and the configured initial password in
// plain mode. Its file is written at once.
void CSystemModule::CreateDefaultAccountLocked() {
  auto a = std::make_unique<Account>();
  a->rec.id = idmax_++;
  qvm::SetField(a->rec.name, "admin");
  qvm::SetField(a->rec.user, "administrator");
  qvm::SetField(a->rec.password, QVDInitialAdminPassword());
  a->rec.expiry = 99991231;
  std::memset(a->rec.rights, 0xFF, sizeof a->rec.rights);
  a->rec.cardPolicy = 1;
  a->rec.passwordMode = QVP_PASSWD_PLAIN;
  a->rec.modified = TMTick.load();
  SaveAccountFileLocked(*accounts_.Add(std::move(a)));
}

// Rebuilds domains_ from the [ftpdomains] list. An entry with an unsafe name, or an id or name
// already loaded, is logged and skipped, so the first listing wins. Each loaded domain's logs are
// archived. Account rights naming a domain that did not load are removed and the account is marked
// dirty.
void CSystemModule::LoadDomainsLocked(IQVIniCtrl& ini) {
  domains_.clear();
  const tagSysSetting& s = settings_;
  std::vector<tagFtpDomain> listed = ReadDomainList(ini);
  // Before any domain loads: making one creates its folder, and a folder our
  // own unfinished rename took away must not come back empty under the old name.
  const bool noted = QVDSettleDomainChange(listed);
  for (tagFtpDomain& record : listed) {
    if (!IsUsableName(record.name, sizeof record.name) || FindDomainLocked(record.id) ||
        FindDomainByNameLocked(record.name)) {
      systemLog_->Error(QV_LOG_SERVICE, 0, "system", "ftp domain [%s] cannot be loaded", record.name);
      continue;
    }
    // Accounts and domains draw ids from the same counter, so it is raised past every listed
    // domain id.
    if (record.id >= idmax_) idmax_ = record.id + 1;
    std::unique_ptr<CQVFTPService> domain = MakeDomain(record);
    // MakeDomain returns null when the domain's folders cannot be made; such a domain is skipped
    // without a log line.
    if (!domain) continue;
    const std::string base = DomainFolder(record.name) + "/";
    QVUBackup(base.c_str(), "backup/transinfo/", "transinfo/", static_cast<long>(s.logKeep), s.oldLogMode);
    QVUBackup(base.c_str(), "backup/loginfo/", "loginfo/", static_cast<long>(s.logKeep), s.oldLogMode);
    domains_.push_back(std::move(domain));
  }
  // Rights in domains that no longer exist are dropped; the later entries move up.
  for (auto& a : accounts_.All()) {
    tagSysDomainRight kept[QVD_MAX_DOMAINS] = {};
    int n = 0;
    bool changed = false;
    for (int i = 0; i < QVD_MAX_DOMAINS && a->rec.domains[i].domainId != 0; ++i) {
      if (FindDomainLocked(a->rec.domains[i].domainId))
        kept[n++] = a->rec.domains[i];
      else
        changed = true;
    }
    if (changed) {
      std::memcpy(a->rec.domains, kept, sizeof kept);
      a->dirty = true;
    }
  }
  // The change note is dropped only after the list is saved, so an unfinished change is settled
  // again at the next load.
  if (noted && SaveDomainListLocked()) QVDDropDomainChangeNote();
}

// ---------------------------------------------------------------- save

int CSystemModule::SaveDomainListLocked() {
  // Writes only idmax and the domain list; the accounts and settings already in the file stay as
  // they are.
  IQVIniCtrl ini("%sconfig/system.ini", MAIN_PATH);
  ini.SetInfo("system", "idmax", "%d", idmax_);
  WriteDomainList(ini, domains_);
  if (!ini.Save()) {
    systemLog_->Error(QV_LOG_SERVICE, 0, "system", "%s cannot be written", "config/system.ini");
    return 0;
  }
  return 1;
}

// ok reports the account files. A failed system.ini write returns 0 even when they were all saved,
// and ListSaved then does not run.
int CSystemModule::SaveConfig() {
  auto hold = LockAccounts();
  // Account files first: the list in system.ini must never name a file that is not there yet.
  int ok = accounts_.SaveFiles([&](Account& a) { return SaveAccountFileLocked(a) == 1; }) ? 1 : 0;

  IQVIniCtrl ini("%sconfig/system.ini", MAIN_PATH);
  const tagSysSetting& s = settings_;
  ini.SetInfo("system", "idmax", "%d", idmax_);
  ini.SetInfo("system", "access", "%d", static_cast<int>(s.access));
  ini.SetInfo("system", "listen", "%d|%s", s.port, qvm::GetField(s.pipe).c_str());
  ini.SetInfo("system", "update", "%d|%d|%d", s.updateWeekday, s.updateTime, lastUpdateCheck_);
  ini.SetInfo("system", "reboot", "%d|%d|%d", s.rebootWeekday, s.rebootTime, s.rebootMode);
  ini.SetInfo("system", "loginfo", "%d|%d|%d", s.logKeep, s.logLevel, s.oldLogMode);
  // An account whose file could not be written is left out: listing it would load defaults.
  accounts_.WriteLines(ini, [](const Account& a) { return !a.fileName.empty(); });
  WriteDomainList(ini, domains_);
  const bool wrote = ini.IsDirty();
  if (!ini.Save()) {
    systemLog_->Error(QV_LOG_SERVICE, 0, "system", "%s cannot be written", "config/system.ini");
    return 0;
  }
  if (wrote) savesWritten_.fetch_add(1);
  // Files of renamed and deleted accounts go once the list no longer names them.
  if (ok) accounts_.ListSaved();
  return ok;
}

// ---------------------------------------------------------------- accounts

const char* CSystemModule::AccountKeys::Name(const Account& a) { return a.rec.name; }
uint32_t CSystemModule::AccountKeys::Id(const Account& a) { return a.rec.id; }

CSystemModule::Account* CSystemModule::FindAccountLocked(uint32_t id) { return accounts_.FindById(id); }

// The name is copied into a 64-byte field, the size names are stored in, before the lookup.
CSystemModule::Account* CSystemModule::FindAccountByNameLocked(const char* name) {
  char field[64] = {};
  qvm::SetField(field, name);
  return accounts_.FindByName(field);
}

// Checks run in this order: existence, disabled, expiry, network cards, password, then the
// initial-password rule, each with its own code. Expiry refuses from its own day on, since today
// equal to expiry already fails.
uint32_t CSystemModule::CheckLogon(const char* name, const char* password, const uint8_t cards[8][6], uint32_t* id,
                                   uint8_t rights[64], bool fromAfar, uint32_t address) {
  char user[64] = {}, given[64] = {};
  qvm::SetField(user, name);
  qvm::SetField(given, password);
  auto hold = LockAccounts();
  Account* a = FindAccountByNameLocked(user);
  if (!a) return QV_ERR_ACCOUNTNOTEXIST;
  if (a->rec.disabled) return QV_ERR_DISABLED;
  if (static_cast<uint32_t>(YYYYMMDD.load()) >= a->rec.expiry) return QV_ERR_EXPIRED;
  if (!QVICHKNetcard(cards, a->rec.netcard, 64, a->rec.cardPolicy)) return QV_ERR_NETWORKCARD;
  if (QVPChkpasswd(a->rec.passwordMode, given, a->rec.password) != 0) return QV_ERR_PASSWORD;
  // Compared with the configured initial password, not only the built-in one, so a remote logon
  // with either is refused.
  const bool initialPassword =
      a->rec.passwordMode == QVP_PASSWD_PLAIN && qvm::GetField(a->rec.password) == QVDInitialAdminPassword();
  if (initialPassword && fromAfar) {
    systemLog_->Error(QV_LOG_LOGON, a->rec.id, a->rec.name,
                      "logon with the initial administrator password from another machine refused; log on "
                      "locally and change it");
    return QV_ERR_DENIED;
  }
  // Marked dirty so that a later save writes the logon time.
  a->rec.lastLogon = TMTick.load();
  a->dirty = true;
  if (id) *id = a->rec.id;
  if (rights) std::memcpy(rights, a->rec.rights, 64);
  // Warns only for the built-in value, and at most once an hour per address.
  if (initialPassword && qvm::GetField(a->rec.password) == kQVDDefaultAdminPassword && BuiltInWarningDueLocked(address))
    systemLog_->Error(QV_LOG_LOGON, a->rec.id, a->rec.name, "logon with the initial administrator password; change it");
  return QV_SUCCESS;
}

// Remembers when each address was last warned. For example, warned at 1000: at 2000, 1000 seconds
// have passed, which is under an hour, so no warning; at 4700 it warns again and stores 4700. Once
// 1024 addresses are held, those older than an hour are removed before the new entry is added.
bool CSystemModule::BuiltInWarningDueLocked(uint32_t address) {
  constexpr uint32_t kHour = 3600;
  const uint32_t now = static_cast<uint32_t>(TIME_TICK.load());
  auto found = builtInWarned_.find(address);
  if (found != builtInWarned_.end() && now - found->second < kHour) return false;
  // Many addresses: those warned of more than an hour ago are forgotten.
  if (builtInWarned_.size() >= 1024)
    for (auto it = builtInWarned_.begin(); it != builtInWarned_.end();)
      it = now - it->second >= kHour ? builtInWarned_.erase(it) : std::next(it);
  builtInWarned_[address] = now;
  return true;
}

bool CSystemModule::GetAccount(uint32_t id, tagSysAccount* out) {
  auto hold = LockAccounts();
  Account* a = FindAccountLocked(id);
  if (!a) return false;
  if (out) *out = a->rec;
  return true;
}

// Creates an account when id is 0 and the name is free, giving it a new id and no last logon.
// Otherwise it updates account id and keeps its id and last logon. A name held by another account
// gives QV_ERR_ACCOUNTEXIST, and an unknown id gives QV_ERR_ACCOUNTNOTEXIST.
uint32_t CSystemModule::SetAccount(uint32_t id, const tagSysAccount& record) {
  tagSysAccount rec = record;
  TerminateAccount(rec);
  if (!qvacc::ListableName(rec.name)) return QV_ERR_DENIED;
  rec.modified = TMTick.load();
  auto hold = LockAccounts();
  Account* same = FindAccountByNameLocked(rec.name);
  Account* target = nullptr;
  bool saved = false;
  if (same) {
    if (id == 0 || same->rec.id != id) return QV_ERR_ACCOUNTEXIST;
    target = same;
  } else if (id != 0) {
    target = FindAccountLocked(id);
    if (!target) return QV_ERR_ACCOUNTNOTEXIST;
  }
  if (!target) {
    auto a = std::make_unique<Account>();
    rec.id = idmax_++;
    rec.lastLogon = 0;
    a->rec = rec;
    saved = SaveAccountFileLocked(*accounts_.Add(std::move(a)));
  } else {
    const std::string oldName = target->rec.name;
    rec.id = target->rec.id;
    rec.lastLogon = target->rec.lastLogon;
    target->rec = rec;
    accounts_.Renamed(target, oldName);
    // New file first; the old one goes when the list no longer names it.
    saved = SaveAccountFileLocked(*target);
  }
  // SaveConfig takes the account lock itself, so it is released first.
  hold.unlock();
  const int listed = SaveConfig();
  QVISetUpdate(1);
  // Kept in memory either way: the minute work tries the files again.
  return saved && listed ? QV_SUCCESS : QV_ERR_FILEWRITE;
}

// Removes the account from memory at once; its file is deleted only after SaveConfig has written a
// list without it.
uint32_t CSystemModule::DeleteAccount(uint32_t id, std::string* name) {
  if (name) name->clear();
  {
    auto hold = LockAccounts();
    std::unique_ptr<Account> gone = accounts_.Remove(id);
    if (!gone) return QV_ERR_ACCOUNTNOTEXIST;
    if (name) *name = qvm::GetField(gone->rec.name);
  }
  // The list stops naming the account before its file goes.
  SaveConfig();
  QVISetUpdate(1);
  return QV_SUCCESS;
}

// In MD5 mode the given text is stored as its digest, otherwise as given. Only the account file is
// rewritten, since the list line does not change.
uint32_t CSystemModule::SetAccountPassword(uint32_t id, const char* password) {
  int saved = 0;
  char text[64] = {};
  qvm::SetField(text, password);
  {
    auto hold = LockAccounts();
    Account* a = FindAccountLocked(id);
    if (!a) return QV_ERR_ACCOUNTNOTEXIST;
    if (a->rec.passwordMode == QVP_PASSWD_MD5) {
      char digest[33] = {};
      QVPMakeMd5(digest, sizeof digest, text, std::strlen(text));
      qvm::SetField(a->rec.password, digest);
    } else {
      qvm::SetField(a->rec.password, text);
    }
    a->rec.modified = TMTick.load();
    a->dirty = true;
    saved = SaveAccountFileLocked(*a);
  }
  QVISetUpdate(1);
  return saved ? QV_SUCCESS : QV_ERR_FILEWRITE;
}

// Returns the count of all accounts, even beyond max, while only the first max rows are filled.
// Either array may be null.
uint32_t CSystemModule::GetAccountList(tagUserList* rows, tagUserListEx* shortRows, uint32_t max) {
  auto hold = LockAccounts();
  uint32_t n = 0;
  for (auto& a : accounts_.All()) {
    if (n < max) {
      const tagSysAccount& r = a->rec;
      if (rows) {
        tagUserList row{};
        row.id = r.id;
        row.expiry = r.expiry;
        row.modified = r.modified;
        row.lastLogon = r.lastLogon;
        qvm::SetField(row.account, r.name);
        // The rights bytes are copied into kindText as they stand.
        std::memcpy(row.kindText, r.rights, sizeof r.rights);
        qvm::SetField(row.user, r.user);
        qvm::SetField(row.memo, r.memo);
        row.disabled = r.disabled;
        rows[n] = row;
      }
      if (shortRows) {
        tagUserListEx row{};
        row.id = r.id;
        qvm::SetField(row.account, r.name);
        shortRows[n] = row;
      }
    }
    ++n;
  }
  return n;
}

uint32_t CSystemModule::AccountCount() {
  auto hold = LockAccounts();
  return static_cast<uint32_t>(accounts_.Size());
}

// ---------------------------------------------------------------- domains

CQVFTPService* CSystemModule::FindDomainLocked(uint32_t id) {
  // Id 0 never matches a domain.
  if (id == 0) return nullptr;
  for (auto& d : domains_)
    if (d->Domain().id == id) return d.get();
  return nullptr;
}

CQVFTPService* CSystemModule::FindDomainByNameLocked(const char* name) {
  for (auto& d : domains_) {
    tagFtpDomain rec = d->Domain();
    char field[64] = {};
    qvm::SetField(field, name);
    if (qvacc::SameName(rec.name, field)) return d.get();
  }
  return nullptr;
}

// Returns 0 for an unknown account, domain id 0, a domain that is not loaded, or one the account
// has no entry for.
uint32_t CSystemModule::DomainRightsLocked(uint32_t accountId, uint32_t domainId) {
  Account* a = FindAccountLocked(accountId);
  if (!a || domainId == 0) return 0;
  // Every id, so that an unknown domain answers 202 like for the daemon's own tools.
  if (QVDRights(a->rec.rights, QVD_RIGHTS_FTP) & QVD_FTP_ALL_DOMAINS) return 0xFFFFFFFFu;
  if (!FindDomainLocked(domainId)) return 0;
  for (int i = 0; i < QVD_MAX_DOMAINS && a->rec.domains[i].domainId != 0; ++i)
    if (a->rec.domains[i].domainId == domainId) return a->rec.domains[i].rights;
  return 0;
}

// Empty for a null or unsafe name; callers treat the empty folder as failure.
std::string CSystemModule::DomainFolder(const char* name) {
  char field[64] = {};
  qvm::SetField(field, name);
  if (!name || !IsUsableName(name, 64)) return {};
  return std::string(MAIN_PATH) + "ftpdomains/" + field;
}

// Tries every subfolder even after one fails, and returns false if any of them failed.
bool CSystemModule::CreateDomainFolders(const char* name) {
  const std::string folder = DomainFolder(name);
  if (folder.empty()) return false;
  bool ok = QVFCreateDirectory(folder.c_str()) != 0;
  for (const char* sub : kDomainFolders) ok = QVFCreateDirectory((folder + "/" + sub).c_str()) && ok;
  return ok;
}

std::unique_ptr<CQVFTPService> CSystemModule::MakeDomain(tagFtpDomain record) {
  qvm::TerminateField(record.name);
  if (!CreateDomainFolders(record.name)) return nullptr;
  // A port of 0 means 21.
  if (record.port == 0) record.port = 21;
  const std::string folder = DomainFolder(record.name);
  return std::make_unique<CQVFTPService>(&record, ftpLog_.get(), folder.c_str(), 0, 0);
}

void CSystemModule::AppendDomainLocked(std::unique_ptr<CQVFTPService> domain) {
  if (domain) domains_.push_back(std::move(domain));
}

// Returns the replaced domain so the caller decides when to stop it. When no domain has the id,
// nothing changes and the new domain is destroyed together with the argument.
std::unique_ptr<CQVFTPService> CSystemModule::ReplaceDomainLocked(uint32_t id, std::unique_ptr<CQVFTPService> domain) {
  if (!domain) return nullptr;
  for (auto& d : domains_) {
    if (d->Domain().id != id) continue;
    std::unique_ptr<CQVFTPService> old = std::move(d);
    d = std::move(domain);
    return old;
  }
  return nullptr;
}

// Returns the removed domain, or null when no domain has the id.
std::unique_ptr<CQVFTPService> CSystemModule::RemoveDomainLocked(uint32_t id) {
  for (auto it = domains_.begin(); it != domains_.end(); ++it) {
    if ((*it)->Domain().id != id) continue;
    std::unique_ptr<CQVFTPService> old = std::move(*it);
    domains_.erase(it);
    return old;
  }
  return nullptr;
}
