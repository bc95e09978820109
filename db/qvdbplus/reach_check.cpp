/*
 * Builds the COUNT(*) statements that tell whether rows lie outside a MySQL table rule's
 * condition. Record-set rows go through the upsert's PlanUpsert, BindFor and CollectValues, so
 * each value is the one the upsert binds. Literal turns each value into SQL text, and the rows,
 * joined by UNION ALL, form a derived table named after the target table.
 */
#include "reach_check.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qvdbplus/sql_quote.h"
#include "qvmemory/fields.h"

namespace qvdb {

namespace {

template <class T>
T Fixed(const ParamValue& v) {
  // Copies at most sizeof(T) bytes; a shorter value leaves the remaining bytes zero.
  T value{};
  std::memcpy(&value, v.data, std::min<size_t>(sizeof value, v.length));
  return value;
}

std::string Hex(const ParamValue& v) {
  // Two uppercase digits per byte, high nibble first: bytes 0x0A 0xFF give "0AFF".
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(v.length * 2);
  const auto* p = static_cast<const unsigned char*>(v.data);
  for (uint32_t i = 0; i < v.length; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 0x0F];
  }
  return out;
}

// A date, a date and time, or a time of day, as the MySQL route binds it.
std::string TimeLiteral(const ParamValue& v) {
  const tagQVDBDateTime d = Fixed<tagQVDBDateTime>(v);
  // A year of 0 or below prints as 0000.
  const int year = d.year > 0 ? d.year : 0;
  char text[96];
  // All time parts zero gives a DATE; otherwise a nonzero day gives DATETIME(6) and a zero day
  // gives TIME(6).
  if (d.hour == 0 && d.minute == 0 && d.second == 0 && d.fraction == 0)
    std::snprintf(text, sizeof text, "CAST('%04d-%02u-%02u' AS DATE)", year, d.month % 100u, d.day % 100u);
  else if (d.day != 0)
    std::snprintf(text, sizeof text, "CAST('%04d-%02u-%02u %02u:%02u:%02u.%06u' AS DATETIME(6))", year,
                  d.month % 100u, d.day % 100u, d.hour % 1000u, d.minute % 100u, d.second % 100u,
                  (d.fraction / 1000) % 1000000u);
  else
    std::snprintf(text, sizeof text, "CAST('%02u:%02u:%02u.%06u' AS TIME(6))", d.hour % 1000u, d.minute % 100u,
                  d.second % 100u, (d.fraction / 1000) % 1000000u);
  return text;
}

std::string Literal(const ParamSpec& spec, const ParamValue& v) {
  if (v.isNull) return "NULL";
  char text[64];
  switch (spec.kind) {
    case BindKind::kInt64: return std::to_string(Fixed<int64_t>(v));
    case BindKind::kInt32: return std::to_string(Fixed<int32_t>(v));
    case BindKind::kInt16: return std::to_string(Fixed<int16_t>(v));
    case BindKind::kInt8: return std::to_string(Fixed<int8_t>(v));
    case BindKind::kDouble:
    case BindKind::kFloat: {
      const double x = spec.kind == BindKind::kDouble ? Fixed<double>(v) : Fixed<float>(v);
      // No column holds these; a NULL reads as outside any condition.
      if (!std::isfinite(x)) return "NULL";
      // 17 and 9 significant digits let a double and a float read back as the same value.
      std::snprintf(text, sizeof text, spec.kind == BindKind::kDouble ? "%.17g" : "%.9g", x);
      return text;
    }
    case BindKind::kText:
    case BindKind::kWideText:
      // Text in the connection's set, as a bound value reads. Not QVDBQuoteLiteral's form: on a
      // utf8mb4 connection that form marks a name, whose bytes the statement text converts.
      return "CONVERT(X'" + Hex(v) + "', CHAR)";
    case BindKind::kBytes: return "CAST(X'" + Hex(v) + "' AS BINARY)";
    case BindKind::kDateTime: return TimeLiteral(v);
  }
  return "NULL";
}

}  // namespace

size_t RowsOutsideStatement(const UpsertTarget& t, IQVDBRecords& records, const std::string& filter, size_t first,
                            size_t maxBytes, std::string* sql) {
  sql->clear();
  const UpsertPlan plan = PlanUpsert(t, records);
  // A negative record count counts as no rows.
  const size_t total = records.RecordCount() > 0 ? static_cast<size_t>(records.RecordCount()) : 0;
  if (plan.setFields.empty() || first >= total) return 0;
  std::vector<ParamSpec> specs;
  // The kinds follow plan.setFields order, which the values and column aliases below keep too.
  for (int f : plan.setFields) specs.push_back(BindFor(t, records.Field(f)));
  std::vector<ParamValue> values(specs.size());
  std::vector<std::string> scratch(specs.size());
  std::string rows;
  size_t taken = 0;
  // At least one row is taken, and the size is checked only before each further row, so with
  // 40-byte rows and maxBytes 100 the text reaches 120 and taken is 3.
  for (size_t row = first; row < total && (taken == 0 || rows.size() < maxBytes); ++row, ++taken) {
    // The cursor is left on the last row taken.
    records.MoveTo(row);
    CollectValues(t, records, plan.setFields, specs.data(), scratch.data(), values.data());
    // UNION ALL keeps duplicate rows, so each one is counted.
    rows += taken == 0 ? "SELECT " : " UNION ALL SELECT ";
    for (size_t i = 0; i < specs.size(); ++i) {
      if (i) rows += ',';
      rows += Literal(specs[i], values[i]);
      // The first row names the columns.
      if (taken == 0) rows += " AS " + QVDBQuoteName(t.dbms, qvm::GetField(records.Field(plan.setFields[i]).name));
    }
  }
  *sql = "SELECT COUNT(*) FROM (" + rows + ") AS " + QVDBQuoteName(t.dbms, t.table) + " WHERE (" + filter +
         ") IS NOT TRUE";
  // The caller can continue from first + taken.
  return taken;
}

std::string TableOutsideStatement(const UpsertTarget& t, const std::string& filter) {
  // IS NOT TRUE counts rows where the filter is false or NULL.
  return "SELECT COUNT(*) FROM " + QVDBQuoteTable(t.dbms, t.owner, t.table) + " WHERE (" + filter + ") IS NOT TRUE";
}

}  // namespace qvdb
