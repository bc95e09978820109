// Records of the FTP service that cross to the daemon and the consoles; the
// daemon puts them into reply frames unchanged. Packed, little-endian;
// character fields hold NUL-terminated GBK text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvrecords/access_rules.h"
#include "qvrecords/file_rules.h"
#include "qvrecords/schedule_rules.h"

inline constexpr int QVFTP_MESSAGES = 64;
inline constexpr int QVFTP_USED_MESSAGES = 14;
inline constexpr int QVFTP_GROUPS_PER_USER = 16;

#pragma pack(push, 1)

//  0 id   4 running   8 users   12 groups   16 online   20 lastLogon   24 modified
// 28 port   30 bindAddress   34 rights   38 name[64]  (102)
struct tagFtpDomain {
  uint32_t id;  // never 0
  uint32_t running;
  uint32_t users;
  uint32_t groups;
  uint32_t online;     // sessions that logged on and have not ended
  uint32_t lastLogon;  // TMTick
  uint32_t modified;   // TMTick, kept by the daemon
  uint16_t port;
  uint32_t bindAddress;  // host byte order; 0 every local address
  uint32_t rights;
  char name[64];  // also the domain's folder name under ftpdomains/
};

//     0 message[64][100]   6400 ipaccess[64]   9408 netspeed[64]   10560 maxonline
// 10564 active   10568 hostip[32]  (10696)
struct tagFtpConfig {
  char message[QVFTP_MESSAGES][100];
  tagIPAccess ipaccess[64];
  tagNetSpeed netspeed[64];
  uint32_t maxonline;  // 0 no limit
  uint32_t active;     // idle minutes before a session is closed; 0 never
  uint32_t hostip[32];  // filled on read, ignored on write
};

//   0 hostip[32]   128 message[64][100]  (6528)
struct tagAnsFtpDefault {
  uint32_t hostip[32];
  char message[QVFTP_MESSAGES][100];
};

//     0 id   4 modified   8 lastLogon   12 name[64]   76 username[64]   140 password[64]
//   204 memo[200]   404 expiry   408 disabled   409 passwordKind   410 homepath
//  1130 ipaccess[64]   4138 netspeed[64]   5290 mapedpath[64]   51370 ingroup[16][64]
// 52394 maxonline  (52398)
struct tagAccountFTPUser {
  uint32_t id;  // unique within the domain across users and groups
  uint32_t modified;
  uint32_t lastLogon;
  char name[64];
  char username[64];
  char password[64];  // plain, or for kind 1 the upper-case hex MD5
  char memo[200];
  uint32_t expiry;  // yyyymmdd of the first refused day; 99991231 never
  uint8_t disabled;
  uint8_t passwordKind;  // 1 digest, 2 no password, else plain
  tagMapedPath homepath;
  tagIPAccess ipaccess[64];
  tagNetSpeed netspeed[64];
  tagMapedPath mapedpath[64];  // ends at the first empty entry
  char ingroup[QVFTP_GROUPS_PER_USER][64];  // ends at the first empty name
  uint32_t maxonline;
};

//     0 id   4 modified   8 disabled   9 name[64]   73 groupname[64]   137 memo[200]
//   337 ipaccess[64]   3345 netspeed[64]   4497 mapedpath[64]   50577 maxonline  (50581)
struct tagAccountFTPGroup {
  uint32_t id;
  uint32_t modified;
  uint8_t disabled;
  char name[64];
  char groupname[64];
  char memo[200];
  tagIPAccess ipaccess[64];
  tagNetSpeed netspeed[64];
  tagMapedPath mapedpath[64];
  uint32_t maxonline;  // stored and shown, not enforced
};

struct tagAnsGetFtpUserInfo {
  uint32_t status;  // 0 found, 1 no such account
  tagAccountFTPUser user;
};

struct tagAnsGetFtpGroup {
  uint32_t status;
  tagAccountFTPGroup group;
};

#pragma pack(pop)

static_assert(sizeof(tagFtpDomain) == 102);
static_assert(offsetof(tagFtpDomain, port) == 28);
static_assert(offsetof(tagFtpDomain, bindAddress) == 30);
static_assert(offsetof(tagFtpDomain, rights) == 34);
static_assert(offsetof(tagFtpDomain, name) == 38);
static_assert(sizeof(tagFtpConfig) == 10696);
static_assert(offsetof(tagFtpConfig, ipaccess) == 6400);
static_assert(offsetof(tagFtpConfig, netspeed) == 9408);
static_assert(offsetof(tagFtpConfig, maxonline) == 10560);
static_assert(offsetof(tagFtpConfig, hostip) == 10568);
static_assert(sizeof(tagAnsFtpDefault) == 6528);
static_assert(sizeof(tagAccountFTPUser) == 52398);
static_assert(offsetof(tagAccountFTPUser, expiry) == 404);
static_assert(offsetof(tagAccountFTPUser, homepath) == 410);
static_assert(offsetof(tagAccountFTPUser, ipaccess) == 1130);
static_assert(offsetof(tagAccountFTPUser, netspeed) == 4138);
static_assert(offsetof(tagAccountFTPUser, mapedpath) == 5290);
static_assert(offsetof(tagAccountFTPUser, ingroup) == 51370);
static_assert(offsetof(tagAccountFTPUser, maxonline) == 52394);
static_assert(sizeof(tagAccountFTPGroup) == 50581);
static_assert(offsetof(tagAccountFTPGroup, groupname) == 73);
static_assert(offsetof(tagAccountFTPGroup, ipaccess) == 337);
static_assert(offsetof(tagAccountFTPGroup, netspeed) == 3345);
static_assert(offsetof(tagAccountFTPGroup, mapedpath) == 4497);
static_assert(offsetof(tagAccountFTPGroup, maxonline) == 50577);
static_assert(sizeof(tagAnsGetFtpUserInfo) == 52402);
static_assert(sizeof(tagAnsGetFtpGroup) == 50585);
