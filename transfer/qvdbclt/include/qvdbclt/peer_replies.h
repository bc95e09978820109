// Checks of the peer's replies to the database commands before anything in
// them is used: every count and length against the bytes that arrived, every
// name terminated. A reply that fails a check is a bad stream (402).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvdbplus/table_stru.h"
#include "qvrecords/db_command_records.h"

// One entry of a stamp list: a stamp and the number of further rows with it.
struct DBStampCount {
  int64_t stamp;
  uint32_t further;
};

// The table list of 3522: a flag byte, then names of 64 bytes until an empty
// one or the end of the reply (at most 2048). Names are cut to 63 characters.
bool QVDBParseTableNames(const char* reply, size_t length, uint8_t* flag, std::vector<std::string>* names);

// The structure reply of 3551: result, the peer table's check record (names
// terminated, column count at most 2048, index count at most 8), condition
// text (200, terminated) and the null-stamp byte.
inline constexpr size_t kQVDBStructReply = sizeof(tagDBCheckTableReply);
struct DBStructReply {
  uint32_t result = 0;
  tagTableCheck check;
  char condition[201] = {};
  uint8_t deleteNullStamps = 0;
};
bool QVDBParseStructReply(const char* reply, size_t length, DBStructReply* out);

// 3526: result, n, n x {stamp, further}; later stamps arrive as the gap to
// the previous one less 1 and are made absolute here.
bool QVDBParseStampList(const char* reply, size_t length, uint32_t* result, std::vector<DBStampCount>* out);

// The local stamp list of GetTMStampInfo without delta coding (same form from offset 4).
bool QVDBParseLocalStampList(const char* data, size_t length, std::vector<DBStampCount>* out);

// 3544: result, n (at most 256), 256 first stamps, 256 last stamps.
struct DBStampRange {
  int64_t from;
  int64_t to;
};
bool QVDBParseStampRanges(const char* reply, size_t length, uint32_t* result, std::vector<DBStampRange>* out);

// The head of a 3541 reply (or of its assembled cache file): result and the
// stream length; the stream and the byte after it must lie within the bytes
// that arrived after the head.
inline constexpr size_t kQVDBRecordHead = sizeof(tagDBReadHead);
bool QVDBParseRecordHead(const char* reply, size_t length, uint32_t* result, uint32_t* streamLength);

// A 2042 piece: result, data length (at most 30000 and within the reply),
// last-piece flag, data.
inline constexpr uint32_t kQVDBPieceSize = kQVDBCachePiece;
struct DBCachePiece {
  uint32_t result = 0;
  uint32_t length = 0;
  uint32_t last = 0;
  const char* data = nullptr;
};
bool QVDBParseCachePiece(const char* reply, size_t length, DBCachePiece* out);

// A 3542 reply: {result, rows stored} as every peer sends it, and, from a peer
// that read the client's QVD_LOGON_ROW_REFUSALS, the rows it refused as lying
// outside the account's rows with the first of them by their place in the
// batch (tagDBRowsRefusedReply). A peer's words about a failed statement may
// follow either. The longer form is taken only when its counts agree with the
// batch of sent rows and its length with its list (the words of an older
// peer, read as counts, name more rows than a batch holds); otherwise the
// reply is read in the older form, which refuses nothing by itself.
// False when even the result and the stored count did not arrive.
struct DBInsertAnswer {
  uint32_t result = 0;
  uint32_t stored = 0;
  bool listed = false;              // the peer said which rows it refused
  uint32_t refused = 0;             // rows refused as lying outside the account's rows
  std::vector<uint32_t> positions;  // the first of them, by place in the batch, each below sent
  std::string words;                // the peer's words, if any
};
bool QVDBParseInsertReply(const char* reply, size_t length, uint64_t sent, DBInsertAnswer* out);

// The peer's words about a failed statement behind the fixed part of a 3542,
// 3543 or 3552 reply (kQVDBFailureText bytes, terminated there); empty when
// the reply has none.
std::string QVDBPeerFailureText(const char* reply, size_t length, size_t fixed);
