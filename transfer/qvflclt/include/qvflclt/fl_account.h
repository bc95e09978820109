// The file transfer account as it crosses the network whole (commands 3301 and
// 3302) and as the account store keeps it. Packed, little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvrecords/conn_info.h"
#include "qvrecords/file_rules.h"
#include "qvrecords/schedule_rules.h"

inline constexpr int QVFL_MASKS = 8;
inline constexpr int QVFL_SPEEDS = 64;
inline constexpr int QVFL_PERIODS = 16;
inline constexpr int QVFL_DELETES = 8;

// Remote sides of tagAccountFLTrans::endpoint.
enum : uint8_t { QVFL_PEER = 0, QVFL_PATH = 1, QVFL_FTP = 2 };

#pragma pack(push, 1)
//    0 id   4 modified   8 lastaccess   12 tolerance   16 endpoint   17 mode
//   18 disabled   19 timerule   20 homepath[200]   220 startpath[200]
//  420 filemask[8]   868 connection (804; its name at 872 is the account name)
// 1672 netspeed[64]   2824 period[16]   3096 delinfo[8]   3616 reserved
// 3617 louser[64]   3681 lopasswd[64]   3745 ftptype  (3746)
struct tagAccountFLTrans {
  uint32_t id;
  uint32_t modified;    // TMTick of the last SetUserInfo
  uint32_t lastaccess;  // TMTick of the end of the last successful run
  uint32_t tolerance;   // seconds by which file times may differ and still be equal
  uint8_t endpoint;     // QVFL_PEER, QVFL_PATH or QVFL_FTP
  uint8_t mode;         // below 2 download, 2 and above upload; bit 1 keeps the target's extra files
  uint8_t disabled;
  uint8_t timerule;
  char homepath[200];   // without a trailing '/'
  char startpath[200];  // with a trailing '/'
  tagFileMask filemask[QVFL_MASKS];
  tagNetConnInfo connection;
  tagNetSpeed netspeed[QVFL_SPEEDS];
  tagDataPeriod period[QVFL_PERIODS];
  tagAutoDelInfo delinfo[QVFL_DELETES];
  uint8_t reserved;
  char louser[64];    // user for connecting the home folder as a network share
  char lopasswd[64];  // in clear in memory, enciphered in the file
  uint8_t ftptype;
};
#pragma pack(pop)
static_assert(sizeof(tagAccountFLTrans) == 3746);
static_assert(offsetof(tagAccountFLTrans, homepath) == 20);
static_assert(offsetof(tagAccountFLTrans, startpath) == 220);
static_assert(offsetof(tagAccountFLTrans, filemask) == 420);
static_assert(offsetof(tagAccountFLTrans, connection) == 868);
static_assert(offsetof(tagAccountFLTrans, connection) + offsetof(tagNetConnInfo, name) == 872);
static_assert(offsetof(tagAccountFLTrans, netspeed) == 1672);
static_assert(offsetof(tagAccountFLTrans, period) == 2824);
static_assert(offsetof(tagAccountFLTrans, delinfo) == 3096);
static_assert(offsetof(tagAccountFLTrans, reserved) == 3616);
static_assert(offsetof(tagAccountFLTrans, louser) == 3617);
static_assert(offsetof(tagAccountFLTrans, lopasswd) == 3681);
static_assert(offsetof(tagAccountFLTrans, ftptype) == 3745);
