// Set-up of FTP domains for tests and trials, applied through the domain's own
// facade (CQVFTPService), so that what it writes is what the daemon would.
//
// A set-up file holds sections of "key=value" lines ('#' starts a comment):
//
//   [domain NAME]              creates or changes a domain (also its entry
//   port=2121                    in config/system.ini [ftpdomains])
//   bind=127.0.0.1             (default 0: every address)
//   maxonline=0  active=15     (one key per line)
//   message.N=text             reply text of slot N
//   ip=ALLOW WEEKDAY START END LIMIT LOW [HIGH]     an IP rule, e.g.
//                                "ip=0 0 0 235959 0 10.*.*.*" refuses 10.x;
//                                the domain's rules are replaced by the ip
//                                lines of its section ("ip=none": no rules)
//   [group DOMAIN NAME]        creates or replaces a group
//   map=NAME|FOLDER|ACCESS[|QUOTA_MB[|MASKS]]  ACCESS in hex (0x...), MASKS
//                                comma-separated patterns, '!' = exclude
//   ip=...  maxonline=N
//   [user DOMAIN NAME]         creates or replaces a user
//   password=TEXT  kind=0|1|2  (kind 1: give the clear text, the digest is stored)
//   expiry=YYYYMMDD  disabled=0|1  maxonline=N
//   home=FOLDER|ACCESS[|QUOTA_MB[|MASKS]]  map=...  group=NAME  ip=...
//   [delete-user DOMAIN NAME]  [delete-group DOMAIN NAME]
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CQVFTPService;

struct FtpDomainEntry {
  uint32_t id = 0;
  uint32_t bind = 0;  // host byte order
  uint16_t port = 0;
  std::string name;
};

// The domains of config/system.ini [ftpdomains] under the install folder.
std::map<std::string, FtpDomainEntry> FtpReadDomainList(const std::string& install);

// Opens (and creates when missing) the folder and facade of a domain.
std::unique_ptr<CQVFTPService> FtpOpenDomain(const std::string& install, const FtpDomainEntry& entry);

// Looks up or creates the service of a domain name; the set-up keeps what it
// opened in the map given.
using FtpDomainMap = std::map<std::string, std::unique_ptr<CQVFTPService>>;

// Applies a set-up file. Domains not in services are opened and added (not
// started). False with error set on a malformed file or a refused change.
bool FtpApplySetup(const std::string& install, const std::string& file, FtpDomainMap* services,
                   std::string* error);
