// Turning the record sets of the catalog statements into tagTableStru,
// tagTableIndex and table-list records. They take record sets as the routes
// deliver them, so they run on canned sets as well as on live ones.
// Internal to qvdbctrl.
#pragma once
#include <string>

#include "qvdbplus/db_records.h"
#include "qvdbplus/table_stru.h"

class QVMData;

namespace qvdb {

// Reads the columns of the catalog set of a DBMS into columns (2048 records,
// cleared first). Result 0, 103 (too many columns, a type outside the table, a
// MySQL set lacking its fields or with a zero length) or 404 (no column).
unsigned long ReadColumns(int dbms, IQVDBRecords& rows, unsigned long& count, tagTableStru* columns);

// Oracle: marks the primary-key columns of the constraint set (at most 8 rows; more mark none).
void ApplyOraclePrimaryKeys(IQVDBRecords& rows, unsigned long count, tagTableStru* columns);

// The rules after reading: national types under code maps 1 and 2, stamp
// flags, and the column list. Result 0, or 405 when no column is a stamp column.
struct ColumnRules {
  int dbms = 0;
  int codemap = 0;
  std::string stampColumn;  // empty: "qordbmask"
  const char* columnList = nullptr;
};
unsigned long FinishColumns(const ColumnRules& rules, unsigned long& count, tagTableStru* columns);

// Reads at most 8 indexes, primary keys excluded; count receives how many.
void ReadIndexes(int dbms, IQVDBRecords& rows, unsigned long& count, tagTableIndex* indexes);

// Fills out with the table list: 4 zero bytes, a u32 count n, n entries of 77
// bytes and 77 zero bytes. false when no buffer could be had.
bool WriteTableList(int dbms, IQVDBRecords& rows, QVMData* out);

}  // namespace qvdb
