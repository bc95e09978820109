// The stamp operations of IQVDBCtrl: fingerprints of ranges, stamp lists and
// blocks, deletion and reading of ranges, and the stamp column itself.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog_statements.h"
#include "db_ctrl_impl.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/alloc.h"
#include "qvmemory/data.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"
#include "sql_names.h"
#include "stamp_statements.h"

namespace {

// DBMS codes as stamp_statements.h numbers them; CreateMask indexes kNewStampType by the same
// code.
constexpr int kMssql = 0, kMysql = 1, kOracle = 2, kDb2 = 3;
// Stamp column used by DeleteNullStamp and CreateMask when the caller passes a null or empty
// column.
constexpr const char* kDefaultStamp = "qordbmask";

// A null log drops the message, so callers may pass no IQVLogCtrl.
void Log(IQVLogCtrl* log, unsigned level, unsigned event, unsigned id, const char* who, const std::string& text) {
  if (log) log->Write(level, event, id, who, text.c_str(), 0);
}

// Reads every stamp of a statement; false when it failed (written to the SQL error files).
bool ReadStamps(bool queried, QVMArray& array, const char* statement, std::vector<int64_t>* stamps,
                unsigned long* code) {
  // A failed query reports QV_ERR_DBREAD; a short read from the array reports QV_ERR_MALLOC.
  if (!queried) {
    LOGSqlError(statement);
    *code = QV_ERR_DBREAD;
    return false;
  }
  // One GetNext call fills the whole vector; an empty result skips it and succeeds with an empty
  // vector.
  stamps->resize(array.GetTotal());
  if (!stamps->empty() && array.GetNext(stamps->data(), 1, stamps->size()) != stamps->size()) {
    *code = QV_ERR_MALLOC;
    return false;
  }
  return true;
}

}  // namespace

// A null buf is returned as is; otherwise buf needs 21 bytes, the longest signed 64-bit decimal
// plus its terminator.
char* QVDBGetStampInfo(char* buf, long type, int64_t value) {
  if (!buf) return buf;
  std::string text = qvdb::StampText(type, value);
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return buf;
}

// Any earlier condition, a gather term included, is dropped first, and a null or empty filter
// leaves none. A null or empty columns string clears the list, so ReadRecordSet selects every
// column.
void IQVDBCtrl::SetCondition(const char* filter, int useAnd, const char* columns) {
  if (!impl_) return;
  Impl& d = *impl_;
  d.condition.clear();
  // In parentheses, so that an OR inside the filter cannot reach past the
  // stamp range the statements put before it.
  if (filter && *filter) d.condition = std::string(useAnd ? "AND (" : "WHERE (") + filter + ")";
  if (d.condition.size() > 255) d.condition.resize(255);
  d.columnList = columns && *columns ? columns : nullptr;
}

// Replaces any SetCondition filter with a term keeping rows whose column equals this connection's
// clientId; a null column quotes an empty name.
void IQVDBCtrl::SetGatherCondition(const char* column) {
  if (!impl_) return;
  Impl& d = *impl_;
  d.condition = "AND " + qvdb::QuoteIdentifier(d.dbms, column ? column : "") + "=" + std::to_string(d.clientId);
}

const char* IQVDBCtrl::GetCondition() const { return impl_ ? impl_->condition.c_str() : ""; }

// rows carries the limit in and the count out, and to is overwritten with the largest stamp found.
// A non-empty condition replaces the stored one for this call only.
unsigned long IQVDBCtrl::GetRecordInfo(const char* table, const char* stampColumn, unsigned long type,
                                       unsigned long& rows, int64_t from, int64_t& to, int64_t& sum,
                                       int64_t& squares, const char* condition) {
  if (!impl_) return QV_ERR_DBREAD;
  Impl& d = *impl_;
  d.PrepareStamp(table, stampColumn, type);
  std::string C = condition && *condition ? condition : d.condition;
  IQVDBRecords r;
  unsigned long limit = rows;
  sum = squares = 0;
  if (limit == 0) {
    if (!d.Query(qvdb::RangeSumsStatement(d.stamp, from, to, C), &r)) {
      LOGSqlError(d.statement.c_str());
      return QV_ERR_DBREAD;
    }
    to = r.GetBigint(0);
    sum = r.GetBigint(1);
    squares = r.GetBigint(2);
    rows = static_cast<unsigned long>(r.GetBigint(3));
    return QV_SUCCESS;
  }
  // With a limit, the first statement finds where the first limit rows end and the second sums up
  // to there. Example: from 100, to 500, rows 10, tenth stamp 180: to becomes 180 and the sums
  // cover [100, 180].
  if (!d.Query(qvdb::RangeLimitStatement(d.stamp, from, to, C, limit), &r)) {
    LOGSqlError(d.statement.c_str());
    return QV_ERR_DBREAD;
  }
  to = r.GetBigint(0);
  rows = static_cast<unsigned long>(r.GetBigint(1));
  // No rows: both sums stay 0 and the second statement is skipped.
  if (rows == 0) return QV_SUCCESS;
  if (!d.Query(qvdb::RangeSumsOnlyStatement(d.stamp, from, to, C), &r)) {
    LOGSqlError(d.statement.c_str());
    return QV_ERR_DBREAD;
  }
  sum = r.GetBigint(0);
  squares = r.GetBigint(1);
  return QV_SUCCESS;
}

// out gets two uint32 values, 0 and the entry count, then one packed entry per distinct stamp with
// how many further rows repeat it. With delta, each entry after the first holds its gap to the
// previous distinct stamp minus 1. Example: stamps 10, 10, 11, 15 give (10,1), (11,0), (15,0), or
// (10,1), (0,0), (3,0) with delta.
unsigned long IQVDBCtrl::GetTMStampInfo(const char* table, const char* stampColumn, unsigned long type, int64_t from,
                                        int64_t to, QVMData* out, int delta) {
  if (!impl_ || !out) return QV_ERR_DBREAD;
  Impl& d = *impl_;
  d.PrepareStamp(table, stampColumn, type);
  std::vector<int64_t> stamps;
  unsigned long code = 0;
  QVMArray array(sizeof(int64_t));
  bool queried = d.QueryBigint(qvdb::StampListStatement(d.stamp, from, to, d.condition), &array);
  if (!ReadStamps(queried, array, d.statement.c_str(), &stamps, &code)) return code;
#pragma pack(push, 1)
  struct Entry {
    int64_t value;
    uint32_t repeats;
  };
#pragma pack(pop)
  // Packing fixes the block at 8 + 12 × entries bytes.
  static_assert(sizeof(Entry) == 12);
  std::vector<Entry> entries;
  int64_t previous = 0;
  for (size_t i = 0; i < stamps.size(); ++i) {
    if (i > 0 && stamps[i] == stamps[i - 1]) {
      ++entries.back().repeats;
      continue;
    }
    int64_t value = stamps[i];
    // Unsigned subtraction wraps instead of overflowing a signed value when the gap exceeds the
    // int64 range.
    if (delta && !entries.empty()) value = static_cast<int64_t>(static_cast<uint64_t>(stamps[i]) - static_cast<uint64_t>(previous) - 1);
    entries.push_back(Entry{value, 0});
    previous = stamps[i];
  }
  uint32_t head[2] = {0, static_cast<uint32_t>(entries.size())};
  out->Clear();
  if (!out->Append(head, sizeof(head)) ||
      (!entries.empty() && !out->Append(entries.data(), sizeof(Entry) * entries.size())))
    return QV_ERR_MALLOC;
  return QV_SUCCESS;
}

// count and stamps are reset before anything can fail, so every error leaves 0 and null. On
// success stamps is a QVMAlloc block of count ascending stamps, duplicates kept; an empty range
// succeeds with null.
unsigned long IQVDBCtrl::GetTMStamp(const char* table, const char* stampColumn, unsigned long type, int64_t from,
                                    int64_t to, long& count, int64_t*& stamps) {
  count = 0;
  stamps = nullptr;
  if (!impl_) return QV_ERR_DBREAD;
  Impl& d = *impl_;
  d.PrepareStamp(table, stampColumn, type);
  std::vector<int64_t> list;
  unsigned long code = 0;
  QVMArray array(sizeof(int64_t));
  bool queried = d.QueryBigint(qvdb::StampListStatement(d.stamp, from, to, d.condition), &array);
  if (!ReadStamps(queried, array, d.statement.c_str(), &list, &code)) return code;
  if (list.empty()) return QV_SUCCESS;
  char* block = QVMAlloc(sizeof(int64_t) * list.size());
  if (!block) return QV_ERR_MALLOC;
  std::memcpy(block, list.data(), sizeof(int64_t) * list.size());
  stamps = reinterpret_cast<int64_t*>(block);
  count = static_cast<long>(list.size());
  return QV_SUCCESS;
}

// Writes the first and last stamp of each block of blockRows distinct stamps; firsts and lasts
// must hold 256 values. count is not reset: writing starts at its incoming value and stops at 256.
unsigned long IQVDBCtrl::GetTMStampRange(const char* table, const char* stampColumn, unsigned long type, int64_t from,
                                         int64_t to, unsigned long blockRows, unsigned long& count, int64_t* firsts,
                                         int64_t* lasts) {
  if (!impl_ || !firsts || !lasts) return QV_ERR_DBREAD;
  Impl& d = *impl_;
  // Zero would stall the loop, whose step is blockRows, and make i + blockRows - 1 wrap.
  if (blockRows == 0) blockRows = 1;
  d.PrepareStamp(table, stampColumn, type);
  std::vector<int64_t> stamps;
  unsigned long code = 0;
  QVMArray array(sizeof(int64_t));
  // blockRows × 256 rows fill 256 blocks only when stamps are distinct; repeats shrink the list,
  // so fewer blocks can come back.
  bool queried = d.QueryBigint(qvdb::StampFirstStatement(d.stamp, from, to, d.condition, blockRows * 256), &array);
  if (!ReadStamps(queried, array, d.statement.c_str(), &stamps, &code)) return code;
  std::vector<int64_t> distinct;
  for (int64_t s : stamps)
    if (distinct.empty() || distinct.back() != s) distinct.push_back(s);
  // Example: distinct stamps 1 to 5 with blockRows 2 give (1,2), (3,4), (5,5), the last clamped to
  // the final stamp.
  for (size_t i = 0; i < distinct.size() && count < 256; i += blockRows) {
    firsts[count] = distinct[i];
    lasts[count] = distinct[std::min(i + blockRows - 1, distinct.size() - 1)];
    ++count;
  }
  return QV_SUCCESS;
}

// Deletes rows with stamps inside [from, to], or outside it when outside is set; returns how many
// went, or -1 on failure.
long IQVDBCtrl::DeleteByStamp(const char* table, const char* stampColumn, unsigned long type, int64_t from,
                              int64_t to, int outside, const char* condition) {
  if (!impl_) return -1;
  Impl& d = *impl_;
  d.PrepareStamp(table, stampColumn, type);
  std::string C = condition ? condition : "";
  // Only without a condition, since the count and TRUNCATE below would ignore it.
  if (outside && C.empty()) {
    IQVDBRecords r;
    if (!d.Query(qvdb::StampExtentStatement(d.stamp), &r)) {
      LOGSqlError(d.statement.c_str());
      return -1;
    }
    // No rows, or none with a stamp, read as 0 and 0.
    int64_t largest = r.GetBigint(0), smallest = r.GetBigint(1);
    // Example: stamps 10 to 20, range 30 to 40: every row is outside, so the table is counted and
    // truncated.
    const bool allOutside = largest < from || smallest > to;
    // Rows are counted only where the count decides: a whole count of a large
    // table costs a scan that the stamp index spares the extent.
    if (allOutside) {
      IQVDBRecords n;
      if (!d.Query(qvdb::CountStatement(d.stamp.T), &n)) {
        LOGSqlError(d.statement.c_str());
        return -1;
      }
      const int64_t rows = n.GetBigint(0);
      if (rows == 0) return 0;
      // Every row lies outside: the table is emptied at once.
      if (d.Execute(qvdb::TruncateStatement(d.stamp))) return static_cast<long>(rows);
      LOGSqlError(d.statement.c_str());
      return -1;
    }
    // Example: stamps 10 to 20, range 5 to 25: nothing lies outside and 0 returns with no DELETE.
    if (!(largest > to || smallest < from)) return 0;
  }
  long affected = 0;
  if (!d.Execute(qvdb::DeleteRangeStatement(d.stamp, from, to, outside != 0, C), &affected)) {
    LOGSqlError(d.statement.c_str());
    return -1;
  }
  // A negative affected count becomes 0, so only -1 means failure.
  return affected > 0 ? affected : 0;
}

// Unlike the other operations, a failure here returns -1 without writing the SQL error files.
long IQVDBCtrl::DeleteNullStamp(const char* table, const char* stampColumn) {
  if (!impl_ || !table) return -1;
  Impl& d = *impl_;
  long affected = 0;
  if (!d.Execute(qvdb::DeleteNullStatement(d.dbms, d.owner, table, stampColumn && *stampColumn ? stampColumn : kDefaultStamp),
                 &affected))
    return -1;
  return affected > 0 ? affected : 0;
}

// The list is split on '|', each non-empty name quoted, and a piece starting with ',' ends it.
// Example on SQL Server: a|b||,x|c gives [a],[b].
unsigned long IQVDBCtrl::ReadRecordSet(const char* table, const char* stampColumn, unsigned long type, int64_t from,
                                       int64_t to, IQVDBRecords& records, const char* index) {
  if (!impl_) return QV_ERR_DBREAD;
  Impl& d = *impl_;
  std::string columns;
  if (d.columnList) {
    std::string list = d.columnList;
    size_t pos = 0;
    // After a trailing '|' pos equals the size; the empty piece is skipped and the npos check ends
    // the loop.
    while (pos <= list.size()) {
      size_t bar = list.find('|', pos);
      std::string name = list.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
      if (!name.empty() && name[0] == ',') break;
      if (!name.empty()) {
        if (!columns.empty()) columns += ',';
        columns += qvdb::QuoteIdentifier(d.dbms, name);
      }
      if (bar == std::string::npos) break;
      pos = bar + 1;
    }
  }
  if (columns.empty()) columns = "*";
  d.PrepareStamp(table, stampColumn, type);
  std::string hint = index ? index : "";
  // MySQL statistics lag behind a bulk load, and then a small stamp range is
  // read by scanning the whole table: the stamp index is forced, but only the
  // one this connection found on this table (a peer's name could be stale).
  const bool forced = d.dbms == kMysql && !hint.empty() && strcasecmp(hint.c_str(), d.stampIndex.c_str()) == 0 &&
                      d.stampIndexTable == table;
  // On SQL Server the caller's index passes through as given; Oracle and DB2 statements carry no
  // hint.
  if (d.dbms == kMysql) hint = forced ? d.stampIndex : "";
  // hint is captured by reference, so the retry builds its statement without it.
  auto read = [&] {
    return d.Query(qvdb::ReadRangeStatement(d.stamp, columns, hint, from, to, d.condition), &records,
                   static_cast<unsigned long>(d.codemap));
  };
  bool readOk = read();
  if (!readOk && forced) {
    // The index may have gone since the check (an alteration): read as before.
    d.stampIndex.clear();
    // With stampIndex cleared, later reads on this connection force nothing until CHKTable sets it
    // again.
    hint.clear();
    readOk = read();
  }
  if (!readOk) {
    LOGSqlError(d.statement.c_str());
    return QV_ERR_DBREAD;
  }
  return QV_SUCCESS;
}

// Fills check with columns, indexes, the stamp column and type, any single-column index on it, and
// the whole-table fingerprint, and records that index for ReadRecordSet. The index lookup's result
// is returned when the fingerprint succeeds.
unsigned long IQVDBCtrl::CHKTable(const char* table, const char* stampColumn, tagTableCheck* check) {
  if (!impl_ || !table || !check) return QV_ERR_DBREAD;
  Impl& d = *impl_;
  std::memset(check, 0, sizeof(*check));
  unsigned long count = 0;
  unsigned long result = GetTableStru(table, stampColumn, count, check->columns);
  if (result != 0) return result;
  check->columnCount = static_cast<uint32_t>(count);
  int stamp = -1;
  // When several columns carry QVDB_COL_STAMP, the last one wins.
  for (unsigned long i = 0; i < count; ++i)
    if (check->columns[i].flags & QVDB_COL_STAMP) stamp = static_cast<int>(i);
  if (stamp < 0) return QV_ERR_QORMASK;
  std::string column = qvm::GetField(check->columns[stamp].name);
  qvm::SetField(check->stampColumn, column);
  check->stampType = check->columns[stamp].type;

  auto findForced = [&] {
    for (uint32_t i = 0; i < check->indexCount; ++i) {
      const tagTableIndex& ix = check->indexes[i];
      // Qualifies only with the stamp column first and no second column.
      if (strcasecmp(ix.columns[0], column.c_str()) == 0 && ix.columns[1][0] == '\0') {
        qvm::SetField(check->forcedIndex, qvm::GetField(ix.name));
        return true;
      }
    }
    return false;
  };
  unsigned long indexCount = 0;
  unsigned long indexResult = GetIndex(table, indexCount, check->indexes);
  check->indexCount = static_cast<uint32_t>(indexCount);
  // A missing index is created at most once for this object and never on Oracle; a failed creation
  // goes unreported and the re-read finds none.
  if (indexResult == 0 && !findForced() && d.dbms != kOracle && !d.stampIndexTried) {
    d.stampIndexTried = true;
    d.Execute(qvdb::StampIndexStatement(d.dbms, d.owner, table, column, check->stampType,
                                        qvdb::ClockNameNumber()));
    indexResult = GetIndex(table, indexCount, check->indexes);
    check->indexCount = static_cast<uint32_t>(indexCount);
    if (indexResult == 0) findForced();
  }
  result = indexResult;
  d.stampIndexTable = table;
  d.stampIndex = check->forcedIndex[0] ? qvm::GetField(check->forcedIndex) : "";

  d.PrepareStamp(table, column.c_str(), static_cast<unsigned long>(check->stampType));
  // Runs only while HHMMSS is below 40000; its outcome is not checked.
  if (d.dbms == kOracle && HHMMSS.load() < 40000) d.Execute("ALTER TABLE " + d.stamp.T + " NOLOGGING");
  // The whole-table statement takes the condition in its WHERE form.
  std::string C = d.condition;
  // Example: AND (x>1) becomes WHERE (x>1).
  if (C.rfind("AND ", 0) == 0) C = "WHERE " + C.substr(4);
  IQVDBRecords r;
  if (!d.Query(qvdb::TableCheckStatement(d.stamp, d.nullSafe != 0, check->forcedIndex, C), &r)) {
    LOGSqlError(d.statement.c_str());
    return QV_ERR_DBREAD;
  }
  check->maxStamp = r.GetBigint(0);
  check->minStamp = r.GetBigint(1);
  check->stampSum = r.GetBigint(2);
  check->stampSquareSum = r.GetBigint(3);
  // Only the low 32 bits of the count are kept.
  check->rowCount = static_cast<uint32_t>(r.GetBigint(4));
  return result;
}

// Returns 1 only when the column cannot be added; an existing column, a failed listing or a failed
// index all return 0.
int IQVDBCtrl::CreateMask(const char* table, const char* stampColumn, IQVLogCtrl* log, const char* who,
                          unsigned int id) {
  if (!impl_ || !table) return 0;
  Impl& d = *impl_;
  std::string column = stampColumn && *stampColumn ? stampColumn : kDefaultStamp;
  Log(log, 0, 7, id, who, "create dbmask: " + std::string(table) + ":[" + column + "]");
  IQVDBRecords r;
  if (!d.Query(qvdb::MaskColumnsStatement(d.dbms, d.owner, table), &r)) {
    LOGSqlError(d.statement.c_str());
    if (log) log->Error(7, id, who, "%s", d.connection.GetError());
    return 0;
  }
  Log(log, 0, 7, id, who, std::string(table) + " : COLUMN INFO");
  long nameField = 0, typeField = -1;
  // MySQL's listing is read by Field and Type; the others give the name in field 0 and no type
  // text.
  if (d.dbms == kMysql) {
    nameField = r.GetFieldID("Field");
    typeField = r.GetFieldID("Type");
    if (nameField < 0 || typeField < 0) return 0;
  }
  if (r.RecordCount() > 0) {
    do {
      char name[256], typeText[64];
      r.GetString(nameField, name, sizeof(name));
      bool found = strcasecmp(name, column.c_str()) == 0;
      // On SQL Server a column with XTYPE 189 counts as the stamp whatever its name; on MySQL, any
      // timestamp column does.
      if (d.dbms == kMssql && r.GetBigint(1) == 189) found = true;
      if (typeField >= 0 && strcasecmp(r.GetString(typeField, typeText, sizeof(typeText)), "timestamp") == 0)
        found = true;
      if (found) {
        Log(log, 0, 7, id, who, std::string(table) + ":COLUMN [" + name + "]");
        return 0;
      }
    } while (r.MoveNext());
  }
  std::string add = qvdb::AddStampColumnStatement(d.dbms, d.owner, table, column);
  Log(log, 0, 7, id, who, add);
  if (!d.Execute(add)) {
    if (log) log->Error(7, id, who, "%s", d.connection.GetError());
    return 1;
  }
  // Type 34 on SQL Server makes StampIndexStatement build a unique index.
  static const unsigned long kNewStampType[] = {34, 36, 35, 35};
  std::string index = qvdb::StampIndexStatement(d.dbms, d.owner, table, column, kNewStampType[d.dbms & 3],
                                                qvdb::ClockNameNumber());
  Log(log, 0, 6, id, who, index);
  if (!d.Execute(index) && log) log->Error(7, id, who, "%s", d.connection.GetError());
  return 0;
}

// Passes the owner and the stamp column kept in Impl; returns 1 without impl_.
int IQVDBCtrl::InsertRecordSet(const char* table, IQVDBRecords& records, long* rows, int64_t* written1,
                               int64_t* written2, int64_t* failed, unsigned long stampType, const char* errorFile,
                               const tagTableStru* columns, const char* gatherColumn, long gatherValue) {
  if (!impl_) return 1;
  Impl& d = *impl_;
  return static_cast<int>(d.connection.InsertRecordSet(d.owner, table, &records, rows, written1, written2, failed,
                                                       stampType, d.stampColumn, errorFile, columns, gatherColumn,
                                                       gatherValue));
}

// outside is cleared even without impl_, so it must not be null.
int IQVDBCtrl::JudgeRows(const char* table, IQVDBRecords& records, unsigned long stampType, const char* filter,
                         std::vector<size_t>* outside, QVDBJudgeWay* way) {
  outside->clear();
  if (!impl_) return 0;
  Impl& d = *impl_;
  return d.connection.JudgeRows(d.owner, table, &records, filter, stampType, d.stampColumn, outside, way);
}
