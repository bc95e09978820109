// Replies of a peer: the first byte picks the reply kind, the rest is the
// reply. Parsers read only what arrived and give back what fits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvdbclt/peer_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A heap copy of exactly the reply's bytes, so that a read past it is caught.
  std::unique_ptr<char[]> reply(new char[size - 1 ? size - 1 : 1]);
  std::memcpy(reply.get(), data + 1, size - 1);
  const char* r = reply.get();
  const size_t n = size - 1;
  uint32_t result = 0, length = 0;
  switch (data[0] % 7) {
    case 0: {
      uint8_t flag;
      std::vector<std::string> names;
      if (QVDBParseTableNames(r, n, &flag, &names))
        for (const auto& name : names)
          if (name.empty() || name.size() > 63) __builtin_trap();
      break;
    }
    case 1: {
      auto out = std::make_unique<DBStructReply>();
      if (QVDBParseStructReply(r, n, out.get()) && out->result == 0 &&
          (out->check.columnCount > kQVDBMaxColumns || out->check.indexCount > kQVDBMaxIndexes))
        __builtin_trap();
      break;
    }
    case 2: {
      std::vector<DBStampCount> list;
      if (QVDBParseStampList(r, n, &result, &list) && 8 + 12 * list.size() > n && !list.empty()) __builtin_trap();
      break;
    }
    case 3: {
      std::vector<DBStampRange> ranges;
      if (QVDBParseStampRanges(r, n, &result, &ranges) && ranges.size() > 256) __builtin_trap();
      break;
    }
    case 4:
      if (QVDBParseRecordHead(r, n, &result, &length) && result == 0 && kQVDBRecordHead + length >= n)
        __builtin_trap();
      break;
    case 6: {
      // The batch's row count from the first byte: the list must agree with it.
      const uint64_t sent = data[0];
      DBInsertAnswer a;
      if (QVDBParseInsertReply(r, n, sent, &a) && a.listed) {
        if (a.positions.size() > kQVDBRefusalList || a.positions.size() > a.refused ||
            uint64_t{a.stored} + a.refused > sent)
          __builtin_trap();
        for (uint32_t p : a.positions)
          if (p >= sent) __builtin_trap();
      }
      if (a.words.size() >= kQVDBFailureText) __builtin_trap();
      break;
    }
    default: {
      DBCachePiece piece;
      if (QVDBParseCachePiece(r, n, &piece) && piece.result == 0 &&
          (piece.length > kQVDBPieceSize || piece.data + piece.length > r + n))
        __builtin_trap();
    }
  }
  return 0;
}
