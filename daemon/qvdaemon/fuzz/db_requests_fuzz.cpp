// The checks of database clients' requests on arbitrary bytes: table names
// (resolved against an account with aliases, and as file-name parts), the
// client's table description with and without a gather column, insert
// lengths and forms, stamp-range block counts and cache-file offsets.
//
// Input: byte 0 selects the check, the rest is the request's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "db_request_checks.h"
#include "qvmemory/fields.h"
#include "qvrecords/daemon_records.h"

namespace {

const tagAccountDBService& Account() {
  static const tagAccountDBService* account = [] {
    auto* a = new tagAccountDBService();  // lives for the whole run
    qvm::SetField(a->tables[0], "plain");
    qvm::SetField(a->tables[1], "real");
    qvm::SetField(a->tables[5], "\xdf\x5c");
    qvm::SetField(a->rules[0].name, "REAL");
    qvm::SetField(a->rules[0].alias, "alias");
    return a;
  }();
  return *account;
}

template <class T>
T Take(const uint8_t* data, size_t size) {
  T value{};
  std::memcpy(&value, data, std::min(size, sizeof value));
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 5) {
    case 0: {
      char name[64];
      std::memset(name, 0, sizeof name);
      std::memcpy(name, body, std::min(length, sizeof name));
      char real[64];
      const tagDBTableRule* rule = nullptr;
      if (qvd::ResolveTable(Account(), name, real, &rule) && ::strnlen(real, sizeof real) == sizeof real) std::abort();
      qvd::SafeTableFileName(name, sizeof name);
      break;
    }
    case 1: {
      // body[0]: bit 0 the description arrived whole, bit 1 gather mode; then the description.
      const uint8_t flags = length > 0 ? body[0] : 0;
      const size_t given = length > 0 ? std::min(length - 1, sizeof(tagTableCheck)) : 0;
      auto check = std::make_unique<tagTableCheck>();
      std::memset(check.get(), 0, sizeof *check);
      if (given > 0) std::memcpy(check.get(), body + 1, given);
      const size_t received = (flags & 1) ? sizeof *check : given;
      if (qvd::TakeClientTable(*check, received, (flags & 2) ? "qorGather" : nullptr)) {
        if (check->columnCount > kQVDBMaxColumns || check->indexCount > kQVDBMaxIndexes) std::abort();
        for (uint32_t i = 0; i < check->columnCount; ++i)
          if (::strnlen(check->columns[i].name, 64) == 64) std::abort();
      }
      break;
    }
    case 2: {
      const auto head = Take<tagDBInsertHead>(body, length);
      qvd::InsertLengthMatches(length, head.streamLength);
      qvd::RangeRowsFit(head.streamLength);
      // The stream's field count as the loader could give it.
      const int fields = static_cast<int>(head.progress.step % 2050);
      if (!qvd::InsertFormRefusal(head, fields) && (head.flags & QVD_INSERT_REPLACE) &&
          (head.stampField >= fields || head.from > head.to))
        std::abort();
      break;
    }
    default: {
      const auto request = Take<tagCacheReadRequest>(body, length);
      const uint64_t fileSize = Take<uint64_t>(body + std::min(length, sizeof request), length > sizeof request
                                                                                          ? length - sizeof request
                                                                                          : 0);
      uint32_t n = 0, last = 0;
      if (qvd::CachePiece(request.offset, request.length, fileSize, &n, &last) == 0 &&
          (n > 30000 || request.offset + uint64_t{n} > fileSize))
        std::abort();
      break;
    }
  }
  return 0;
}
