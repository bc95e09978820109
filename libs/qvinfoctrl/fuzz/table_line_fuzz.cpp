// Table statistics day files are read back at every start and may have been
// edited or cut short: any line is read or refused, a name that is kept is
// terminated and holds no separator, and what is read writes back as a line
// that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "table_info_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tagTBRPTInfo node;
  if (!qvi::ParseTableLine(text, 20260310, &node)) return 0;
  if (node.table[63] != '\0' || node.id == 0) std::abort();
  if (!qvi::TableNameOk(std::string_view(node.table, std::strlen(node.table)))) std::abort();
  tagTBRPTInfo again;
  if (!qvi::ParseTableLine(qvi::FormatTableLine(node), 20260310, &again)) std::abort();
  if (std::memcmp(again.table, node.table, sizeof node.table) != 0 || again.id != node.id ||
      again.count1 != node.count1 || again.count2 != node.count2 || again.total1 != node.total1 ||
      again.total2 != node.total2 || again.total3 != node.total3 || again.total4 != node.total4)
    std::abort();
  return 0;
}
