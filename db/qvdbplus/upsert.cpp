#include "upsert.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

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

// The row's values of the given fields as parameters. Conversions go into scratch,
// one string per parameter, kept until the statement ran.
void Collect(const UpsertTarget& t, const IQVDBRecords& r, const std::vector<int>& fields,
             const std::vector<ParamSpec>& specs, size_t first, std::vector<std::string>& scratch,
             std::vector<ParamValue>& out) {
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t at = first + i;
    int field = fields[i];
    ParamValue& v = out[at];
    v = ParamValue{};
    const char* data = r.Value(field);
    int32_t length = r.ValueLength(field);
    if (!data || length <= 0) continue;  // an empty value is a NULL on every route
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
  sql += " WHERE ";
  for (size_t i = 0; i < plan.keyFields.size(); ++i)
    sql += (i ? " AND " : "") + Name(t, r.Field(plan.keyFields[i])) + "=?";
  if (plan.gathering) sql += " AND " + QVDBQuoteName(t.dbms, t.gatherColumn) + "=" + std::to_string(t.gatherValue);
  return sql;
}

std::string InsertStatement(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan) {
  std::string sql = t.dbms == 2 ? "INSERT /*+APPEND*/ INTO " + TableText(t) + " NOLOGGING(" : "INSERT INTO " + TableText(t) + "(";
  for (size_t i = 0; i < plan.setFields.size(); ++i) sql += (i ? "," : "") + Name(t, r.Field(plan.setFields[i]));
  if (plan.gathering) sql += (plan.setFields.empty() ? "" : ",") + QVDBQuoteName(t.dbms, t.gatherColumn);
  sql += ")VALUES(";
  for (size_t i = 0; i < plan.setFields.size(); ++i) sql += i ? ",?" : "?";
  if (plan.gathering) sql += (plan.setFields.empty() ? "" : ",") + std::to_string(t.gatherValue);
  sql += ")";
  return sql;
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

long RunUpsert(const UpsertTarget& t, IQVDBRecords& records, const PrepareFn& prepare, const UpsertCounters& c,
               DbError* error) {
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
  auto fail = [&] {
    if (c.failed) ++*c.failed;
  };
  std::vector<ParamSpec> specs;
  for (int f : plan.setFields) specs.push_back(BindFor(t, records.Field(f)));

  if (!plan.keyFields.empty() && records.RecordCount() > 0) {
    std::vector<ParamSpec> updateSpecs = specs;
    for (int f : plan.keyFields) updateSpecs.push_back(BindFor(t, records.Field(f)));
    std::unique_ptr<ParamStatement> update = prepare(UpdateStatement(t, records, plan), updateSpecs);
    if (!update) return 1;
    std::vector<std::string> scratch(updateSpecs.size());
    std::vector<ParamValue> values(updateSpecs.size());
    records.MoveFirst();
    do {
      Collect(t, records, plan.setFields, updateSpecs, 0, scratch, values);
      Collect(t, records, plan.keyFields, updateSpecs, plan.setFields.size(), scratch, values);
      long n = update->Execute(values.data());
      if (n > 0) {
        // Found (with unchanged rows counted as found): it must not be inserted again.
        records.SetRecordFlag(1);
        credit(n);
      } else if (n < 0) {
        // A failed update is counted once; its insert would only fail again.
        records.SetRecordFlag(2);
        fail();
      }
    } while (records.MoveNext());
  }

  bool pending = false;
  if (records.MoveFirst()) {
    do pending = pending || records.GetRecordFlag() == 0;
    while (!pending && records.MoveNext());
  }
  if (pending) {
    std::unique_ptr<ParamStatement> insert = prepare(InsertStatement(t, records, plan), specs);
    if (!insert) return 1;
    std::vector<std::string> scratch(specs.size());
    std::vector<ParamValue> values(specs.size());
    records.MoveFirst();
    do {
      if (records.GetRecordFlag() != 0) continue;
      Collect(t, records, plan.setFields, specs, 0, scratch, values);
      long n = insert->Execute(values.data());
      if (n < 0)
        fail();
      else
        credit(n);
    } while (records.MoveNext());
  }
  records.MoveFirst();
  return 0;
}

}  // namespace qvdb
