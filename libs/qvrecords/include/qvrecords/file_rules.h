// Which files a store takes (tagFileMask), which it deletes on its own
// (tagAutoDelInfo), and the virtual folders of an account (tagMapedPath).
// Packed, little-endian; dates yyyymmdd, sizes in KB, times hhmmss.
#pragma once
#include <cstddef>
#include <cstdint>

// Flag bits shared by file masks and deletion rules.
enum : uint32_t {
  QV_MASK_EXCLUDE = 0x02,        // a matching name refuses (masks) or keeps (deletion)
  QV_MASK_SIZE_MIN = 0x04,       // size >= size1
  QV_MASK_SIZE_MAX = 0x08,       // size <= size1
  QV_MASK_SIZE_RANGE = 0x10,     // size1 <= size <= size2
  QV_MASK_NOT_WRITE = 0x20,      // skipped for files written into the store
  QV_MASK_NOT_READ = 0x40,       // skipped for files read out of the store
  QV_MASK_DATE_RANGE = 0x100,    // date1 .. date2
  QV_MASK_DATE_PAST = 0x200,     // today - days .. today
  QV_MASK_DATE_FUTURE = 0x400,   // today .. today + days
  QV_MASK_DATE_BEFORE = 0x800,   // date1 - days .. date1
  QV_MASK_DATE_AFTER = 0x1000,   // date1 .. date1 + days
  QV_DEL_LOCAL = 0x10000,
  QV_DEL_REMOTE = 0x20000,
  QV_DEL_BEFORE = 0x40000,       // the pass before the mirror
  QV_DEL_AFTER = 0x80000,        // the pass after it
};

// Access bits of tagMapedPath::access.
enum : uint32_t {
  QV_MAP_SUBFOLDERS = 0x01,
  QV_MAP_SYSTEM_FILES = 0x02,
  QV_MAP_HIDDEN_FILES = 0x04,
  QV_MAP_READ = 0x08,
  QV_MAP_WRITE = 0x10,
  QV_MAP_APPEND = 0x20,
  QV_MAP_DELETE = 0x40,
  QV_MAP_RUN = 0x80,
  QV_MAP_RENAME = 0x100,
  QV_MAP_SYSTEM_FOLDERS = 0x200,
  QV_MAP_HIDDEN_FOLDERS = 0x400,
  QV_MAP_LIST = 0x800,
  QV_MAP_MAKE_FOLDER = 0x1000,
  QV_MAP_REMOVE_FOLDER = 0x2000,
  QV_MAP_RENAME_FOLDER = 0x4000,
};

#pragma pack(push, 1)

//  0 flags   4 date1   8 date2   12 days   16 size1   20 size2   24 pattern[32]  (56)
struct tagFileMask {
  uint32_t flags;
  uint32_t date1;
  uint32_t date2;
  uint32_t days;
  uint32_t size1;
  uint32_t size2;
  char pattern[32];
};

//  0 flags   4 weekday   5 start   9 end   13 date1   17 date2   21 days
// 25 size1   29 size2   33 pattern[32]  (65)
struct tagAutoDelInfo {
  uint32_t flags;
  uint8_t weekday;
  uint32_t start;
  uint32_t end;
  uint32_t date1;
  uint32_t date2;
  uint32_t days;
  uint32_t size1;
  uint32_t size2;
  char pattern[32];
};

//   0 access   4 masks[8]   452 quotaMB   456 name[64]   520 path[200]  (720)
struct tagMapedPath {
  uint32_t access;
  tagFileMask masks[8];
  uint32_t quotaMB;  // 0 = none
  char name[64];     // the virtual name; empty = no folder
  char path[200];    // the real path
};

#pragma pack(pop)

static_assert(sizeof(tagFileMask) == 56);
static_assert(offsetof(tagFileMask, pattern) == 24);
static_assert(sizeof(tagAutoDelInfo) == 65);
static_assert(offsetof(tagAutoDelInfo, start) == 5);
static_assert(offsetof(tagAutoDelInfo, size2) == 29);
static_assert(offsetof(tagAutoDelInfo, pattern) == 33);
static_assert(sizeof(tagMapedPath) == 720);
static_assert(offsetof(tagMapedPath, quotaMB) == 452);
static_assert(offsetof(tagMapedPath, name) == 456);
static_assert(offsetof(tagMapedPath, path) == 520);

inline int isnull_mapedpath(const tagMapedPath* folder) { return !folder || folder->name[0] == '\0'; }
