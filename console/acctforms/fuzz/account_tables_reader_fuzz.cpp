/*
 * Fuzz entry that checks ReadAccountTables' bounds: at most 2048 rows, and each name ending inside
 * its field.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "acctforms/account_tables_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t result;
  auto rows = acctforms::ReadAccountTables({reinterpret_cast<const char*>(data), size}, &result);
  // The size test avoids unsigned wrap; 162 bytes allow two 77-byte rows after the 8-byte head.
  if (rows.size() > acctforms::kMaxAccountTables || (size >= 8 && rows.size() > (size - 8) / 77)) std::abort();
  for (const auto& row : rows)
    if (::strnlen(row.name, sizeof row.name) >= sizeof row.name) std::abort();
  return 0;
}
