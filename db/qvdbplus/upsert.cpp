#include "upsert.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

#include "platform/files.h"
#include "qvdbplus/sql_quote.h"
#include "qvmemory/fields.h"
#include "qvplus/unicode.h"

namespace qvdb {

namespace {

constexpr int kMysql = 1;

bool IsStamp(const UpsertTarget& t, const tagFieldInfo& f) {
  return !t.stampColumn.empty() && strcasecmp(qvm::GetField(f.name).c_str(), t.stampColumn.c_str()) == 0;
}

bool BinaryStamp(unsigned long type) { return type == 11 || type == 12; }

std::string Name(const UpsertTarget& t, const tagFieldInfo& f) { return QVDBQuoteName(t.dbms, qvm::GetField(f.name)); }

std::string TableText(const UpsertTarget& t) { return QVDBQuoteTable(t.dbms, t.owner, t.table); }

}  // namespace

void CollectValues(const UpsertTarget& t, const IQVDBRecords& r, const std::vector<int>& fields,
                   const ParamSpec* specs, std::string* scratch, ParamValue* out) {
  for (size_t at = 0; at < fields.size(); ++at) {
    int field = fields[at];
    ParamValue& v = out[at];
    v = ParamValue{};
    const char* data = r.Value(field);
    int32_t length = r.ValueLength(field);
    // A NULL, or for a byte field that holds no NULL a zero-byte value.
    if (!data || (length <= 0 && specs[at].kind != BindKind::kBytes)) continue;
    v.isNull = false;
    const tagFieldInfo& f = r.Field(field);
    std::string& s = scratch[at];
    switch (f.type) {
      case QVDB_TEXT: {
        uint32_t n = static_cast<uint32_t>(strnlen(data, static_cast<size_t>(length)));
        if (specs[at].kind == BindKind::kText && t.dbms == kMysql && t.charset == 1) {
          s = QVPGbkToUtf8(std::string_view(data, n));
          v.data = s.data();
          v.length = static_cast<uint32_t>(s.size());
        } else {
          v.data = data;
          v.length = n;
        }
        break;
      }
      case QVDB_WTEXT: {
        std::u16string wide(static_cast<size_t>(length) / 2, u'\0');
        std::memcpy(wide.data(), data, wide.size() * 2);
        while (!wide.empty() && wide.back() == 0) wide.pop_back();
        if (specs[at].kind == BindKind::kWideText) {
          s.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
        } else {
          s = QVPUtf16ToGbk(wide);
          if (t.charset == 1) s = QVPGbkToUtf8(s);
        }
        v.data = s.data();
        v.length = static_cast<uint32_t>(s.size());
        break;
      }
      case QVDB_BIGINT:
        if (specs[at].kind == BindKind::kBytes) {
          // A binary stamp travels as a number; its column wants the 8 bytes, most significant first.
          s.assign(data, 8);
          std::reverse(s.begin(), s.end());
          v.data = s.data();
          v.length = 8;
          break;
        }
        v.data = data;
        v.length = static_cast<uint32_t>(length);
        break;
      case QVDB_BYTES:
      case QVDB_VARIANT:
        if (specs[at].kind == BindKind::kInt64) {
          std::string bytes(8, '\0');
          std::memcpy(bytes.data(), data, std::min<size_t>(8, static_cast<size_t>(length)));
          std::reverse(bytes.begin(), bytes.end());
          s = bytes;
          v.data = s.data();
          v.length = 8;
          break;
        }
        v.data = data;
        v.length = static_cast<uint32_t>(length);
        break;
      default:
        v.data = data;
        v.length = static_cast<uint32_t>(length);
        break;
    }
  }
}

namespace {

std::string KeysText(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan) {
  std::string sql;
  for (size_t i = 0; i < plan.keyFields.size(); ++i)
    sql += (i ? " AND " : "") + Name(t, r.Field(plan.keyFields[i])) + "=?";
  return sql;
}

std::string GatherText(const UpsertTarget& t, const UpsertPlan& plan) {
  return (plan.gathering ? " AND " + QVDBQuoteName(t.dbms, t.gatherColumn) + "=" + std::to_string(t.gatherValue) : "") +
         t.reach;
}

std::string WhereText(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan) {
  return " WHERE " + KeysText(t, r, plan) + GatherText(t, plan);
}

}  // namespace

UpsertPlan PlanUpsert(const UpsertTarget& t, const IQVDBRecords& records) {
  UpsertPlan plan;
  plan.gathering = !t.gatherColumn.empty() && t.gatherValue != 0;
  for (int i = 0; i < records.FieldCount(); ++i) {
    if (plan.gathering && strcasecmp(qvm::GetField(records.Field(i).name).c_str(), t.gatherColumn.c_str()) == 0)
      continue;
    plan.setFields.push_back(i);
  }
  for (const int16_t* k = records.KeyColumns(); k < records.KeyColumns() + kQVDBMaxKeys && *k >= 0; ++k)
    plan.keyFields.push_back(*k);
  return plan;
}

std::string UpdateStatement(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan) {
  std::string sql = "UPDATE " + TableText(t) + (t.dbms == 2 ? " NOLOGGING" : "") + " SET ";
  for (size_t i = 0; i < plan.setFields.size(); ++i)
    sql += (i ? "," : "") + Name(t, r.Field(plan.setFields[i])) + "=?";
  sql += WhereText(t, r, plan);
  return sql;
}

std::string InsertStatement(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan, size_t rows) {
  std::string sql = t.dbms == 2 ? "INSERT /*+APPEND*/ INTO " + TableText(t) + " NOLOGGING(" : "INSERT INTO " + TableText(t) + "(";
  for (size_t i = 0; i < plan.setFields.size(); ++i) sql += (i ? "," : "") + Name(t, r.Field(plan.setFields[i]));
  if (plan.gathering) sql += (plan.setFields.empty() ? "" : ",") + QVDBQuoteName(t.dbms, t.gatherColumn);
  std::string values = "(";
  for (size_t i = 0; i < plan.setFields.size(); ++i) values += i ? ",?" : "?";
  if (plan.gathering) values += (plan.setFields.empty() ? "" : ",") + std::to_string(t.gatherValue);
  values += ")";
  sql += ")VALUES";
  sql.reserve(sql.size() + rows * (values.size() + 1));
  for (size_t i = 0; i < rows; ++i) {
    if (i) sql += ',';
    sql += values;
  }
  return sql;
}

std::string UpsertManyStatement(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan, size_t rows) {
  std::string sql = InsertStatement(t, r, plan, rows) + " ON DUPLICATE KEY UPDATE ";
  for (size_t i = 0; i < plan.setFields.size(); ++i) {
    std::string name = Name(t, r.Field(plan.setFields[i]));
    sql += (i ? "," : "") + name + "=VALUES(" + name + ")";
  }
  return sql;
}

std::string KeyedTableStatement(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan) {
  const std::string table = QVDBQuoteLiteral(kMysql, t.table);
  const std::string here = "TABLE_SCHEMA=DATABASE() AND TABLE_NAME=" + table;
  std::vector<std::string> names;
  for (int k : plan.keyFields) {
    std::string name = qvm::GetField(r.Field(k).name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  std::string keys, joined;
  for (size_t i = 0; i < names.size(); ++i) {
    keys += (i ? "," : "") + QVDBQuoteLiteral(kMysql, names[i]);
    joined += (i ? std::string(1, '\0') : std::string()) + names[i];
  }
  // Each unique index as its column names in byte order, NUL between them
  // (no name holds one), two NULs between indexes: the key's names alone.
  return "SELECT (SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA=DATABASE()"
         " AND EVENT_OBJECT_TABLE=" + table + ")=0"
         " AND (SELECT COUNT(*) FROM information_schema.KEY_COLUMN_USAGE WHERE REFERENCED_TABLE_NAME IS NOT NULL AND"
         " ((" + here + ") OR (REFERENCED_TABLE_SCHEMA=DATABASE() AND REFERENCED_TABLE_NAME=" + table + ")))=0"
         " AND (SELECT COUNT(*) FROM information_schema.COLUMNS WHERE " + here +
         " AND EXTRA LIKE '%auto_increment%')=0"
         " AND (SELECT COUNT(*) FROM information_schema.COLUMNS WHERE " + here + " AND LOWER(COLUMN_NAME) IN (" + keys +
         ") AND DATA_TYPE IN ('tinyint','smallint','mediumint','int','bigint'))=" + std::to_string(names.size()) +
         " AND (SELECT GROUP_CONCAT(c SEPARATOR '\\0\\0') FROM (SELECT GROUP_CONCAT(LOWER(COLUMN_NAME)"
         " ORDER BY BINARY LOWER(COLUMN_NAME) SEPARATOR '\\0') c FROM information_schema.STATISTICS WHERE " + here +
         " AND NON_UNIQUE=0 GROUP BY INDEX_NAME) u)=" + QVDBQuoteLiteral(kMysql, joined);
}

ParamSpec BindFor(const UpsertTarget& t, const tagFieldInfo& f) {
  uint32_t longest = f.maxLength > 0 ? static_cast<uint32_t>(f.maxLength) : 1;
  bool stamp = IsStamp(t, f);
  switch (f.type) {
    case QVDB_BIGINT:
      if (stamp && BinaryStamp(t.stampType)) return {BindKind::kBytes, 8};
      return {BindKind::kInt64, 8};
    case QVDB_INT: return {BindKind::kInt32, 4};
    case QVDB_SMALLINT: return {BindKind::kInt16, 2};
    case QVDB_TINYINT: return {BindKind::kInt8, 1};
    case QVDB_DOUBLE: return {BindKind::kDouble, 8};
    case QVDB_FLOAT: return {BindKind::kFloat, 4};
    // Decimal values stay text on every route: a double would round them.
    case QVDB_TEXT: return {BindKind::kText, t.charset == 1 ? 3 * longest + 16 : longest + 1};
    case QVDB_WTEXT:
      if (t.dbms == kMysql) return {BindKind::kText, 3 * longest + 16};
      return {BindKind::kWideText, longest + 2};
    case QVDB_BYTES:
    case QVDB_VARIANT:
      if (stamp && t.stampType == 6) return {BindKind::kInt64, 8};
      return {BindKind::kBytes, longest + 1};
    case QVDB_DATETIME: return {BindKind::kDateTime, sizeof(tagQVDBDateTime)};
    default: return {BindKind::kBytes, 1};  // a field that is always empty: NULL
  }
}

namespace {

constexpr size_t kBatchRows = 1000;
// Rows of one INSERT of many value lists, within the parameters a statement
// may hold (UpsertConnection::MostParameters); the batch's bytes still end it early. A wide
// table's statement holds some megabytes of binds while its connection keeps
// it (a table's pass): fewer rows per statement measured slower.
constexpr size_t kInsertRows = 5000;
constexpr size_t kBatchBytes = 4u << 20;
constexpr size_t kProbeRows = 100;
constexpr size_t kProbeParameters = 2000;  // below the smallest limit of the DBMSs (SQL Server's 2100)
// The rows of a batch asked about first, before the rest of it: in a batch of
// rows already there one of them is found at the cost of a few key lookups.
constexpr size_t kSampleRows = 16;

// A statement of count value lists, each of specs: for a full batch the one the
// connection keeps, else one prepared for this call into once. Null when it cannot be had.
ParamStatement* ManyRowsStatement(UpsertConnection& connection, const std::string& sql,
                                  const std::vector<ParamSpec>& specs, size_t count, bool full,
                                  std::unique_ptr<ParamStatement>* once) {
  std::vector<ParamSpec> repeated;
  repeated.reserve(count * specs.size());
  for (size_t i = 0; i < count; ++i) repeated.insert(repeated.end(), specs.begin(), specs.end());
  // Only the full batch's statement is kept: the short ones' counts rarely come again.
  if (full) return connection.Kept(sql, repeated);
  *once = connection.Prepare(sql, repeated);
  return once->get();
}

bool IntegerKind(const ParamSpec& spec) {
  return spec.kind == BindKind::kInt64 || spec.kind == BindKind::kInt32 || spec.kind == BindKind::kInt16 ||
         spec.kind == BindKind::kInt8;
}

// One pass over a list of rows with one statement: values gathered per batch.
class Pass {
 public:
  Pass(const UpsertTarget& t, IQVDBRecords& r, std::vector<std::vector<int>> groups, std::vector<ParamSpec> specs)
      : t_(t), r_(r), groups_(std::move(groups)), specs_(std::move(specs)) {}

  size_t Width() const { return specs_.size(); }
  const std::vector<ParamSpec>& Specs() const { return specs_; }

  // Gathers the values of the rows, set after set; the rows' bytes stop a batch early.
  size_t Gather(const std::vector<size_t>& rows, size_t first, size_t most) {
    size_t count = std::min(most, rows.size() - first);
    values_.assign(count * Width(), ParamValue{});
    scratch_.assign(count * Width(), std::string());
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) {
      r_.MoveTo(rows[first + i]);
      size_t at = i * Width();
      for (const std::vector<int>& fields : groups_) {
        CollectValues(t_, r_, fields, specs_.data() + at % Width(), scratch_.data() + at, values_.data() + at);
        at += fields.size();
      }
      for (size_t p = i * Width(); p < at; ++p) bytes += values_[p].length + 8;
      if (bytes >= kBatchBytes && i + 1 < count) {
        count = i + 1;
        values_.resize(count * Width());
        break;
      }
    }
    return count;
  }
  const ParamValue* Values(size_t set = 0) const { return values_.data() + set * Width(); }

 private:
  const UpsertTarget& t_;
  IQVDBRecords& r_;
  std::vector<std::vector<int>> groups_;
  std::vector<ParamSpec> specs_;
  std::vector<ParamValue> values_;
  std::vector<std::string> scratch_;
};

}  // namespace

std::string TransactionsStatement(const std::string& table) {
  return "SELECT COUNT(*) FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON e.ENGINE=t.ENGINE"
         " WHERE t.TABLE_SCHEMA=DATABASE() AND t.TABLE_NAME=" + QVDBQuoteLiteral(kMysql, table) +
         " AND e.TRANSACTIONS='YES'";
}

std::string SavepointText(int dbms, bool set) {
  switch (dbms) {
    case 0: return set ? "SAVE TRANSACTION qv_batch" : "ROLLBACK TRANSACTION qv_batch";
    case 3: return set ? "SAVEPOINT qv_batch ON ROLLBACK RETAIN CURSORS" : "ROLLBACK TO SAVEPOINT qv_batch";
    default: return set ? "SAVEPOINT qv_batch" : "ROLLBACK TO SAVEPOINT qv_batch";
  }
}

std::string FoundRowsStatement(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan, size_t rows) {
  std::string from = " FROM " + TableText(t) + WhereText(t, r, plan);
  std::string sql;
  for (size_t i = 0; i < rows; ++i) sql += (i ? " UNION ALL SELECT " : "SELECT ") + std::to_string(i) + ",COUNT(*)" + from;
  return sql;
}

std::string AnyFoundStatement(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan, size_t rows) {
  std::string keys = KeysText(t, r, plan);
  keys.insert(keys.begin(), '(');
  keys.push_back(')');
  std::string sql = "SELECT 0,COUNT(*) FROM " + TableText(t) + " WHERE (";
  sql.reserve(sql.size() + rows * (keys.size() + 4) + 64);
  for (size_t i = 0; i < rows; ++i) {
    if (i) sql += " OR ";
    sql += keys;
  }
  return sql + ")" + GatherText(t, plan);
}

std::string ErrorFileLine(const UpsertTarget& t, const IQVDBRecords& r, const DbError& error) {
  std::string line;
  char buf[160];
  for (int f = 0; f < r.FieldCount(); ++f) {
    const tagFieldInfo& field = r.Field(f);
    const char* data = r.Value(f);
    const int32_t length = r.ValueLength(f);
    if (!data || length <= 0) continue;
    if (IsStamp(t, field)) {
      switch (field.type) {
        case QVDB_TEXT: line.append(data, strnlen(data, static_cast<size_t>(length))); break;
        case QVDB_BIGINT:
        case QVDB_INT:
        case QVDB_SMALLINT:
        case QVDB_TINYINT: line += std::to_string(r.GetBigint(f)); break;
        default: break;
      }
    } else if (field.type == QVDB_DATETIME && static_cast<size_t>(length) >= sizeof(tagQVDBDateTime)) {
      tagQVDBDateTime d;
      std::memcpy(&d, data, sizeof d);
      if (d.year >= 1 && d.year <= 1899) {
        std::snprintf(buf, sizeof buf, "%s{%d-%d-%d %d:%d:%d}", qvm::GetField(field.name).c_str(), d.year, d.month,
                      d.day, d.hour, d.minute, d.second);
        line += buf;
      }
    }
  }
  if (line.empty()) return line;
  // SQL state class 23: an integrity constraint, a duplicate key above all.
  if (std::strncmp(error.state, "23", 2) == 0) return line + " => duplicate key\r\n";
  std::snprintf(buf, sizeof buf, " ==> 0x%08X\r\n", static_cast<unsigned>(error.native));
  return line + buf;
}

namespace {

// The error file of a pass, opened at its first line (created when missing).
class ErrorFile {
 public:
  explicit ErrorFile(const std::string& path) : path_(path) {}
  ~ErrorFile() {
    if (fd_ >= 0) qvplat::CloseFile(fd_);
  }
  void Add(const std::string& line) {
    if (path_.empty() || line.empty()) return;
    if (fd_ < 0) fd_ = qvplat::OpenFile(path_.c_str(), qvplat::OpenMode::kAppendCreate, 0600);
    if (fd_ >= 0) qvplat::WriteFile(fd_, line.data(), line.size());
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

long RunUpsert(const UpsertTarget& t, IQVDBRecords& records, UpsertConnection& connection, const UpsertCounters& c,
               DbError* error, UpsertFailures* failures) {
  if (c.rows) *c.rows = 0;
  UpsertPlan plan = PlanUpsert(t, records);
  if (plan.setFields.empty() && !plan.gathering) {
    error->Set("no column to write");
    return 1;
  }
  auto credit = [&](long n) {
    if (c.rows) *c.rows += n;
    if (c.written1) *c.written1 += n;
    if (c.written2) *c.written2 += n;
  };
  ErrorFile errorFile(failures ? failures->errorFile : std::string());
  // A row that failed, the current one of the record set.
  auto fail = [&] {
    if (c.failed) ++*c.failed;
    if (!failures) return;
    if (failures->firstText.empty()) failures->firstText = error->text[0] ? error->text : "row not stored";
    errorFile.Add(ErrorFileLine(t, records, *error));
  };
  std::vector<ParamSpec> specs;
  for (int f : plan.setFields) specs.push_back(BindFor(t, records.Field(f)));
  std::vector<ParamSpec> keySpecs;
  for (int f : plan.keyFields) keySpecs.push_back(BindFor(t, records.Field(f)));

  // A MySQL table of an engine without transactions keeps what a failed batch
  // wrote before its failing row; its row count tells how far the batch came.
  bool transactional = true;
  if (t.dbms == kMysql) {
    int64_t yes = 1;
    if (connection.QueryInteger(TransactionsStatement(t.table), &yes)) transactional = yes != 0;
  }
  struct AutocommitGuard {
    UpsertConnection& connection;
    bool active;
    ~AutocommitGuard() {
      if (active) connection.SetAutocommit(true);
    }
  } guard{connection, transactional && connection.SetAutocommit(false)};
  const bool undoable = guard.active;
  auto endBatch = [&](bool commit) {
    if (undoable) connection.EndTransaction(commit);
  };

  std::vector<size_t> all(static_cast<size_t>(records.RecordCount()));
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;

  if (!plan.keyFields.empty() && !all.empty()) {
    std::vector<ParamSpec> updateSpecs = specs;
    updateSpecs.insert(updateSpecs.end(), keySpecs.begin(), keySpecs.end());
    std::unique_ptr<ParamStatement> update = connection.Prepare(UpdateStatement(t, records, plan), updateSpecs);
    if (!update) return 1;
    Pass pass(t, records, {plan.setFields, plan.keyFields}, updateSpecs);
    Pass keys(t, records, {plan.keyFields}, keySpecs);
    const size_t probeRows = std::max<size_t>(1, std::min(kProbeRows, kProbeParameters / std::max<size_t>(1, keySpecs.size())));
    // A statement over the keys of rows rows, one set after the other.
    auto prepareForKeys = [&](const std::string& sql, size_t rows) {
      std::vector<ParamSpec> repeated;
      for (size_t i = 0; i < rows; ++i) repeated.insert(repeated.end(), keySpecs.begin(), keySpecs.end());
      return connection.Prepare(sql, repeated);
    };
    // Where the table allows it, one statement of many value lists stores a
    // batch of rows whether they are there or not: no update per row, no
    // question which rows it found, no insert after it.
    size_t manyRows = 0;
    // (Not under a reach: such a statement would update a row beyond it.)
    if (t.dbms == kMysql && !plan.gathering && t.reach.empty() && std::all_of(keySpecs.begin(), keySpecs.end(), IntegerKind)) {
      int64_t keyed = 0;
      if (connection.QueryInteger(KeyedTableStatement(t, records, plan), &keyed) && keyed == 1)
        manyRows = std::min(kInsertRows, connection.MostParameters() / specs.size());
    }
    Pass many(t, records, {plan.setFields}, specs);
    std::vector<size_t> keyAt;  // the key's places among the set fields
    for (int k : plan.keyFields)
      keyAt.push_back(static_cast<size_t>(std::find(plan.setFields.begin(), plan.setFields.end(), k) - plan.setFields.begin()));
    // Two rows of a batch with one key (or a NULL in it): one after the other,
    // the update and the insert store them otherwise than one statement would.
    auto sharedKeys = [&](size_t count) {
      std::unordered_set<std::string> seen;
      seen.reserve(count);
      std::string key;
      for (size_t i = 0; i < count; ++i) {
        const ParamValue* v = many.Values(i);
        key.clear();
        for (size_t at : keyAt) {
          if (v[at].isNull) return true;
          key.append(static_cast<const char*>(v[at].data), v[at].length);
        }
        if (!seen.insert(key).second) return true;
      }
      return false;
    };
    auto upsertMany = [&](size_t count) {
      std::unique_ptr<ParamStatement> once;
      ParamStatement* statement = ManyRowsStatement(connection, UpsertManyStatement(t, records, plan, count), specs,
                                                    count, count == manyRows, &once);
      if (!statement) {
        manyRows = 0;  // the update and the insert serve
        return ParamStatement::kNotBatched;
      }
      if (statement->Execute(many.Values()) >= 0) return static_cast<long>(count);
      connection.DropKept();
      return ParamStatement::kBatchFailed;
    };
    std::unique_ptr<ParamStatement> probe;
    size_t probeSize = 0;
    bool rowFound = false;
    std::function<void(size_t)> updateRow;
    // Stores count rows from first with a statement of many value lists, their
    // values gathered in many unless regather; false (nothing ran) when no
    // such statement can be had. A statement that fails is undone, or on a
    // table without transactions kept up to its failing row, and its rows are
    // stored again in halves, down to a few that run one by one: a row stored
    // twice with the same values is found and counted as once.
    std::function<bool(size_t, size_t, bool)> storeMany = [&](size_t first, size_t count, bool regather) {
      constexpr size_t kOneByOne = 8;
      long n = ParamStatement::kNotBatched;
      if (count > kOneByOne || !regather) {
        if (!regather || many.Gather(all, first, count) == count) n = upsertMany(count);
        if (n == ParamStatement::kNotBatched && !regather) return false;
        if (n >= 0) {
          // Each row is there now, found or inserted: counted once, as the update or the insert counts it.
          for (size_t i = 0; i < count; ++i) {
            records.MoveTo(first + i);
            records.SetRecordFlag(1);
          }
          credit(n);
          endBatch(true);
          return true;
        }
        endBatch(false);
      }
      if (count > kOneByOne && n == ParamStatement::kBatchFailed) {
        const size_t half = count / 2;
        storeMany(first, half, true);
        storeMany(first + half, count - half, true);
        return true;
      }
      for (size_t i = 0; i < count; ++i) {
        pass.Gather(all, first + i, 1);
        updateRow(first + i);
      }
      endBatch(true);
      return true;
    };
    updateRow = [&](size_t row) {
      records.MoveTo(row);
      long n = update->Execute(pass.Values());
      if (n > 0) {
        rowFound = true;
        // Found (with unchanged rows counted as found): it must not be inserted again.
        records.SetRecordFlag(1);
        credit(n);
      } else if (n < 0) {
        // A failed update is counted once; its insert would only fail again.
        records.SetRecordFlag(2);
        fail();
      }
    };
    // Marks the rows that the batch's update found and counts them as the row-by-row
    // update would have; false (nothing marked) when that cannot be told.
    auto markFound = [&](size_t first, size_t count) {
      std::vector<std::pair<int64_t, int64_t>> found;
      for (size_t done = 0; done < count;) {
        size_t n = std::min(probeRows, count - done);
        if (!probe || probeSize != n) {
          probe = prepareForKeys(FoundRowsStatement(t, records, plan, n), n);
          probeSize = n;
          if (!probe) return false;
        }
        keys.Gather(all, first + done, n);
        size_t before = found.size();
        if (!probe->FetchPairs(keys.Values(), &found) || found.size() != before + n) return false;
        for (size_t i = before; i < found.size(); ++i) found[i].first += static_cast<int64_t>(done);
        done += n;
      }
      for (const auto& [index, n] : found) {
        if (n <= 0) continue;
        records.MoveTo(first + static_cast<size_t>(index));
        records.SetRecordFlag(1);
        credit(static_cast<long>(n));
      }
      return true;
    };
    // Whether the update would find none of count rows: true only when the
    // server said so; the rows then go to the insert pass as they are. A few
    // rows are asked first, so a batch of rows that are there costs a short
    // question rather than one over every key of the batch.
    const size_t checkRows = std::max<size_t>(1, kProbeParameters / std::max<size_t>(1, keySpecs.size()));
    const size_t sampleRows = std::min(kSampleRows, checkRows);
    std::map<size_t, std::unique_ptr<ParamStatement>> checks;  // by rows asked
    bool askable = true;
    auto noneFound = [&](size_t first, size_t count) {
      for (size_t done = 0; done < count;) {
        size_t n = std::min(done == 0 ? sampleRows : checkRows, count - done);
        std::unique_ptr<ParamStatement>& check = checks[n];
        if (!check) {
          check = prepareForKeys(AnyFoundStatement(t, records, plan, n), n);
          if (!check) {
            askable = false;  // the update alone tells, as it always could
            return false;
          }
        }
        if (keys.Gather(all, first + done, n) != n) return false;
        std::vector<std::pair<int64_t, int64_t>> found;
        if (!check->FetchPairs(keys.Values(), &found) || found.size() != 1) {
          askable = false;
          return false;
        }
        if (found[0].second != 0) return false;
        done += n;
      }
      return true;
    };
    // Rows of a sync are mostly all new or mostly all there: a batch after one
    // in which the update found nothing is asked first, as an update that finds
    // nothing costs the server about as much as the insert that follows.
    bool askFirst = true;
    for (size_t first = 0; first < all.size();) {
      const size_t most = std::min(kBatchRows, update->MaxBatchRows());
      if (askFirst) {
        size_t count = std::min(manyRows > 1 ? manyRows : most, all.size() - first);
        if (noneFound(first, count)) {
          first += count;
          continue;
        }
      }
      if (manyRows > 1) {
        size_t count = many.Gather(all, first, manyRows);
        if (count > 1 && !sharedKeys(count) && storeMany(first, count, false)) {
          askFirst = askable;
          first += count;
          continue;
        }
        // Rows that share a key, or no such statement: the update and the insert store them.
      }
      size_t count = pass.Gather(all, first, most);
      long n = count > 1 ? update->ExecuteBatch(pass.Values(), count, nullptr) : ParamStatement::kNotBatched;
      // Nothing found needs no probe: every row goes on to the insert pass.
      bool done = n == 0 || (n > 0 && markFound(first, count));
      if (!done) {
        // Rows run again one by one: an update applied twice finds the same rows.
        if (n != ParamStatement::kNotBatched) endBatch(false);
        rowFound = false;
        for (size_t i = 0; i < count; ++i) {
          pass.Gather(all, first + i, 1);
          updateRow(first + i);
        }
        n = rowFound ? 1 : 0;
      }
      askFirst = askable && n == 0;
      endBatch(true);
      first += count;
    }
  }

  std::vector<size_t> pending;
  for (size_t i = 0; i < all.size(); ++i) {
    records.MoveTo(i);
    if (records.GetRecordFlag() == 0) pending.push_back(i);
  }
  if (!pending.empty()) {
    std::unique_ptr<ParamStatement> insert = connection.Prepare(InsertStatement(t, records, plan), specs);
    if (!insert) return 1;
    Pass pass(t, records, {plan.setFields}, specs);
    const std::string countSql = "SELECT COUNT(*) FROM " + TableText(t);
    // Statements of many value lists, by their rows (a batch cut short by its bytes has fewer).
    const size_t manyRows = connection.InsertsManyRows() && !specs.empty()
                                ? std::min(kInsertRows, connection.MostParameters() / specs.size())
                                : 0;
    bool manyUsable = manyRows > 1;
    // A server that names the value list a failed statement stopped at tells
    // exactly what a table without transactions kept; only for one that does
    // not is it worked out from the row count, which a concurrent writer blurs.
    const bool namesFailedRow = !undoable && connection.NamesFailedRow();
    int64_t failedAt = 0;  // of the last failed statement of many rows, from 1
    auto insertMany = [&](size_t count) {
      std::unique_ptr<ParamStatement> once;
      ParamStatement* statement = ManyRowsStatement(connection, InsertStatement(t, records, plan, count), specs, count,
                                                    count == manyRows, &once);
      if (!statement) {
        manyUsable = false;  // the batch of single-row executions serves
        return ParamStatement::kNotBatched;
      }
      long n = statement->Execute(pass.Values());
      if (n >= 0) return n;
      // Read before the statement goes: its diagnostics may go with it.
      if (namesFailedRow) failedAt = connection.FailedRowNumber();
      connection.DropKept();
      return ParamStatement::kBatchFailed;
    };
    for (size_t first = 0; first < pending.size();) {
      size_t count = pass.Gather(pending, first, manyUsable ? manyRows : std::min(kBatchRows, insert->MaxBatchRows()));
      int64_t before = -1;
      if (!undoable && !namesFailedRow && count > 1 && !connection.QueryInteger(countSql, &before)) before = -1;
      std::vector<bool> applied;
      failedAt = 0;
      long n = count > 1 && manyUsable ? insertMany(count) : ParamStatement::kNotBatched;
      if (n == ParamStatement::kNotBatched) {
        n = count > 1 ? insert->ExecuteBatch(pass.Values(), count, &applied) : ParamStatement::kNotBatched;
        if (n == ParamStatement::kBatchFailed && namesFailedRow) failedAt = connection.FailedRowNumber();
      }
      if (n >= 0) {
        credit(n);
      } else {
        if (n == ParamStatement::kNotBatched || undoable) applied.clear();
        if (n == ParamStatement::kBatchFailed && undoable) endBatch(false);
        if (n == ParamStatement::kBatchFailed && !undoable && applied.size() != count) {
          // Without word from the route: the sets before the failing one were written, in order.
          applied.assign(count, false);
          int64_t after = -1;
          if (failedAt >= 1 && failedAt <= static_cast<int64_t>(count))
            std::fill(applied.begin(), applied.begin() + (failedAt - 1), true);
          else if (before >= 0 && connection.QueryInteger(countSql, &after) && after >= before &&
                   after - before < static_cast<int64_t>(count))
            std::fill(applied.begin(), applied.begin() + (after - before), true);
        }
        applied.resize(count, false);
        for (size_t i = 0; i < count; ++i) {
          if (applied[i]) {
            credit(1);
            continue;
          }
          pass.Gather(pending, first + i, 1);
          long one = insert->Execute(pass.Values());
          if (one < 0)
            fail();
          else
            credit(one);
        }
      }
      endBatch(true);
      first += count;
    }
  }
  records.MoveFirst();
  return 0;
}

}  // namespace qvdb
