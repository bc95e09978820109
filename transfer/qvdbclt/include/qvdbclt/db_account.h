// The database transfer account as it crosses the network whole (commands 3601
// and 3602) and as the account store keeps it. Packed, little-endian; every
// offset is part of the format.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvrecords/conn_info.h"
#include "qvrecords/schedule_rules.h"

inline constexpr int QVDB_PERIODS = 16;
inline constexpr int QVDB_SPEEDS = 64;
inline constexpr int QVDB_TABLES = 2048;

#pragma pack(push, 1)
//      0 id   4 modified   8 lastaccess   12 direction   13 disabled   14 alltables
//     15 srvconn (804; its name at 19 is the account name)   819 dbinfo (386)
//   1205 period[16]   1477 netspeed[64]   2629 tablelist[2048][64]
// 133701 sizevalue   133705 batch  (133706)
struct tagAccountDBTrans {
  uint32_t id;
  uint32_t modified;    // TMTick of the last SetUserInfo
  uint32_t lastaccess;  // TMTick of the end of the last run
  uint8_t direction;    // 0 download, 1 upload
  uint8_t disabled;
  uint8_t alltables;    // download: every table the peer offers
  tagNetConnInfo srvconn;
  tagDBConnInfo dbinfo;
  tagDataPeriod period[QVDB_PERIODS];  // a window's value is its number of table threads
  tagNetSpeed netspeed[QVDB_SPEEDS];
  char tablelist[QVDB_TABLES][64];     // ends at the first empty name
  uint32_t sizevalue;                  // kept for the table threads; 0 reads as 1024
  uint8_t batch;                       // 0 large, 1 medium, 2 small
};
#pragma pack(pop)
static_assert(sizeof(tagAccountDBTrans) == 133706);
static_assert(offsetof(tagAccountDBTrans, srvconn) == 15);
static_assert(offsetof(tagAccountDBTrans, srvconn) + offsetof(tagNetConnInfo, name) == 19);
static_assert(offsetof(tagAccountDBTrans, dbinfo) == 819);
static_assert(offsetof(tagAccountDBTrans, dbinfo) + offsetof(tagDBConnInfo, owner) == 1013);
static_assert(offsetof(tagAccountDBTrans, dbinfo) + offsetof(tagDBConnInfo, stampColumn) == 1141);
static_assert(offsetof(tagAccountDBTrans, period) == 1205);
static_assert(offsetof(tagAccountDBTrans, netspeed) == 1477);
static_assert(offsetof(tagAccountDBTrans, tablelist) == 2629);
static_assert(offsetof(tagAccountDBTrans, sizevalue) == 133701);
static_assert(offsetof(tagAccountDBTrans, batch) == 133705);
