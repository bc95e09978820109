// Replies of the database service to database clients (after a database-client
// logon) and the records of the consoles' table commands, shared by the daemon
// and the database transfer worker. The requests are in daemon_records.h.
// Records that carry a table's structure use qvdbplus/table_stru.h (itself
// records only). All little-endian, packed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvdbplus/table_stru.h"

inline constexpr int kQVDBListTables = 2048;     // names in a 3522 reply
inline constexpr int kQVDBRangeBlocks = 256;     // blocks in a 3544 reply
inline constexpr uint32_t kQVDBCachePiece = 30000;  // data of a 2042 reply
inline constexpr uint32_t kQVDBErrorText = 1024;    // text of a 3553 request

#pragma pack(push, 1)

// 3522 reply.
//   0 flag   1 names[2048][64]  (131073)
struct tagDBTableListReply {
  uint8_t flag;  // the account's upload flag byte
  char names[kQVDBListTables][64];  // the first empty name ends the list
};

// 3525 reply.
//   0 result   4 rows   8 to   16 sum   24 squares  (32)
struct tagDBRecordInfoReply {
  uint32_t result;
  uint32_t rows;
  int64_t to;  // the largest stamp found
  int64_t sum;
  int64_t squares;
};

// 3526 reply: this head, then count runs. On failure: the result and 16 zero
// bytes (tagDBStampInfoFailure).
//   0 result   4 count  (8)
struct tagDBStampInfoHead {
  uint32_t result;
  uint32_t count;
};
// A run of equal stamps; after the first, stamp is the gap to the previous
// run's stamp less 1.
//   0 stamp   8 more  (12)
struct tagDBStampRun {
  int64_t stamp;
  uint32_t more;  // further rows with the same stamp
};
//   0 result   4 zero[16]  (20)
struct tagDBStampInfoFailure {
  uint32_t result;
  uint8_t zero[16];
};

// 3541 reply (and the cache file that 2042 reads): this head, the record-set
// stream of streamLength bytes, one more byte. On failure the head and one byte.
//   0 result   4 streamLength   8 to   16 zero[64]  (80)
struct tagDBReadHead {
  uint32_t result;
  uint32_t streamLength;
  int64_t to;  // the request's upper stamp
  uint8_t zero[64];
};

// 3542 and 3543 replies.
//   0 result   4 rows  (8)
struct tagDBRowsReply {
  uint32_t result;
  uint32_t rows;  // inserted or deleted
};

// 3542 reply to a client that set QVD_LOGON_ROW_REFUSALS: this head, then
// listed u32 indexes (0-based positions in the request's stream of rows the
// table would have held outside the account's condition). More rows than
// listed may have been refused. result is 0 when a row was stored or none was
// refused; 403 when rows were refused and none stored (the list still
// follows, then the failure text as after any 403).
//   0 result   4 stored   8 refused   12 listed   16 index[listed]
inline constexpr uint32_t kQVDBRefusalList = 1024;  // most indexes listed
struct tagDBRowsRefusedReply {
  uint32_t result;
  uint32_t stored;
  uint32_t refused;
  uint32_t listed;  // <= kQVDBRefusalList; the indexes follow
};

// A 3542, 3543 or 3552 reply whose result tells a failed statement (403) is
// followed by the database's text of it (terminated within these bytes). A
// client that reads only the fixed part of the reply is not affected.
inline constexpr size_t kQVDBFailureText = 256;

// 3544 reply.
//   0 result   4 count   8 firsts[256]   2056 lasts[256]  (4104)
struct tagDBStampRangeReply {
  uint32_t result;
  uint32_t count;
  int64_t firsts[kQVDBRangeBlocks];
  int64_t lasts[kQVDBRangeBlocks];
};

// 3551 reply.
//   0 result   4 check   156596 condition[200]   156796 nullSafe  (156797)
struct tagDBCheckTableReply {
  uint32_t result;
  tagTableCheck check;
  char condition[200];  // the table rule's condition, when the account shows it
  uint8_t nullSafe;     // 1: NULL stamps are not read as 0
};

// 3552 request and reply.
//   0 table[64]   64 check  (156656)
struct tagDBModifyTableRequest {
  char table[64];
  tagTableCheck check;  // the client's table
};
//   0 result   4 stampType   8 deleted   12 rows   16 to   24 sum   32 squares  (40)
struct tagDBModifyTableReply {
  uint32_t result;
  uint32_t stampType;
  uint32_t deleted;
  uint32_t rows;
  int64_t to;  // the largest stamp
  int64_t sum;
  int64_t squares;
};

// 3553 reply (always 0), and any reply that is one result word.
//   0 result  (4)
struct tagDBResultReply {
  uint32_t result;
};

// 2042 reply.
//   0 result   4 count   8 last   12 data[30000]  (30012)
struct tagCacheReadReply {
  uint32_t result;
  uint32_t count;
  uint32_t last;  // 1 when the piece ends at the end of the file
  char data[kQVDBCachePiece];
};

// A row of the 3401 reply (after tagAccountTablesHead).
//   0 name[64]   64 kind   65 rows   73 lastAccess  (77)
struct tagAccountTableRow {
  char name[64];
  uint8_t kind;  // 0 table, 1 view
  uint64_t rows;
  uint32_t lastAccess;  // TMTick, 0 when never
};

// 3554 reply.
//   0 result   4 count   8 columns[2048]  (151560)
struct tagTableStruReply {
  uint32_t result;
  uint32_t count;
  tagTableStru columns[kQVDBMaxColumns];
};

#pragma pack(pop)

static_assert(sizeof(tagDBTableListReply) == 131073);
static_assert(sizeof(tagDBRecordInfoReply) == 32);
static_assert(sizeof(tagDBStampInfoHead) == 8);
static_assert(sizeof(tagDBStampRun) == 12);
static_assert(sizeof(tagDBStampInfoFailure) == 20);
static_assert(sizeof(tagDBReadHead) == 80);
static_assert(sizeof(tagDBRowsReply) == 8);
static_assert(sizeof(tagDBRowsRefusedReply) == 16);
static_assert(offsetof(tagDBRowsRefusedReply, listed) == 12);
static_assert(offsetof(tagDBStampRangeReply, lasts) == 2056);
static_assert(sizeof(tagDBStampRangeReply) == 4104);
static_assert(offsetof(tagDBCheckTableReply, condition) == 156596);
static_assert(sizeof(tagDBCheckTableReply) == 156797);
static_assert(offsetof(tagDBModifyTableRequest, check) == 64);
static_assert(sizeof(tagDBModifyTableRequest) == 156656);
static_assert(sizeof(tagDBModifyTableReply) == 40);
static_assert(sizeof(tagDBResultReply) == 4);
static_assert(sizeof(tagCacheReadReply) == 30012);
static_assert(offsetof(tagAccountTableRow, lastAccess) == 73);
static_assert(sizeof(tagAccountTableRow) == 77);
static_assert(sizeof(tagTableStruReply) == 151560);
