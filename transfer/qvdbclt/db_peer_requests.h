// Requests and reply heads of the database commands as the transfer worker
// sends and reads them. Packed, little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvdbplus/table_stru.h"

#pragma pack(push, 1)
// Each struct here is a packed wire layout; the trailing number names the command it belongs to.
struct tagDBWReqTableList {  // 3522
  uint32_t sessionKey;
  char user[64];
};
struct tagDBWReqStruct {  // 3551
  char table[64];
  uint32_t checkWindow;
};
struct tagDBWReqRecordInfo {  // 3525
  char table[64];
  char stampColumn[64];
  uint32_t stampType;
  uint32_t rowLimit;
  int64_t from;
  int64_t to;
  int64_t peerRows;
  int64_t localRows;
  uint32_t progress;
};
struct tagDBWRecordInfo {  // reply of 3525
  uint32_t result;
  uint32_t rows;
  int64_t maxStamp;
  int64_t sum;
  int64_t squares;
};
struct tagDBWReqStampList {  // 3526
  char table[64];
  char stampColumn[64];
  uint32_t stampType;
  int64_t from;
  int64_t to;
  uint32_t zero;
  int64_t peerRows;
  int64_t localRows;
  uint32_t progress;
};
struct tagDBWReqStampRanges {  // 3544
  char table[64];
  char stampColumn[64];
  uint32_t stampType;
  uint32_t stampsPerRange;
  int64_t from;
  int64_t to;
};
struct tagDBWReqRecords {  // 3541
  char table[64];
  char stampColumn[64];
  uint32_t stampType;
  int64_t from;
  int64_t to;
  char forcedIndex[64];
  int64_t peerRows;
  int64_t localRows;
  uint32_t progress;
};
struct tagDBWReqCachePiece {  // 2042
  char table[64];
  uint32_t offset;
  uint32_t size;
};
struct tagDBWReqTableEnd {  // 3553
  char table[64];
  uint64_t inserted;
  uint64_t bytes;
  uint64_t deleted;
  uint64_t updated;  // rows that could not be stored
  char text[1024];
};
struct tagDBWReqTableCheck {  // 3552
  char table[64];
  tagTableCheck check;
};
struct tagDBWTableCheckReply {  // reply of 3552
  uint32_t result;
  uint32_t peerStampType;
  uint32_t deleted;
  uint32_t peerRows;
  int64_t maxStamp;
  int64_t sum;
  int64_t squares;
};
struct tagDBWReqPeerDelete {  // 3543
  char table[64];
  char stampColumn[64];
  uint32_t stampType;
  int64_t from;
  int64_t to;
  // A single byte, unlike the four-byte zero in tagDBWReqStampList, which is why this head is 64 +
  // 64 + 4 + 8 + 8 + 1 + 8 + 8 + 4 = 169 bytes.
  uint8_t zero;
  int64_t peerRows;
  int64_t localRows;
  uint32_t progress;
};
struct tagDBWReqUpload {  // 3542, followed by the stream and one zero byte
  char table[64];
  uint32_t streamSize;
  uint32_t stampType;
  int64_t from;
  int64_t to;
  int64_t peerRows;
  int64_t localRows;
  uint32_t progress;
  // Padding that brings the head to the asserted size: 64 + 4 + 4 + 32 + 4 + 44 = 152 bytes.
  uint8_t zero[44];
};
struct tagDBWCountReply {  // replies of 3542 and 3543
  uint32_t result;
  uint32_t rows;
};
#pragma pack(pop)
// Pins each layout to the size the peer reads; any change to a field shifts the later offsets and
// fails here at compile time.
static_assert(sizeof(tagDBWReqTableList) == 68);
static_assert(sizeof(tagDBWReqStruct) == 68);
// 172 = 64 + 64 + 4 + 4 + four 8-byte values + 4, with no padding because of pack(1).
static_assert(sizeof(tagDBWReqRecordInfo) == 172);
static_assert(sizeof(tagDBWRecordInfo) == 32);
static_assert(sizeof(tagDBWReqStampList) == 172);
static_assert(sizeof(tagDBWReqStampRanges) == 152);
static_assert(sizeof(tagDBWReqRecords) == 232);
static_assert(sizeof(tagDBWReqCachePiece) == 72);
static_assert(sizeof(tagDBWReqTableEnd) == 1120);
// The request embeds a whole tagTableCheck, so 156656 - 64 = 156592 bytes of it are that
// structure.
static_assert(sizeof(tagDBWReqTableCheck) == 156656);
static_assert(sizeof(tagDBWTableCheckReply) == 40);
static_assert(sizeof(tagDBWReqPeerDelete) == 169);
static_assert(sizeof(tagDBWReqUpload) == 152);
