// Records of the daemon itself that cross the wire or its files: the settings,
// the system accounts with which consoles log on, the status reply, the logon
// block of command 2041 and the three logon replies. All little-endian, packed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvrecords/access_rules.h"

inline constexpr uint32_t QVD_PROTOCOL_WORD = 0x00010003;
// Database clients of this build send this date; a later one asks for an update check.
inline constexpr uint32_t QVD_CLIENT_BUILD = 20080907;
inline constexpr int QVD_MAX_DOMAINS = 64;

// Settings access bits.
enum : uint32_t {
  QVD_ACCESS_TCP = 0x01,
  QVD_ACCESS_PIPE = 0x02,
  QVD_ACCESS_FLSERVICE = 0x08,
  QVD_ACCESS_DBSERVICE = 0x10,
};

#pragma pack(push, 1)
//   0 access   4 port   8 pipe[128]   136 updateWeekday   137 updateTime
// 141 rebootWeekday   142 rebootTime   146 logKeep   150 logLevel
// 151 rebootMode   152 oldLogMode  (153)
struct tagSysSetting {
  uint32_t access;
  uint32_t port;
  char pipe[128];
  uint8_t updateWeekday;  // 0 = any day
  uint32_t updateTime;    // HHMMSS
  uint8_t rebootWeekday;  // 0 = any day
  uint32_t rebootTime;    // HHMMSS
  uint32_t logKeep;       // log retention in days
  uint8_t logLevel;
  uint8_t rebootMode;     // reboot the machine at the scheduled restart
  uint8_t oldLogMode;     // 1 = delete old logs instead of archiving them
};

struct tagSysDomainRight {
  uint32_t domainId;  // 0 ends the list
  uint32_t rights;
};

//    0 id   4 lastLogon   8 modified   12 expiry   16 name[64]   80 password[64]
//  144 user[64]   208 memo[128]   336 disabled   337 passwordMode   338 cardPolicy
//  339 rights[64]   403 netcard[64]   1363 domains[64]  (1875)
struct tagSysAccount {
  uint32_t id;         // 0 = new, in requests
  uint32_t lastLogon;  // TMTick
  uint32_t modified;   // TMTick
  uint32_t expiry;     // YYYYMMDD; logon refused from that day on
  char name[64];       // unique without regard to case; the per-account file's name
  char password[64];   // clear, or upper-case hex MD5 in password mode 1
  char user[64];       // display name
  char memo[128];
  uint8_t disabled;
  uint8_t passwordMode;
  uint8_t cardPolicy;
  uint8_t rights[64];  // the console's rights block (QVD_RIGHTS_* words)
  tagNetcardAccess netcard[64];
  tagSysDomainRight domains[QVD_MAX_DOMAINS];
};

//   0 running   4 startTick   8 consoles   12 consoleLogons   16 port   20 pipe[128]
// 148 cards[8][6]   196 ftpDomains   200 ftp counters (6 x u64)   248 flService[44]
// 292 flClient[60]   352 dbService[44]   396 dbClient[60]  (456)
struct tagSysStatus {
  uint32_t running;
  uint32_t startTick;
  uint32_t consoles;
  uint32_t consoleLogons;
  uint32_t port;
  char pipe[128];
  uint8_t cards[8][6];
  uint32_t ftpDomains;
  uint64_t ftpOnlines;
  uint64_t ftpCount;
  uint64_t ftpUpFiles;
  uint64_t ftpDownFiles;
  uint64_t ftpUpBytes;
  uint64_t ftpDownBytes;
  uint8_t flService[44];
  uint8_t flClient[60];
  uint8_t dbService[44];
  uint8_t dbClient[60];
};

//   0 user[64]   64 password[64]   128 cards[8][6]   176 type   177 kind
// 178 buildDate   182 zero[2]  (184)
struct tagLogonBlock {
  char user[64];
  char password[64];
  uint8_t cards[8][6];
  uint8_t type;  // database clients: the direction; file clients: the expected account type
  uint8_t kind;  // QVD_CLIENT_FILE, QVD_CLIENT_DB, anything else a console
  uint32_t buildDate;
  uint8_t zero[2];
};

// The reply's rights area starts at 136 and the versions at 184, so only the
// first 48 bytes of the account's rights block travel (the six words that
// count, and six more).
//   0 result   4 accountId   8 osVersion[128]   136 rights[48]   184 versions[4]
// 200 protocol   204 zero[60]   264 dbsMask[2][64]   392 dbcMask[2][64]   520 reserved[4]  (536)
struct tagConsoleLogonReply {
  uint32_t result;
  uint32_t accountId;
  char osVersion[128];
  uint8_t rights[48];
  uint32_t versions[4];  // srv, clt, upd, hlp
  uint32_t protocol;
  uint8_t zero[60];
  char dbsOwner[64];
  char dbsStamp[64];
  char dbcOwner[64];
  char dbcStamp[64];
  uint32_t reserved[4];
};

//   0 result   4 accountId   8 accountType   12 onlineId   20 versions[4]   36 protocol  (40)
struct tagFLLogonReply {
  uint32_t result;
  uint32_t accountId;
  uint32_t accountType;
  uint64_t onlineId;
  uint32_t versions[4];
  uint32_t protocol;
};

//   0 result   4 accountId   8 versions[4]   24 protocol   28 sizeValue   32 dbKind  (36)
struct tagDBLogonReply {
  uint32_t result;
  uint32_t accountId;
  uint32_t versions[4];
  uint32_t protocol;
  uint32_t sizeValue;
  uint32_t dbKind;
};

// Request of command 1002.
struct tagSrvControl {
  uint32_t kind;
  uint32_t domainId;
  uint32_t action;
  int64_t argument;
};
#pragma pack(pop)

static_assert(sizeof(tagSysSetting) == 153);
static_assert(offsetof(tagSysSetting, updateWeekday) == 136);
static_assert(offsetof(tagSysSetting, rebootTime) == 142);
static_assert(offsetof(tagSysSetting, oldLogMode) == 152);
static_assert(sizeof(tagSysAccount) == 1875);
static_assert(offsetof(tagSysAccount, rights) == 339);
static_assert(offsetof(tagSysAccount, netcard) == 403);
static_assert(offsetof(tagSysAccount, domains) == 1363);
static_assert(sizeof(tagSysStatus) == 456);
static_assert(offsetof(tagSysStatus, ftpDomains) == 196);
static_assert(offsetof(tagSysStatus, flService) == 248);
static_assert(offsetof(tagSysStatus, dbClient) == 396);
static_assert(sizeof(tagLogonBlock) == 184);
static_assert(offsetof(tagLogonBlock, type) == 176);
static_assert(offsetof(tagLogonBlock, buildDate) == 178);
static_assert(sizeof(tagConsoleLogonReply) == 536);
static_assert(offsetof(tagConsoleLogonReply, rights) == 136);
static_assert(offsetof(tagConsoleLogonReply, versions) == 184);
static_assert(offsetof(tagConsoleLogonReply, dbsOwner) == 264);
static_assert(offsetof(tagConsoleLogonReply, dbcOwner) == 392);
static_assert(sizeof(tagFLLogonReply) == 40);
static_assert(sizeof(tagDBLogonReply) == 36);
static_assert(sizeof(tagSrvControl) == 20);

// Client kinds of the logon block.
enum : uint8_t { QVD_CLIENT_FILE = 1, QVD_CLIENT_DB = 2 };

// Service kinds of the protocol.
enum : uint32_t {
  QVD_KIND_SYSTEM = 0,
  QVD_KIND_FTPUSER = 1,
  QVD_KIND_FTPGROUP = 2,
  QVD_KIND_FLSERVICE = 3,
  QVD_KIND_FLCLIENT = 4,
  QVD_KIND_DBSERVICE = 5,
  QVD_KIND_DBCLIENT = 6,
};

// The rights block: its first six u32 words, each a set of page bits as the
// consoles show them. Byte 22 bit 0 (bit 0x10000 of the FTP word) lets the
// account see every FTP domain with every right.
enum QVDRightsWord : int {
  QVD_RIGHTS_DAEMON = 0,
  QVD_RIGHTS_FLSERVICE = 1,
  QVD_RIGHTS_FLCLIENT = 2,
  QVD_RIGHTS_DBSERVICE = 3,
  QVD_RIGHTS_DBCLIENT = 4,
  QVD_RIGHTS_FTP = 5,
};
// Daemon word.
enum : uint32_t {
  QVD_DAEMON_STATUS = 0x01,
  QVD_DAEMON_SETTINGS = 0x04,
  QVD_DAEMON_USERS = 0x08,
  QVD_DAEMON_LOG = 0x10,
};
// Words of the file service, file client, database service and database client.
enum : uint32_t {
  QVD_SERVICE_ONLINE = 0x01,
  QVD_SERVICE_ACCOUNTS = 0x02,
  QVD_SERVICE_LOG = 0x04,
  QVD_SERVICE_TOTALS = 0x08,
  QVD_SERVICE_FILES = 0x10,  // remote files or tables
};
// FTP service word. The domains page shows bit 0; the other bits are read by
// the two console pages that set them (sessions or log for 0x02, log or new
// domain for 0x04), so each grants what either page means by it.
enum : uint32_t {
  QVD_FTP_DOMAINS = 0x01,
  QVD_FTP_SESSIONS = 0x02,
  QVD_FTP_LOG = 0x02 | 0x04,
  QVD_FTP_NEW = 0x04,
  QVD_FTP_MODIFY = 0x08,
  QVD_FTP_DELETE = 0x10,
  QVD_FTP_ALL_DOMAINS = 0x10000,
};
// Rights word of one FTP domain.
enum : uint32_t {
  QVD_DOMAIN_ONLINE = 0x01,
  QVD_DOMAIN_USERS = 0x02,
  QVD_DOMAIN_GROUPS = 0x04,
  QVD_DOMAIN_LOG = 0x08,
  QVD_DOMAIN_TOTALS = 0x10,
  QVD_DOMAIN_FILES = 0x20,
};

// The rights block's word i (0 to 15).
inline uint32_t QVDRights(const uint8_t (&rights)[64], int word) {
  return uint32_t(rights[word * 4]) | uint32_t(rights[word * 4 + 1]) << 8 | uint32_t(rights[word * 4 + 2]) << 16 |
         uint32_t(rights[word * 4 + 3]) << 24;
}
inline void QVDSetRights(uint8_t (&rights)[64], int word, uint32_t value) {
  for (int i = 0; i < 4; ++i) rights[word * 4 + i] = uint8_t(value >> (8 * i));
}
