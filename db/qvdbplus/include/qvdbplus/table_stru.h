// Records that describe a table so that two daemons with databases of
// different kinds agree on it: a column (tagTableStru), an index
// (tagTableIndex), a table's structure, indexes and stamp fingerprint
// (tagTableCheck), and an entry of a table list. They cross the network whole:
// packed, little-endian, text fields NUL-terminated.
#pragma once
#include <cstddef>
#include <cstdint>

// Flag bits of tagTableStru::flags.
enum : uint16_t {
  QVDB_COL_PRIMARY = 0x01,
  QVDB_COL_NULLABLE = 0x02,
  QVDB_COL_STAMP = 0x04,
  QVDB_COL_IDENTITY = 0x08,
  // Text in utf8 or utf8mb4 (MySQL): the reading side sends it in UTF-8, so
  // the writing side takes it so. A peer that does not set it sends its
  // text in the bytes it stores.
  QVDB_COL_UTF8 = 0x10,
};

inline constexpr int kQVDBMaxColumns = 2048;
inline constexpr int kQVDBMaxIndexes = 8;
inline constexpr int kQVDBMaxIndexColumns = 8;

#pragma pack(push, 1)

//   0 name[64]   64 type   65 scale   66 precision   68 flags   70 length  (74)
struct tagTableStru {
  char name[64];
  uint8_t type;  // portable column type code 1 to 40; 0 = a type outside the table
  uint8_t scale;
  uint16_t precision;
  uint16_t flags;
  uint32_t length;  // bytes for text and binary types; doubled for national text
};

//   0 name[64]   64 columns[8][64]   576 descending[8]  (608)
struct tagTableIndex {
  char name[64];
  char columns[kQVDBMaxIndexColumns][64];  // the first empty slot ends the list
  int32_t descending[kQVDBMaxIndexColumns];  // 1 = descending (read from SQL Server only)
};

//      0 stampColumn[64]   64 stampType   68 columnCount   72 indexCount   76 rowCount
//     80 minStamp   88 maxStamp   96 stampSum   104 stampSquareSum   112 indexes[8]
//   4976 columns[2048]   156528 forcedIndex[64]  (156592)
struct tagTableCheck {
  char stampColumn[64];
  int32_t stampType;
  uint32_t columnCount;
  uint32_t indexCount;
  uint32_t rowCount;
  int64_t minStamp;
  int64_t maxStamp;
  int64_t stampSum;        // sum of (stamp mod 1000000000)
  int64_t stampSquareSum;  // sum of (stamp mod 99999) squared
  tagTableIndex indexes[kQVDBMaxIndexes];
  tagTableStru columns[kQVDBMaxColumns];
  char forcedIndex[64];  // the single-column index on the stamp column, or empty
};

//   0 name[64]   64 kind   65 rowCount   69 reserved[8]  (77)
struct tagTableListEntry {
  char name[64];
  uint8_t kind;      // 0 table, 1 view
  int32_t rowCount;  // -1 when the catalog gives none
  uint8_t reserved[8];
};

#pragma pack(pop)

static_assert(sizeof(tagTableStru) == 74);
static_assert(sizeof(tagTableIndex) == 608);
static_assert(sizeof(tagTableCheck) == 156592);
static_assert(offsetof(tagTableCheck, indexes) == 112);
static_assert(offsetof(tagTableCheck, columns) == 4976);
static_assert(offsetof(tagTableCheck, forcedIndex) == 156528);
static_assert(sizeof(tagTableListEntry) == 77);
