/*
 * Turns database catalog results into fixed column, index and table-list records. ReadColumns
 * fills one column record per row, reading fields by position except for MySQL, where it finds
 * them by header name. ApplyOraclePrimaryKeys then marks Oracle key columns from a separate
 * result. FinishColumns widens text types, finds the stamp column and applies an optional column
 * list. ReadIndexes folds consecutive rows of one index name into one index record, and
 * WriteTableList packs names behind an 8-byte head. Column failures come back as codes: 103 for an
 * unusable result, 404 for no rows and 405 for no stamp column.
 */
#include "catalog_readers.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "qvdbctrl/column_types.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/text.h"
#include "qvrecords/conn_info.h"

namespace qvdb {

namespace {

// Reads into a 512-byte buffer and trims it; a negative field id, as for an absent MySQL Collation
// header, gives empty text.
std::string Text(const IQVDBRecords& r, long field) {
  if (field < 0) return {};
  char buf[512];
  r.GetString(field, buf, sizeof(buf));
  QVPTrimString(buf);
  return buf;
}

bool IsNull(const IQVDBRecords& r, long field) { return r.Value(field) == nullptr; }

// Negatives become 0 and values above high become high; for example, Clamp<uint8_t>(300, 0xFF)
// gives 255.
template <class T>
T Clamp(int64_t v, int64_t high) {
  return static_cast<T>(v < 0 ? 0 : v > high ? high : v);
}

void SetCommon(tagTableStru& c, const std::string& name, uint8_t code, int64_t length, int64_t precision,
               int64_t scale) {
  qvm::SetField(c.name, name);
  c.type = code;
  c.length = Clamp<uint32_t>(length, 0xFFFFFFFFll);
  c.precision = Clamp<uint16_t>(precision, 0xFFFF);
  c.scale = Clamp<uint8_t>(scale, 0xFF);
}

// MySQL: a type text whose code needs a length that the parentheses must give.
bool NeedsLength(uint8_t code) { return code == 1 || code == 7 || code == 8 || code == 11 || code == 12; }

}  // namespace

unsigned long ReadColumns(int dbms, IQVDBRecords& rows, unsigned long& count, tagTableStru* columns) {
  // Every one of the kQVDBMaxColumns slots is zeroed first, so the caller's array must hold that
  // many, and slots past count read as zero.
  std::memset(columns, 0, sizeof(tagTableStru) * kQVDBMaxColumns);
  count = 0;
  // More rows than slots is refused before any slot is written, with count still 0.
  if (rows.RecordCount() > kQVDBMaxColumns) return 103;
  if (rows.RecordCount() == 0 || !rows.MoveFirst()) return 404;
  long field = -1, type = -1, null = -1, key = -1, collation = -1;
  if (dbms == QV_DBMS_MYSQL) {
    collation = rows.GetFieldID("Collation");  // optional: only the full listing has it
    field = rows.GetFieldID("Field");
    type = rows.GetFieldID("Type");
    null = rows.GetFieldID("Null");
    key = rows.GetFieldID("Key");
    if (field < 0 || type < 0 || null < 0 || key < 0) return 103;
  } else if (rows.FieldCount() < (dbms == QV_DBMS_ORACLE ? 6 : dbms == QV_DBMS_DB2 ? 7 : 8)) {
    // The positional layouts need at least 6 fields for Oracle, 7 for DB2 and 8 otherwise, which
    // MSSQL reads as fields 0 to 7.
    return 103;
  }
  // One pass per row; count is also the index of the slot being filled.
  do {
    tagTableStru& c = columns[count];
    switch (dbms) {
      case QV_DBMS_MSSQL:
        // MSSQL fields by position: 0 name, 1 type number, 2 length, 3 precision, 4 scale, 5
        // nullable, 6 primary, 7 identity.
        SetCommon(c, Text(rows, 0), QVDBTypeFromMssql(static_cast<int>(rows.GetBigint(1))), rows.GetBigint(2),
                  rows.GetBigint(3), rows.GetBigint(4));
        if (rows.GetBigint(5)) c.flags |= QVDB_COL_NULLABLE;
        if (rows.GetBigint(6)) c.flags |= QVDB_COL_PRIMARY;
        if (rows.GetBigint(7)) c.flags |= QVDB_COL_IDENTITY;
        break;
      case QV_DBMS_MYSQL: {
        std::string typeText = Text(rows, type);
        QVDBMysqlType t = QVDBParseMysqlType(typeText.c_str());
        int64_t length = 0;
        // For these codes the number in parentheses is the length. A "varchar" without "(n)"
        // parses to 0 and refuses the whole table, resetting count.
        if (NeedsLength(t.code)) {
          length = t.precision;
          if (length == 0) {
            count = 0;
            return 103;
          }
        } else if (t.code == QVDB_COL_ENUM || t.code == QVDB_COL_SET) {
          // The list text's length: the type text less "enum(" and ")" or "set(" and ")".
          length = static_cast<int64_t>(t.textLength) - (t.code == QVDB_COL_ENUM ? 6 : 5);
          // For example, "enum('a','b')" is 13 characters; less 6, that gives 7, the length of
          // "'a','b'". "enum()" gives 0 and is refused.
          if (length <= 0) {
            count = 0;
            return 103;
          }
        }
        int64_t precision = t.precision;
        int64_t scale = t.scale;
        // An unsigned integer is described by a wider signed type, so that a
        // table made from the description holds values of 2^31 and above.
        if (typeText.find(" unsigned") != std::string::npos) {
          // Each unsigned integer moves up one size. Unsigned bigint becomes decimal(20,0),
          // because its largest value, 2^64-1, has 20 digits.
          switch (t.code) {
            case QVDB_COL_TINYINT: t.code = QVDB_COL_SMALLINT; break;
            case QVDB_COL_SMALLINT: t.code = QVDB_COL_INT; break;
            case QVDB_COL_MEDIUMINT: t.code = QVDB_COL_INT; break;
            case QVDB_COL_INT: t.code = QVDB_COL_BIGINT; break;
            case QVDB_COL_BIGINT:
              t.code = QVDB_COL_DECIMAL;
              precision = 20;
              scale = 0;
              break;
            default: break;
          }
        }
        SetCommon(c, Text(rows, field), t.code, length, precision, scale);
        // In the MySQL column listing, Null holds YES or NO and Key holds PRI for key columns. A
        // collation beginning with "utf8", such as utf8mb4_general_ci, marks UTF-8 text.
        if (strcasecmp(Text(rows, null).c_str(), "YES") == 0) c.flags |= QVDB_COL_NULLABLE;
        if (strcasecmp(Text(rows, key).c_str(), "PRI") == 0) c.flags |= QVDB_COL_PRIMARY;
        if (strncasecmp(Text(rows, collation).c_str(), "utf8", 4) == 0) c.flags |= QVDB_COL_UTF8;
        break;
      }
      case QV_DBMS_ORACLE: {
        std::string typeName = Text(rows, 1);
        // A NULL precision or scale is passed to QVDBTypeFromOracle as -1, and stored as 0 because
        // Clamp turns negatives into 0.
        int precision = IsNull(rows, 3) ? -1 : static_cast<int>(rows.GetBigint(3));
        int scale = IsNull(rows, 4) ? -1 : static_cast<int>(rows.GetBigint(4));
        SetCommon(c, Text(rows, 0), QVDBTypeFromOracle(typeName.c_str(), precision, scale), rows.GetBigint(2),
                  precision, scale);
        if (Text(rows, 5) == "Y") c.flags |= QVDB_COL_NULLABLE;
        break;
      }
      case QV_DBMS_DB2: {
        std::string typeName = Text(rows, 1);
        SetCommon(c, Text(rows, 0), QVDBTypeFromDb2(typeName.c_str()), rows.GetBigint(2), rows.GetBigint(3),
                  rows.GetBigint(4));
        if (Text(rows, 5) == "Y") c.flags |= QVDB_COL_NULLABLE;
        // Oracle rows carry no key field here; their keys come later from ApplyOraclePrimaryKeys.
        if (rows.GetBigint(6) != 0) c.flags |= QVDB_COL_PRIMARY;
        break;
      }
      default:
        return 103;
    }
    // An unmapped type refuses the whole table: count returns to 0 even though earlier slots still
    // hold data.
    if (c.type == QVDB_COL_UNKNOWN) {
      count = 0;
      return 103;
    }
    ++count;
  } while (rows.MoveNext());
  return 0;
}

void ApplyOraclePrimaryKeys(IQVDBRecords& rows, unsigned long count, tagTableStru* columns) {
  // A key result of more than 8 rows is ignored, and no column is marked. Names in field 1 are
  // compared with letter case.
  if (rows.RecordCount() > 8 || !rows.MoveFirst()) return;
  do {
    std::string name = Text(rows, 1);
    for (unsigned long i = 0; i < count; ++i)
      if (qvm::GetField(columns[i].name) == name) columns[i].flags |= QVDB_COL_PRIMARY;
  } while (rows.MoveNext());
}

unsigned long FinishColumns(const ColumnRules& rules, unsigned long& count, tagTableStru* columns) {
  // An empty stampColumn rule falls back to "qordbmask".
  std::string stamp = rules.stampColumn.empty() ? "qordbmask" : rules.stampColumn;
  bool anyStamp = false;
  for (unsigned long i = 0; i < count; ++i) {
    tagTableStru& c = columns[i];
    // With codemap 1 or 2, varchar(10) becomes nvarchar(20), char widens the same way, and
    // longtext becomes ntext.
    if (rules.codemap == 1 || rules.codemap == 2) {
      if (c.type == QVDB_COL_CHAR || c.type == QVDB_COL_VARCHAR) {
        c.type = c.type == QVDB_COL_CHAR ? QVDB_COL_NCHAR : QVDB_COL_NVARCHAR;
        c.length *= 2;
      } else if (c.type == QVDB_COL_LONGTEXT) {
        c.type = QVDB_COL_NTEXT;
      }
    }
    // A column is a stamp if its name matches the stamp name in any letter case, if it is an MSSQL
    // rowversion, or if it is a MySQL timestamp.
    if (strcasecmp(qvm::GetField(c.name).c_str(), stamp.c_str()) == 0 ||
        (rules.dbms == QV_DBMS_MSSQL && c.type == QVDB_COL_ROWVERSION) ||
        (rules.dbms == QV_DBMS_MYSQL && c.type == QVDB_COL_TIMESTAMP))
      c.flags |= QVDB_COL_STAMP;
    if (c.flags & QVDB_COL_STAMP) anyStamp = true;
  }
  // Without any stamp column the result is 405 and the column list is not applied.
  unsigned long result = anyStamp ? 0 : 405;
  if (result != 0 || !rules.columnList) return result;

  // The column list: '|'-separated names to keep, and ",NAME" fields naming the key.
  std::vector<std::string> fields;
  std::string list = rules.columnList;
  // For example, "id|v|,id" splits into "id", "v" and ",id"; a trailing bar adds an empty field.
  for (size_t start = 0;;) {
    size_t bar = list.find('|', start);
    fields.push_back(list.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  auto listed = [&](const std::string& name) {
    for (const std::string& f : fields)
      if (strcasecmp(f.c_str(), name.c_str()) == 0) return true;
    return false;
  };
  // A list not starting with ',' keeps only the listed columns, in table order, and zeroes the
  // freed slots. A list such as ",id" keeps every column.
  if (list.empty() || list[0] != ',') {
    unsigned long kept = 0;
    for (unsigned long i = 0; i < count; ++i)
      if (listed(qvm::GetField(columns[i].name))) columns[kept++] = columns[i];
    for (unsigned long i = kept; i < count; ++i) std::memset(&columns[i], 0, sizeof(tagTableStru));
    count = kept;
  }
  // Any comma makes the list decide the keys: every primary flag is cleared and set again only for
  // columns named after a comma, so "id|v|,id" leaves id the only key.
  if (list.find(',') != std::string::npos) {
    for (unsigned long i = 0; i < count; ++i) {
      columns[i].flags &= static_cast<uint16_t>(~QVDB_COL_PRIMARY);
      if (listed("," + qvm::GetField(columns[i].name))) columns[i].flags |= QVDB_COL_PRIMARY;
    }
  }
  return 0;
}

void ReadIndexes(int dbms, IQVDBRecords& rows, unsigned long& count, tagTableIndex* indexes) {
  count = 0;
  if (!rows.MoveFirst()) return;
  // DB2 fields: 0 index name, 1 column names such as "+ID+NAME", 2 rule, where "P" (primary key)
  // is skipped, and 3 column count. The leading '+' gives an empty first piece, which is dropped.
  if (dbms == QV_DBMS_DB2) {
    do {
      if (count >= kQVDBMaxIndexes) break;
      if (Text(rows, 2) == "P") continue;
      std::string names = Text(rows, 1);
      std::vector<std::string> pieces;
      for (size_t start = 0;;) {
        size_t plus = names.find('+', start);
        pieces.push_back(names.substr(start, plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
      }
      if (!pieces.empty() && pieces.front().empty()) pieces.erase(pieces.begin());
      // An index with kQVDBMaxIndexColumns or more columns is skipped whole, not cut short.
      if (pieces.size() >= kQVDBMaxIndexColumns || rows.GetBigint(3) >= kQVDBMaxIndexColumns) continue;
      tagTableIndex& index = indexes[count];
      std::memset(&index, 0, sizeof(index));
      qvm::SetField(index.name, Text(rows, 0));
      for (size_t i = 0; i < pieces.size(); ++i) qvm::SetField(index.columns[i], pieces[i]);
      ++count;
    } while (rows.MoveNext());
    return;
  }

  // Other kinds are read by position: field 0 name, 1 descending flag, 2 column. MySQL finds name
  // and column by header and has no descending flag.
  long nameField = 0, descField = 1, columnField = 2;
  if (dbms == QV_DBMS_MYSQL) {
    nameField = rows.GetFieldID("key_name");
    columnField = rows.GetFieldID("column_name");
    descField = -1;
    if (nameField < 0 || columnField < 0) return;
  }
  std::string current;
  int columnsInCurrent = 0;
  // Rows of one index must be consecutive; a name that comes back later opens a second record. An
  // overflowing index is not counted, so the next index reuses its slot.
  bool open = false, overflow = false;
  auto close = [&] {
    if (open && !overflow) ++count;
    open = false;
  };
  do {
    std::string name = Text(rows, nameField);
    if (dbms == QV_DBMS_MYSQL && name == "PRIMARY") continue;
    if (!open || name != current) {
      close();
      // Once every slot is filled, the rows that follow are ignored.
      if (count >= kQVDBMaxIndexes) return;
      current = name;
      open = true;
      overflow = false;
      columnsInCurrent = 0;
      std::memset(&indexes[count], 0, sizeof(tagTableIndex));
      qvm::SetField(indexes[count].name, name);
    }
    if (columnsInCurrent >= kQVDBMaxIndexColumns) {
      overflow = true;
      continue;
    }
    tagTableIndex& index = indexes[count];
    qvm::SetField(index.columns[columnsInCurrent], Text(rows, columnField));
    if (dbms == QV_DBMS_MSSQL && rows.GetBigint(descField) != 0) index.descending[columnsInCurrent] = 1;
    ++columnsInCurrent;
  } while (rows.MoveNext());
  close();
  // When room remains, a zeroed slot follows the last index.
  if (count < kQVDBMaxIndexes) std::memset(&indexes[count], 0, sizeof(tagTableIndex));
}

bool WriteTableList(int dbms, IQVDBRecords& rows, QVMData* out) {
  // A negative record count is taken as 0.
  uint32_t n = rows.RecordCount() > 0 ? static_cast<uint32_t>(rows.RecordCount()) : 0;
  // Room is made for an 8-byte head and one entry more than the rows. The first 4 head bytes and
  // the spare entry are not written here.
  unsigned long size = 8 + sizeof(tagTableListEntry) * (static_cast<unsigned long>(n) + 1);
  char* buf = out->GetBuf(size);
  if (!buf) return false;
  std::memcpy(buf + 4, &n, 4);
  tagTableListEntry* entries = reinterpret_cast<tagTableListEntry*>(buf + 8);
  uint32_t i = 0;
  if (rows.MoveFirst()) {
    do {
      tagTableListEntry entry{};
      qvm::SetField(entry.name, Text(rows, 0));
      // MySQL rows give only the name. Other kinds also give the kind in field 1 and the row count
      // in field 2, cut to 8 and 32 bits.
      if (dbms != QV_DBMS_MYSQL) {
        entry.kind = static_cast<uint8_t>(rows.GetBigint(1));
        entry.rowCount = static_cast<int32_t>(rows.GetBigint(2));
      }
      // Writing stops at the count already put in the head, even if the result yields more rows.
      std::memcpy(&entries[i++], &entry, sizeof(entry));
    } while (i < n && rows.MoveNext());
  }
  return true;
}

}  // namespace qvdb
