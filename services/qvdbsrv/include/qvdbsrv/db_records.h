// Records of the database service: the account with its connection, table
// list, per-table rules and text replacements, and the logon block of a
// database transfer client. Packed, little-endian; character fields hold
// NUL-terminated GBK text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvrecords/access_rules.h"
#include "qvrecords/conn_info.h"
#include "qvrecords/schedule_rules.h"

inline constexpr int QVDB_MAX_TABLES = 2048;
inline constexpr int QVDB_MAX_RULES = 256;

#pragma pack(push, 1)

//    0 name[64]   64 alias[64]   128 columns[2048]   2176 condition[200]
// 2376 period[4]  (2444)
struct tagDBTableRule {
  char name[64];
  char alias[64];         // the name the client sees; empty = none
  char columns[2048];     // each column followed by '|'
  char condition[200];    // row condition
  tagDataPeriod period[4];
};

//      0 id   4 modified   8 lastLogon   12 expiry   16 name[64]   80 username[64]
//    144 password[64]   208 memo[200]   408 disabled   409 type   410 passwordKind
//    411 cardPolicy   412 tableListFlag   413 maxonline   417 dbinfo
//    803 ipaccess[64]   3811 netspeed[64]   4963 netcard[64]   5923 tables[2048][64]
// 136995 sizeValue   136999 reserved[32]   137031 rules[256]   762695 period[16]
// 762967 gather[64]   763031 replace[4096]  (767127)
struct tagAccountDBService {
  uint32_t id;
  uint32_t modified;   // TMTick
  uint32_t lastLogon;  // TMTick
  uint32_t expiry;     // yyyymmdd of the first refused day; 99991231 never
  char name[64];
  char username[64];
  char password[64];
  char memo[200];
  uint8_t disabled;
  uint8_t type;  // 0 the client downloads, 1 it uploads
  uint8_t passwordKind;
  uint8_t cardPolicy;
  uint8_t tableListFlag;  // first byte of the table-list reply
  uint32_t maxonline;
  tagDBConnInfo dbinfo;
  tagIPAccess ipaccess[64];
  tagNetSpeed netspeed[64];
  tagNetcardAccess netcard[64];
  char tables[QVDB_MAX_TABLES][64];
  uint32_t sizeValue;  // handed to the client at logon
  uint8_t reserved[32];
  tagDBTableRule rules[QVDB_MAX_RULES];
  tagDataPeriod period[16];
  char gather[64];
  char replace[4096];  // "from|to|" pairs run together
};

//   0 type   4 user[64]   68 password[64]   132 mac[8][6]   180 buildDate  (184)
struct tagReqDBSLogon {
  uint32_t type;  // 0 download, 1 upload
  char user[64];
  char password[64];
  uint8_t mac[8][6];
  uint32_t buildDate;
};

#pragma pack(pop)

static_assert(sizeof(tagDBTableRule) == 2444);
static_assert(offsetof(tagDBTableRule, condition) == 2176);
static_assert(offsetof(tagDBTableRule, period) == 2376);
static_assert(sizeof(tagAccountDBService) == 767127);
static_assert(offsetof(tagAccountDBService, disabled) == 408);
static_assert(offsetof(tagAccountDBService, maxonline) == 413);
static_assert(offsetof(tagAccountDBService, dbinfo) == 417);
static_assert(offsetof(tagAccountDBService, ipaccess) == 803);
static_assert(offsetof(tagAccountDBService, netspeed) == 3811);
static_assert(offsetof(tagAccountDBService, netcard) == 4963);
static_assert(offsetof(tagAccountDBService, tables) == 5923);
static_assert(offsetof(tagAccountDBService, sizeValue) == 136995);
static_assert(offsetof(tagAccountDBService, rules) == 137031);
static_assert(offsetof(tagAccountDBService, period) == 762695);
static_assert(offsetof(tagAccountDBService, gather) == 762967);
static_assert(offsetof(tagAccountDBService, replace) == 763031);
static_assert(sizeof(tagReqDBSLogon) == 184);
static_assert(offsetof(tagReqDBSLogon, mac) == 132);
static_assert(offsetof(tagReqDBSLogon, buildDate) == 180);

// Reply sizes that stay fixed whatever the account.
inline constexpr uint32_t QVDB_USERINFO_REPLY = 4 + sizeof(tagAccountDBService);  // 767131
inline constexpr uint32_t QVDB_TABLELIST_REPLY = 1 + QVDB_MAX_TABLES * 64;          // 131073
static_assert(QVDB_USERINFO_REPLY == 767131);
static_assert(QVDB_TABLELIST_REPLY == 131073);
