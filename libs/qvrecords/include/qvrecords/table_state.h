// The state of one table within a run of a database transfer account: shown
// by the consoles (sent whole in table-list replies) and handed to the table
// statistics. Packed, little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
//   0 name[64]   64 state   65 retries   66 busy   67 stop   68 progress
//  70 result   74 seconds   78 lastAccess   82 speed   86 peerRows
//  94 localRows   102 deleted   110 updated   118 inserted   126 bytes  (134)
struct tagTableInfo {
  char name[64];
  uint8_t state;      // 0 idle or done, 1 pending, 2 taken, 3 comparing, 4 transferring, 5 failed
  uint8_t retries;
  uint8_t busy;
  uint8_t stop;       // 1 stop the running table, 2 queued by the operator
  uint16_t progress;  // 0 to 10000
  uint32_t result;
  uint32_t seconds;     // busy during this run
  uint32_t lastAccess;  // TMTick
  uint32_t speed;
  int64_t peerRows;   // -1 until known
  int64_t localRows;  // -1 until known
  uint64_t deleted;
  uint64_t updated;
  uint64_t inserted;
  uint64_t bytes;
};

// Behind the rows of a table-list reply (3603): u32 count, then for each
// failed table its row index and what ended it (the database's words where a
// statement failed). Consoles that read only the rows are not affected.
//   0 index   4 text[256]  (260)
struct tagTableFailure {
  uint32_t index;
  char text[256];
};
#pragma pack(pop)
static_assert(sizeof(tagTableInfo) == 134);
static_assert(sizeof(tagTableFailure) == 260);
static_assert(offsetof(tagTableInfo, seconds) == 74);
static_assert(offsetof(tagTableInfo, peerRows) == 86);
static_assert(offsetof(tagTableInfo, deleted) == 102);
static_assert(offsetof(tagTableInfo, bytes) == 126);
