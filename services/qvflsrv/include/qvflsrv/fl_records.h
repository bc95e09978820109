// Records of the file service: the account as the daemon and the consoles copy
// it whole, and the logon block as a file client sends it. Packed, little-endian;
// character fields hold NUL-terminated GBK text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvrecords/access_rules.h"
#include "qvrecords/file_rules.h"
#include "qvrecords/schedule_rules.h"

#pragma pack(push, 1)

//    0 id   4 modified   8 lastLogon   12 expiry   16 name[64]   80 username[64]
//  144 password[64]   208 memo[200]   408 disabled   409 passwordKind
//  410 cardPolicy   411 type   415 maxonline   419 homepath   1139 ipaccess[64]
// 4147 netspeed[64]   5299 netcard[64]   6259 louser[64]   6323 lopasswd[64]  (6387)
struct tagAccountFLService {
  uint32_t id;
  uint32_t modified;   // TMTick, set by the store
  uint32_t lastLogon;  // TMTick, kept by the store on writes
  uint32_t expiry;     // yyyymmdd of the first refused day; 99991231 never
  char name[64];
  char username[64];
  char password[64];  // plain, or for kind 1 the upper-case hex MD5
  char memo[200];
  uint8_t disabled;
  uint8_t passwordKind;  // QVP_PASSWD_*
  uint8_t cardPolicy;    // QVICHKNetcard's default
  uint32_t type;         // a logon block must carry the same type byte
  uint32_t maxonline;    // 0 = no limit
  tagMapedPath homepath;
  tagIPAccess ipaccess[64];
  tagNetSpeed netspeed[64];
  tagNetcardAccess netcard[64];
  char louser[64];  // user for reaching the home folder when it is a share
  char lopasswd[64];
};

//   0 user[64]   64 password[64]   128 mac[8][6]   176 type   177 kind
// 178 buildDate   182 reserved[2]  (184)
struct tagReqSafeLogin {
  char user[64];
  char password[64];
  uint8_t mac[8][6];  // ends at the first all-zero address
  uint8_t type;
  uint8_t kind;
  uint32_t buildDate;
  uint8_t reserved[2];
};

#pragma pack(pop)

static_assert(sizeof(tagAccountFLService) == 6387);
static_assert(offsetof(tagAccountFLService, name) == 16);
static_assert(offsetof(tagAccountFLService, disabled) == 408);
static_assert(offsetof(tagAccountFLService, type) == 411);
static_assert(offsetof(tagAccountFLService, homepath) == 419);
static_assert(offsetof(tagAccountFLService, homepath.path) == 939);
static_assert(offsetof(tagAccountFLService, ipaccess) == 1139);
static_assert(offsetof(tagAccountFLService, netspeed) == 4147);
static_assert(offsetof(tagAccountFLService, netcard) == 5299);
static_assert(offsetof(tagAccountFLService, louser) == 6259);
static_assert(offsetof(tagAccountFLService, lopasswd) == 6323);
static_assert(sizeof(tagReqSafeLogin) == 184);
static_assert(offsetof(tagReqSafeLogin, mac) == 128);
static_assert(offsetof(tagReqSafeLogin, type) == 176);
static_assert(offsetof(tagReqSafeLogin, buildDate) == 178);
