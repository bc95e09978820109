// Record-set streams arrive from peers: loading must refuse or accept any bytes
// without reading outside them, and whatever loads must read and write back safely.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvdbplus/db_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IQVDBRecords r;
  if (!r.LoadFromStream(reinterpret_cast<const char*>(data), static_cast<long>(size))) {
    if (r.FieldCount() != 0 || r.RecordCount() != 0 || r.TotalSize() != 0) std::abort();
    return 0;
  }
  r.SetKeyInfo("|ID|NAME|");
  char buf[128];
  if (r.MoveFirst()) {
    do {
      for (int i = 0; i < r.FieldCount(); ++i) {
        r.GetString(i, buf, sizeof(buf));
        r.GetBigint(i);
        r.GetULongint(i);
        const char* v = r.Value(i);
        int32_t n = r.ValueLength(i);
        if (v && (n < 0 || n > r.Field(i).maxLength || (n == 0 && r.Field(i).type != QVDB_BYTES))) std::abort();
      }
    } while (r.MoveNext());
  }
  r.GetFieldID("id");
  r.GetDataSize();
  std::string out(r.TotalSize(), '\0');
  if (!r.WriteToStream(out.data())) std::abort();
  // What was accepted writes back to the same bytes, less anything after the last row.
  if (out.size() > size || std::memcmp(out.data() + 12 + 86 * r.FieldCount(),
                                      data + 12 + 86 * r.FieldCount(), out.size() - 12 - 86 * r.FieldCount()) != 0)
    std::abort();
  return 0;
}
