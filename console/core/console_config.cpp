/*
 * Loads and saves the console's own ini at IniPath(): the language file, random-password settings,
 * the tree and page position, and the list of server registrations. Load fills the public fields.
 * Index 0 of registrations is always the local server, built by ReadLocalServer from the daemon's
 * config/system.ini; itemregN sections follow it. Registration fields are packed into '|'-joined
 * values and read back with the Fields cursor, so WriteRegistration and Append refuse values that
 * would split wrongly. SaveAll rewrites the whole file through a temporary copy, and Append and
 * Delete change the list and then save. IConsoleProfile keeps per-program settings in an ini under
 * the user's configuration folder.
 */
#include "concore/console_config.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "concore/console_helpers.h"
#include "concore/lang_table.h"
#include "file_bytes.h"
#include "platform/files.h"
#include "platform/install_path.h"
#include "platform/processes.h"
#include "platform/service_control.h"
#include "platform/settings.h"
#include "qvfile/safe_name.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvmemory/fields.h"
#include "qvmemory/gbk_text.h"
#include "qvnetctrl/listen_setting.h"
#include "qvplus/text.h"

namespace {

// Used by ReadLocalServer only when account0 has an empty user and the admin_password setting
// gives no other text.
constexpr const char* kDefaultAdminPassword = "417263";

// The ini value as a mutable text for QVPGetApart.
std::string Value(const IQVIniCtrl& ini, const char* section, const char* key, const char* def = "") {
  // Values pass through a 512-byte buffer, so a result holds at most 511 bytes; def stands in when
  // the key is absent.
  char buf[512] = {};
  ini.GetString(section, key, def, buf, sizeof buf);
  return buf;
}

// Cursor over one '|'-joined value. The added NUL lets QVPGetApart work in place on text.data(),
// and pos carries over between calls, so fields must be taken in the order they were written.
// Number parses the next field with strtol, which gives 0 for an empty or non-numeric field. Rest
// returns everything after the fields already taken, '|' included.
struct Fields {
  std::string text;
  int pos = 0;
  explicit Fields(std::string t) : text(std::move(t)) { text.push_back('\0'); }
  const char* Next() { return QVPGetApart(text.data(), &pos, '|'); }
  const char* Rest() { return text.data() + pos; }
  long Number() { return std::strtol(Next(), nullptr, 10); }
};

// Guards names that are joined onto a folder to form a path; an empty name is refused as well.
bool PlainFileName(const std::string& name) { return !name.empty() && QVFIsSafeName(name.c_str()); }

// Tells whether a stored registration repeats the local server. Name, user and password compare
// without case, port and flags exactly; host and the other fields are not compared.
bool SameEntry(const tagNetConnInfo& a, const tagNetConnInfo& b) {
  return strcasecmp(a.name, b.name) == 0 && strcasecmp(a.user, b.user) == 0 &&
         strcasecmp(a.password, b.password) == 0 && a.port == b.port && a.flags == b.flags;
}

}  // namespace

// An empty folder means the install folder, normalized to end in '/' so that folder_ + "language"
// forms a path.
CConsoleConfig::CConsoleConfig(std::string folder)
    : folder_(folder.empty() ? NormalizePath(qvplat::InstallFolder(), true) : std::move(folder)) {}

void CConsoleConfig::Load() {
  IQVIniCtrl ini("%s", IniPath().c_str());
  const char* lang = std::getenv("LANG");
  const std::string def = DefaultLanguageFile(lang ? lang : "");
  // The default comes from LANG; a missing LANG is passed on as an empty text.
  languageFile = Value(ini, "system", "rspath", def.c_str());
  // The name becomes a path: anything but a plain file name takes the default.
  if (!PlainFileName(languageFile)) languageFile = def;

  Fields rand(Value(ini, "system", "randpasswd", "8|-1"));
  const uint32_t length = static_cast<uint32_t>(rand.Number());
  // Keeps the length in 1..32. "40" gives 32, and "0" or "1" gives 1. A negative text such as "-5"
  // becomes a huge unsigned value and so also gives 32.
  randLength = length >= 32 ? 32 : length < 2 ? 1 : length;
  randOptions = static_cast<int32_t>(rand.Number());

  Fields tree(Value(ini, "system", "idtree"));
  const uint32_t high = static_cast<uint32_t>(tree.Number());
  const uint32_t low = static_cast<uint32_t>(tree.Number());
  // The two halves are read as Format64Ini writes them: "3|7" gives 0x0000000300000007, and a half
  // written as -1 becomes 0xFFFFFFFF. A missing key gives 0.
  treeNode = static_cast<uint64_t>(high) << 32 | low;
  // The main view keeps its tab position here; positions beyond 15 are no tab.
  const long p = ini.GetInt("system", "idpage", 0);
  // Negative positions fall back to 0 as well.
  page = p >= 0 && p <= 15 ? static_cast<int>(p) : 0;

  // Language files in name order, offered in the reverse of it.
  languages.clear();
  std::vector<std::string> names;
  qvplat::FolderReader reader;
  // A missing language folder leaves the list empty. Only names longer than the suffix and ending
  // in .lng, in any case, are taken.
  if (reader.Open((folder_ + "language").c_str())) {
    std::string name;
    while (reader.Next(&name))
      if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".lng") == 0) names.push_back(name);
  }
  // After the sort, each file goes to the front, so a.lng then b.lng end up offered as b.lng
  // first.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string bytes;
    if (!concore::ReadFileBytes(folder_ + "language/" + name, &bytes)) continue;
    // The title is the first line, cut to at most 62 bytes on a whole GBK character, then trimmed.
    // The NUL lets QVPTrimString work in place, and resize drops what it cut off. Files that
    // cannot be read, and files whose first line trims to empty, are not offered.
    const std::string_view line = std::string_view(bytes).substr(0, bytes.find('\n'));
    std::string first(line.substr(0, qvm::CutGbk(line, 62)));
    first.push_back('\0');
    QVPTrimString(first.data());
    first.resize(std::strlen(first.c_str()));
    if (!first.empty()) languages.insert(languages.begin(), {first, name});
  }

  // The local server is pushed first so that it is always index 0; SaveAll skips that index and
  // Delete never removes it.
  registrations.clear();
  tagNetConnInfo local{};
  ReadLocalServer(&local);
  registrations.push_back(local);
  // Sections are read as itemreg1, itemreg2, ... up to the first whose account trims to empty, so
  // the numbering must have no gaps; SaveAll writes it that way.
  for (int n = 1;; ++n) {
    char section[32];
    std::snprintf(section, sizeof section, "itemreg%d", n);
    std::string account = Value(ini, section, "account");
    account.push_back('\0');
    if (QVPTrimString(account.data()) == 0) break;
    tagNetConnInfo entry{};
    ReadRegistration(ini, section, &entry);
    // A saved entry equal to the local server is dropped so that the local server is not listed
    // twice.
    if (SameEntry(entry, local)) continue;
    registrations.push_back(entry);
  }
}

// Clears the entry, then reads each key's fields in the order WriteRegistration writes them. The
// keys are account = user|password|name, network = flags|host|port|soapHost|soapPort, proxy =
// host|port|user|password and timeout = connect|send|recv. The name is taken with Rest, so it may
// contain '|'. Both passwords pass through DecodeStoredPassword. Missing keys leave empty texts
// and zero numbers.
void CConsoleConfig::ReadRegistration(const IQVIniCtrl& ini, const char* section, tagNetConnInfo* e) {
  *e = {};
  Fields account(Value(ini, section, "account"));
  qvm::SetField(e->user, account.Next());
  qvm::SetField(e->password, DecodeStoredPassword(account.Next()));
  qvm::SetField(e->name, account.Rest());
  Fields net(Value(ini, section, "network"));
  e->flags = static_cast<uint32_t>(net.Number());
  qvm::SetField(e->host, net.Next());
  e->port = static_cast<uint32_t>(net.Number());
  qvm::SetField(e->soapHost, net.Next());
  e->soapPort = static_cast<uint32_t>(net.Number());
  qvm::SetField(e->pipeName, Value(ini, section, "pipe"));
  qvm::SetField(e->localPath, Value(ini, section, "localpath"));
  Fields proxy(Value(ini, section, "proxy"));
  qvm::SetField(e->proxyHost, proxy.Next());
  e->proxyPort = static_cast<uint32_t>(proxy.Number());
  qvm::SetField(e->proxyUser, proxy.Next());
  qvm::SetField(e->proxyPassword, DecodeStoredPassword(proxy.Next()));
  Fields timeout(Value(ini, section, "timeout"));
  e->connectTimeout = static_cast<uint32_t>(timeout.Number());
  e->sendTimeout = static_cast<uint32_t>(timeout.Number());
  e->recvTimeout = static_cast<uint32_t>(timeout.Number());
}

namespace {
// The field that would shift the fields after it on the next load, or null.
const char* RefusedField(const tagNetConnInfo& e) {
  // sharesValue marks fields that have later fields after them in the same '|'-joined value, where
  // a '|' would move those later fields on reading. Any field is refused if it holds CR or LF,
  // which would end the ini line. Fields are checked in table order, and the first one that fails
  // is named.
  struct Check {
    const char* name;
    std::string value;
    bool sharesValue;
  } checks[] = {{"user", qvm::GetField(e.user), true},
                {"password", qvm::GetField(e.password), false},
                {"name", qvm::GetField(e.name), false},
                {"host", qvm::GetField(e.host), true},
                {"soapHost", qvm::GetField(e.soapHost), true},
                {"pipeName", qvm::GetField(e.pipeName), false},
                {"localPath", qvm::GetField(e.localPath), false},
                {"proxyHost", qvm::GetField(e.proxyHost), true},
                {"proxyUser", qvm::GetField(e.proxyUser), true},
                {"proxyPassword", qvm::GetField(e.proxyPassword), false}};
  for (const Check& c : checks) {
    const bool lineBreak = c.value.find_first_of("\r\n") != std::string::npos;
    if (lineBreak || (c.sharesValue && c.value.find('|') != std::string::npos)) return c.name;
  }
  return nullptr;
}
}  // namespace

// On refusal nothing is written and field gets the name of the first bad field. Otherwise all six
// keys are written, and field becomes "value" if any write reports failure. Numbers are written
// through int casts, and strtol reads them back through the same unsigned casts: 0xFFFFFFFF is
// written as -1 and read back as 0xFFFFFFFF.
bool CConsoleConfig::WriteRegistration(IQVIniCtrl& ini, const char* section, const tagNetConnInfo& e,
                                       std::string* field) {
  if (const char* refused = RefusedField(e)) {
    if (field) *field = refused;
    return false;
  }
  const std::string user = qvm::GetField(e.user), name = qvm::GetField(e.name), host = qvm::GetField(e.host),
                    soapHost = qvm::GetField(e.soapHost), proxyHost = qvm::GetField(e.proxyHost),
                    proxyUser = qvm::GetField(e.proxyUser);
  const std::string password = EncodeStoredPassword(qvm::GetField(e.password));
  const std::string proxyPassword = EncodeStoredPassword(qvm::GetField(e.proxyPassword));
  bool ok = ini.SetInfo(section, "account", "%s|%s|%s", user.c_str(), password.c_str(),
                        name.c_str());
  ok &= ini.SetInfo(section, "network", "%d|%s|%d|%s|%d", static_cast<int>(e.flags), host.c_str(),
                    static_cast<int>(e.port), soapHost.c_str(), static_cast<int>(e.soapPort)) != 0;
  ok &= ini.SetString(section, "pipe", qvm::GetField(e.pipeName).c_str()) != 0;
  ok &= ini.SetString(section, "localpath", qvm::GetField(e.localPath).c_str()) != 0;
  ok &= ini.SetInfo(section, "proxy", "%s|%d|%s|%s", proxyHost.c_str(), static_cast<int>(e.proxyPort),
                    proxyUser.c_str(), proxyPassword.c_str()) != 0;
  ok &= ini.SetInfo(section, "timeout", "%d|%d|%d", static_cast<int>(e.connectTimeout),
                    static_cast<int>(e.sendTimeout), static_cast<int>(e.recvTimeout)) != 0;
  if (!ok && field) *field = "value";
  return ok;
}

void CConsoleConfig::ReadLocalServer(tagNetConnInfo* e) const {
  *e = {};
  IQVIniCtrl system("%sconfig/system.ini", folder_.c_str());
  // A missing access key reads as -1. That has bit 1 set, so flags becomes 0x11. Access 2 gives
  // 0x04, and access 0 gives 0.
  const long access = system.GetInt("system", "access", -1);
  // Read as the daemon reads it, so the console finds it where it listens.
  char listenText[256] = {};
  system.GetString("system", "listen", kNETDefaultListen, listenText, sizeof listenText);
  const NETListenSetting listen = NETParseListen(listenText);
  e->port = listen.port;
  qvm::SetField(e->pipeName, listen.pipeName);
  qvm::SetField(e->host, "127.0.0.1");
  e->flags = (access & 1) ? 0x11 : (access & 2) ? 0x04 : 0;
  // account0 defaults to "admin|1", whose first field gives the user admin. An empty first field
  // also gives admin, with the password taken from the admin_password setting.
  Fields account(Value(system, "accounts", "account0", "admin|1"));
  const std::string user = account.Next();
  if (user.empty()) {
    qvm::SetField(e->user, "admin");
    qvm::SetField(e->password, qvplat::SettingText("system", "admin_password", kDefaultAdminPassword));
  } else {
    qvm::SetField(e->user, user);
    // The user names a file: a name that is not a plain component reads none.
    if (QVFIsSafeName(user.c_str())) {
      IQVIniCtrl file("%sconfig/system/%s.ini", folder_.c_str(), user.c_str());
      char password[64];
      unsigned char flag = 0;
      file.GetPasswd("account", "password", password, &flag);
      // Any other flag holds the account's digest, which is no password.
      if (flag == 0) qvm::SetField(e->password, password);
    }
  }
  qvm::SetField(e->name, "local");
}

bool CConsoleConfig::SaveAll() {
  // Built in memory and written whole over the old file (IQVIniCtrl saves
  // through a temporary file): a failed write keeps every registration.
  const std::string path = IniPath();
  const std::string temp = path + ".new";
  // A leftover .new file from an earlier save is removed first, so that the new file holds only
  // what is set below.
  qvplat::RemoveFile(temp.c_str());
  bool ok;
  {
    // The ini object ends with this block, before the file is given its permissions and renamed.
    IQVIniCtrl ini("%s", temp.c_str());
    ini.SetString("system", "rspath", languageFile.c_str());
    ini.SetInfo("system", "randpasswd", "%d|%d", static_cast<int>(randLength), static_cast<int>(randOptions));
    ini.SetString("system", "idtree", Format64Ini(treeNode).c_str());
    ini.SetInfo("system", "idpage", "%d", page);
    int n = 0;
    // Index 0, the local server, is skipped, because Load rebuilds it from system.ini. The others
    // are numbered from 1 without gaps, as Load's loop needs.
    for (auto it = std::next(registrations.begin()); registrations.size() > 1 && it != registrations.end(); ++it) {
      char section[32];
      std::snprintf(section, sizeof section, "itemreg%d", ++n);
      WriteRegistration(ini, section, *it);
    }
    ok = ini.Save() != 0;
  }
  // The file is made owner-only before it replaces the old one. On any failure the temporary copy
  // is removed and the old file stays as it was.
  if (ok) ok = qvplat::SetPermissions(temp.c_str(), 0600) && qvplat::RenamePath(temp.c_str(), path.c_str());
  if (!ok) qvplat::RemoveFile(temp.c_str());
  return ok;
}

// A refused entry is not added, and its field is named in refusedField. The save result is not
// reported. The returned pointer stays valid only until registrations next grows or loses an
// element.
tagNetConnInfo* CConsoleConfig::Append(const tagNetConnInfo& entry, std::string* refusedField) {
  if (const char* refused = RefusedField(entry)) {
    if (refusedField) *refusedField = refused;
    return nullptr;
  }
  registrations.push_back(entry);
  SaveAll();
  return &registrations.back();
}

// Matches by address, so entry must point into registrations; the first entry, the local server,
// is never erased. The file is saved whether or not anything was removed, and the result is that
// save's.
bool CConsoleConfig::Delete(const tagNetConnInfo* entry) {
  for (auto it = registrations.begin(); it != registrations.end(); ++it)
    if (&*it == entry && it != registrations.begin()) {
      registrations.erase(it);
      break;
    }
  return SaveAll();
}

// A name the service manager knows is started through systemctl, with "--" so that the name is
// never read as an option. Any other name is run from the install folder. Both are spawned
// detached, and nothing here waits for them.
void StartDaemonService(const char* name) {
  const qvplat::ServiceManager manager;
  if (qvplat::ServiceManaged(manager, name)) {
    qvplat::SpawnDetached("/usr/bin/systemctl", {"systemctl", "start", "--no-ask-password", "--", name});
    return;
  }
  const std::string program = qvplat::InstallFolder() + name;
  qvplat::SpawnDetached(program, {program});
}

// Creates the profile folder owner-only and opens <program>.ini in it. The destructor saves that
// ini and deletes it, since the profile owns ini_.
IConsoleProfile::IConsoleProfile(const std::string& program) {
  const std::string folder = FolderPath();
  qvplat::MakeFolder(folder.c_str(), 0700);
  ini_ = new IQVIniCtrl("%s%s.ini", folder.c_str(), program.c_str());
}

IConsoleProfile::~IConsoleProfile() {
  ini_->Save();
  delete ini_;
}

std::string IConsoleProfile::FolderPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Uses XDG_CONFIG_HOME when it is set and non-empty, else $HOME/.config, else /tmp/.config. The
  // base is created here; the subfolder below it is created by the constructor.
  std::string base = xdg && *xdg ? xdg : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.config";
  qvplat::MakeFolder(base.c_str(), 0700);
  return base + "/qorsystem/";
}

long IConsoleProfile::GetInt(const char* section, const char* key, long def) const {
  return ini_->GetInt(section, key, def);
}
std::string IConsoleProfile::GetText(const char* section, const char* key, const char* def) const {
  return Value(*ini_, section, key, def);
}
bool IConsoleProfile::SetInt(const char* section, const char* key, long value) {
  return ini_->SetInfo(section, key, "%ld", value) != 0;
}
bool IConsoleProfile::SetText(const char* section, const char* key, const std::string& value) {
  return ini_->SetString(section, key, value.c_str()) != 0;
}
bool IConsoleProfile::Save() { return ini_->Save() != 0; }
