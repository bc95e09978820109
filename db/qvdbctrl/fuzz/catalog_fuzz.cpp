// Catalog record sets come from the database, and record sets will arrive from
// peers: the row reader of IQVDBRecords, its typed accessors and the catalog
// readers must hold for any rows. Input: DBMS kind, field count, one type byte
// per field, then rows as a 16-bit length and that many raw row bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "catalog_readers.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvm::BodyReader in(data, size);
  uint8_t dbms = 0, fields = 0;
  if (!in.Read(&dbms) || !in.Read(&fields)) return 0;
  dbms %= 4;
  fields = static_cast<uint8_t>(fields % 8 + 1);
  IQVDBRecords records;
  tagFieldInfo* f = records.InitFields(fields);
  static const char* const kNames[] = {"Field", "Type", "Null", "Key", "key_name", "column_name", "x", "y"};
  for (int i = 0; i < fields; ++i) {
    uint8_t type = 0;
    if (!in.Read(&type)) return 0;
    f[i].type = static_cast<int16_t>(type % 13);
    qvm::SetField(f[i].name, kNames[i]);
  }
  uint16_t length = 0;
  while (in.Read(&length)) {
    size_t n = length < in.Remaining() ? length : in.Remaining();
    const char* row = in.Take(n);
    if (!row) break;
    records.AppendRow(row, static_cast<uint32_t>(n));
    if (records.RecordCount() > 64) break;
  }
  if (records.MoveFirst()) {
    do {
      char buf[80];
      for (long i = 0; i < fields; ++i) {
        records.GetString(i, buf, sizeof(buf));
        records.GetBigint(i);
        records.GetULongint(i);
      }
    } while (records.MoveNext());
  }
  std::vector<tagTableStru> columns(kQVDBMaxColumns);
  unsigned long count = 0;
  if (qvdb::ReadColumns(dbms, records, count, columns.data()) == 0) {
    qvdb::ColumnRules rules;
    rules.dbms = dbms;
    rules.codemap = 1;
    rules.columnList = ",x|Field|y";
    qvdb::FinishColumns(rules, count, columns.data());
  }
  tagTableIndex indexes[kQVDBMaxIndexes];
  qvdb::ReadIndexes(dbms, records, count, indexes);
  QVMData out;
  qvdb::WriteTableList(dbms, records, &out);
  return 0;
}
