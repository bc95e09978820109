// Column type texts come from a database's catalog: the type-text reader and
// the column writers must hold for any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvdbctrl/column_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  QVDBMysqlType t = QVDBParseMysqlType(text.c_str());
  tagTableStru c{};
  c.type = t.code;
  c.precision = static_cast<uint16_t>(t.precision);
  c.scale = static_cast<uint8_t>(t.scale);
  c.length = static_cast<uint32_t>(t.precision);
  for (int dbms = 0; dbms < 4; ++dbms) QVDBColumnText(dbms, c, 9);
  return 0;
}
