/*
 * Reads a set-up file of bracketed sections and key=value lines, and applies each section in file
 * order to FTP domains under an install folder. ReadSections turns the file into Section records.
 * FtpApplySetup sends domain sections to ApplyDomain, which writes the domain's entry in
 * config/system.ini and then its settings, and sends every other section to a group, user or
 * delete step run against the domain's service. Services are found or opened through Domain and
 * kept in the caller's map, so one opened service serves every later section of that domain. The
 * first failure stops the run with a message, and the sections before it stay applied.
 */
#include "ftp_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "qvfile/paths.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/digest.h"
#include "qvplus/result_codes.h"
#include "ftp_domain_store.h"

namespace {

// std::getline yields no field after a trailing separator, so one empty part is added by hand:
// "a|b|" gives "a", "b", "". An empty text gives no parts, and "|a" gives "", "a".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// Strips spaces, tabs and carriage returns at both ends; a line of only those becomes "".
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Needs exactly four dot-separated parts of one to three characters each. Digits are not checked,
// so "10.*.*.*" passes and each part is stored as text in its four-byte field.
bool SetAddress(char (&out)[4][4], const std::string& text) {
  std::vector<std::string> parts = Split(text, '.');
  if (parts.size() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (parts[i].empty() || parts[i].size() > 3) return false;
    qvm::SetField(out[i], parts[i]);
  }
  return true;
}

// The six fields up to LOW are required; HIGH is optional. The rule is zeroed before filling, so
// an omitted HIGH leaves that address empty. Example: "0 0 0 235959 0 10.*.*.*" gives allow 0,
// weekday 0, start 0, end 235959, limit 0, low 10.*.*.* and no high.
bool ParseRule(const std::string& text, tagIPAccess* rule) {
  std::istringstream in(text);
  unsigned allow, weekday, start, end, limit;
  std::string low, high;
  if (!(in >> allow >> weekday >> start >> end >> limit >> low)) return false;
  in >> high;
  *rule = tagIPAccess{};
  rule->allow = static_cast<uint8_t>(allow);
  rule->weekday = static_cast<uint8_t>(weekday);
  rule->start = start;
  rule->end = end;
  rule->sessionLimit = limit;
  if (!SetAddress(rule->low, low)) return false;
  return high.empty() || SetAddress(rule->high, high);
}

// FOLDER|ACCESS[|QUOTA[|MASKS]] with the name given apart (home has none).
bool ParseMapping(const std::vector<std::string>& f, size_t at, tagMapedPath* m) {
  // `at` is the index of FOLDER. Mappings pass 1 because field 0 is their name, and the home
  // folder passes 0. FOLDER and ACCESS must both be present.
  if (f.size() < at + 2) return false;
  qvm::SetField(m->path, f[at]);
  // Base 0 makes a "0x" prefix read as hex and a leading 0 as octal, while the quota is always
  // read in base 10.
  m->access = static_cast<uint32_t>(std::strtoul(f[at + 1].c_str(), nullptr, 0));
  if (f.size() > at + 2) m->quotaMB = static_cast<uint32_t>(std::strtoul(f[at + 2].c_str(), nullptr, 10));
  if (f.size() > at + 3) {
    int i = 0;
    for (const std::string& mask : Split(f[at + 3], ',')) {
      // Empty masks are skipped and only the first eight non-empty ones are kept. A leading '!'
      // marks an exclude mask, and it is stripped from the stored pattern.
      if (mask.empty() || i >= 8) continue;
      tagFileMask& fm = m->masks[i++];
      if (mask[0] == '!') {
        fm.flags = QV_MASK_EXCLUDE;
        qvm::SetField(fm.pattern, mask.substr(1));
      } else {
        qvm::SetField(fm.pattern, mask);
      }
    }
  }
  return true;
}

// One bracketed section. domain is empty for [domain NAME] sections; keys keep file order and
// duplicates, so several ip= or map= lines are all applied.
struct Section {
  std::string kind;
  std::string domain;
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
};

// Only a leading '#' after trimming makes a comment line. "[user main bob]" gives kind "user",
// domain "main", name "bob", while "[domain main]" reads only a name. Names are single words, so
// anything after them is ignored.
bool ReadSections(const std::string& file, std::vector<Section>* out, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = "cannot read " + file;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']') {
        *error = "line " + std::to_string(number) + ": unclosed section";
        return false;
      }
      std::istringstream words(line.substr(1, line.size() - 2));
      Section s;
      words >> s.kind;
      if (s.kind == "domain") {
        words >> s.name;
      } else {
        words >> s.domain >> s.name;
      }
      if (s.name.empty()) {
        *error = "line " + std::to_string(number) + ": section without a name";
        return false;
      }
      out->push_back(s);
      continue;
    }
    size_t eq = line.find('=');
    // A key=value line before any section header is an error, not something silently dropped.
    if (eq == std::string::npos || out->empty()) {
      *error = "line " + std::to_string(number) + ": expected key=value inside a section";
      return false;
    }
    out->back().keys.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return true;
}

// Scans keys domain0 to domain63. A value under three characters ends the list, the same rule
// FtpReadDomainList uses, and that slot is taken for a new domain. A value whose fifth field
// equals the name is overwritten in place. It fails only when all 64 slots hold other names or the
// save fails.
bool WriteDomainEntry(const std::string& install, const FtpDomainEntry& e) {
  QVFCreateDirectory((install + "config/").c_str());
  IQVIniCtrl ini("%sconfig/system.ini", install.c_str());
  int slot = -1;
  for (int i = 0; i < 64; ++i) {
    char value[256];
    ini.GetString("ftpdomains", ini.KEY("domain%d", i), "", value, sizeof value);
    if (std::strlen(value) < 3) {
      if (slot < 0) slot = i;
      break;
    }
    std::vector<std::string> f = Split(value, '|');
    if (f.size() >= 5 && f[4] == e.name) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return false;
  // Written as id|bind|port|0|name, the layout FtpReadDomainList parses back.
  ini.SetInfo("ftpdomains", ini.KEY("domain%d", slot), "%u|%u|%u|0|%s", e.id, e.bind, e.port, e.name.c_str());
  return ini.Save() == 1;
}

// The map owns each service. The returned pointer stays valid while its entry stays in the map.
// nullptr means the name is not in config/system.ini.
CQVFTPService* Domain(const std::string& install, const std::string& name, FtpDomainMap* services) {
  auto it = services->find(name);
  if (it != services->end()) return it->second.get();
  auto list = FtpReadDomainList(install);
  auto entry = list.find(name);
  if (entry == list.end()) return nullptr;
  auto service = FtpOpenDomain(install, entry->second);
  CQVFTPService* raw = service.get();
  (*services)[name] = std::move(service);
  return raw;
}

// The entry is written to config/system.ini before Domain is called, so a domain first named in
// this section is found by Domain's own read of the list.
bool ApplyDomain(const std::string& install, const Section& s, FtpDomainMap* services, std::string* error) {
  auto list = FtpReadDomainList(install);
  FtpDomainEntry entry;
  auto known = list.find(s.name);
  if (known != list.end()) {
    entry = known->second;
  } else {
    uint32_t id = 1;
    // A new domain takes one more than the largest id present, or 1 when there are none: ids 1 and
    // 4 give 5.
    for (auto& [name, e] : list) id = e.id >= id ? e.id + 1 : id;
    entry.id = id;
    entry.name = s.name;
  }
  for (auto& [key, value] : s.keys) {
    if (key == "port") entry.port = static_cast<uint16_t>(std::atoi(value.c_str()));
    if (key == "bind") {
      unsigned a, b, c, d;
      if (std::sscanf(value.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
        *error = "bad bind address " + value;
        return false;
      }
      entry.bind = (a << 24) | (b << 16) | (c << 8) | d;
    }
  }
  if (!WriteDomainEntry(install, entry)) {
    *error = "cannot write config/system.ini";
    return false;
  }
  CQVFTPService* service = Domain(install, s.name, services);
  if (!service) {
    *error = "cannot open domain " + s.name;
    return false;
  }
  auto config = std::make_unique<tagFtpConfig>();
  service->GetConfig(config.get());
  int rules = 0;
  for (auto& [key, value] : s.keys) {
    if (key == "maxonline") config->maxonline = static_cast<uint32_t>(std::atoi(value.c_str()));
    if (key == "active") config->active = static_cast<uint32_t>(std::atoi(value.c_str()));
    // The slot number follows "message.", which is 8 characters long; slots outside 0 to
    // QVFTP_MESSAGES-1 are ignored.
    if (key.rfind("message.", 0) == 0) {
      int slot = std::atoi(key.c_str() + 8);
      if (slot >= 0 && slot < QVFTP_MESSAGES) qvm::SetField(config->message[slot], value);
    }
    if (key == "ip") {
      // The first ip line clears the whole table, so a section without ip lines keeps the current
      // rules. "ip=none" clears the table and adds nothing.
      if (rules == 0) std::memset(config->ipaccess, 0, sizeof config->ipaccess);
      if (value == "none") continue;
      if (rules >= 64 || !ParseRule(value, &config->ipaccess[rules++])) {
        *error = "bad ip rule " + value;
        return false;
      }
    }
  }
  service->SetConfig(config.get(), "setup");
  return true;
}

bool ApplyGroup(CQVFTPService* service, const Section& s, std::string* error) {
  // The group is built only from this section's keys, so anything not given is not carried over
  // from a stored group.
  auto g = std::make_unique<tagAccountFTPGroup>();
  qvm::SetField(g->name, s.name);
  int maps = 0, rules = 0;
  for (auto& [key, value] : s.keys) {
    if (key == "maxonline") g->maxonline = static_cast<uint32_t>(std::atoi(value.c_str()));
    if (key == "map") {
      std::vector<std::string> f = Split(value, '|');
      // The first field is the mapping's name and is copied only after ParseMapping accepts the
      // rest. At most 64 map lines are accepted.
      if (maps >= 64 || f.empty() || !ParseMapping(f, 1, &g->mapedpath[maps])) {
        *error = "bad mapping " + value;
        return false;
      }
      qvm::SetField(g->mapedpath[maps++].name, f[0]);
    }
    if (key == "ip" && (rules >= 64 || !ParseRule(value, &g->ipaccess[rules++]))) {
      *error = "bad ip rule " + value;
      return false;
    }
  }
  // Matches the section name against the rows listed with a final argument of 0. id stays 0 when
  // no row matches, and that id is passed to SetGroupInfo.
  uint32_t id = 0;
  std::vector<tagUserListEx> rows(4096);
  uint32_t n = service->GetUserList(nullptr, rows.data(), static_cast<uint32_t>(rows.size()), 0);
  for (uint32_t i = 0; i < n; ++i)
    if (qvm::GetField(rows[i].account) == s.name) id = rows[i].id;
  g->id = id;
  uint32_t result = service->SetGroupInfo(id, g.get(), "setup");
  if (result) *error = "group " + s.name + ": " + GetErrorMsg(static_cast<int>(result));
  return result == 0;
}

bool ApplyUser(CQVFTPService* service, const Section& s, std::string* error) {
  auto u = std::make_unique<tagAccountFTPUser>();
  qvm::SetField(u->name, s.name);
  // Default expiry when the section gives none.
  u->expiry = 99991231;
  std::string password;
  int maps = 0, rules = 0, groups = 0;
  for (auto& [key, value] : s.keys) {
    if (key == "password") password = value;
    if (key == "kind") u->passwordKind = static_cast<uint8_t>(std::atoi(value.c_str()));
    if (key == "expiry") u->expiry = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    if (key == "disabled") u->disabled = static_cast<uint8_t>(std::atoi(value.c_str()));
    if (key == "maxonline") u->maxonline = static_cast<uint32_t>(std::atoi(value.c_str()));
    if (key == "group" && groups < QVFTP_GROUPS_PER_USER) qvm::SetField(u->ingroup[groups++], value);
    if (key == "home" && !ParseMapping(Split(value, '|'), 0, &u->homepath)) {
      *error = "bad home " + value;
      return false;
    }
    if (key == "map") {
      std::vector<std::string> f = Split(value, '|');
      if (maps >= 64 || f.empty() || !ParseMapping(f, 1, &u->mapedpath[maps])) {
        *error = "bad mapping " + value;
        return false;
      }
      qvm::SetField(u->mapedpath[maps++].name, f[0]);
    }
    if (key == "ip" && (rules >= 64 || !ParseRule(value, &u->ipaccess[rules++]))) {
      *error = "bad ip rule " + value;
      return false;
    }
  }
  // Hashing after the loop means kind= and password= work in either order. With kind 1 the clear
  // text is digested and only the digest is stored; other kinds store the text as given.
  if (u->passwordKind == 1) {
    char digest[33];
    QVPMakeMd5(digest, sizeof digest, password.data(), password.size());
    qvm::SetField(u->password, digest);
  } else {
    qvm::SetField(u->password, password);
  }
  // Looked up by name so an existing user of that name is replaced rather than added again.
  uint32_t id = service->Store().FindUser(s.name.c_str());
  u->id = id;
  uint32_t result = service->SetUserInfo(id, u.get(), "setup");
  if (result) *error = "user " + s.name + ": " + GetErrorMsg(static_cast<int>(result));
  return result == 0;
}

// Groups are found by scanning the listed rows and users by FindUser. An id that matches nothing
// goes to DelAccount, and a non-zero result is reported as a missing account.
bool DeleteAccount(CQVFTPService* service, const Section& s, bool group, std::string* error) {
  uint32_t id = 0;
  if (group) {
    std::vector<tagUserListEx> rows(4096);
    uint32_t n = service->GetUserList(nullptr, rows.data(), static_cast<uint32_t>(rows.size()), 0);
    for (uint32_t i = 0; i < n; ++i)
      if (qvm::GetField(rows[i].account) == s.name) id = rows[i].id;
  } else {
    id = service->Store().FindUser(s.name.c_str());
  }
  if (service->DelAccount(id, group ? 1 : 0, "setup") != 0) {
    *error = "no account " + s.name;
    return false;
  }
  return true;
}

}  // namespace

// Reading stops at the first slot whose value is under three characters after trimming. Slots with
// fewer than five fields, id 0 or an empty name are skipped, and a later duplicate name replaces
// an earlier one.
std::map<std::string, FtpDomainEntry> FtpReadDomainList(const std::string& install) {
  std::map<std::string, FtpDomainEntry> out;
  IQVIniCtrl ini("%sconfig/system.ini", install.c_str());
  for (int i = 0; i < 64; ++i) {
    char value[256];
    ini.GetString("ftpdomains", ini.KEY("domain%d", i), "", value, sizeof value);
    if (Trim(value).size() < 3) break;
    std::string text = value;
    std::vector<std::string> f = Split(text, '|');
    if (f.size() < 5) continue;
    FtpDomainEntry e;
    e.id = static_cast<uint32_t>(std::strtoul(f[0].c_str(), nullptr, 10));
    e.bind = static_cast<uint32_t>(std::strtoul(f[1].c_str(), nullptr, 10));
    e.port = static_cast<uint16_t>(std::strtoul(f[2].c_str(), nullptr, 10));
    // The name is the rest of the line.
    size_t at = 0;
    // Moves past the fourth '|' so a name holding '|' is kept whole. "3|0|2121|0|main" gives id 3,
    // bind 0, port 2121, name "main", cut to 63 characters.
    for (int bars = 0; bars < 4; ++bars) at = text.find('|', at) + 1;
    e.name = text.substr(at, 63);
    if (e.id == 0 || e.name.empty()) continue;
    out[e.name] = e;
  }
  return out;
}

std::unique_ptr<CQVFTPService> FtpOpenDomain(const std::string& install, const FtpDomainEntry& entry) {
  // Creates the domain folder and its users, groups, transinfo and loginfo subfolders before the
  // service is built on it.
  std::string folder = install + "ftpdomains/" + entry.name + "/";
  for (const char* sub : {"", "users", "groups", "transinfo", "loginfo"})
    QVFCreateDirectory((folder + sub).c_str());
  tagFtpDomain domain{};
  domain.id = entry.id;
  // Port 0 means unset and becomes 21.
  domain.port = entry.port ? entry.port : 21;
  domain.bindAddress = entry.bind;
  qvm::SetField(domain.name, entry.name);
  return std::make_unique<CQVFTPService>(&domain, nullptr, folder.c_str(), 0, 0);
}

bool FtpApplySetup(const std::string& install, const std::string& file, FtpDomainMap* services, std::string* error) {
  std::vector<Section> sections;
  if (!ReadSections(file, &sections, error)) return false;
  // Sections run strictly in file order. A user or group section can use a domain defined earlier
  // in the same file, because that domain is already written to the list when the section runs.
  for (const Section& s : sections) {
    if (s.kind == "domain") {
      if (!ApplyDomain(install, s, services, error)) return false;
      continue;
    }
    CQVFTPService* service = Domain(install, s.domain, services);
    if (!service) {
      *error = "unknown domain " + s.domain;
      return false;
    }
    // An unknown kind sets the error through the comma expression and yields false.
    bool ok = s.kind == "group"          ? ApplyGroup(service, s, error)
              : s.kind == "user"         ? ApplyUser(service, s, error)
              : s.kind == "delete-user"  ? DeleteAccount(service, s, false, error)
              : s.kind == "delete-group" ? DeleteAccount(service, s, true, error)
                                         : (*error = "unknown section " + s.kind, false);
    if (!ok) return false;
  }
  return true;
}
