/*
 * Builds the SQL that finds which rows of an upsert batch would fall outside a condition, for
 * MySQL, SQL Server, Oracle and DB2. The main way copies the target's shape into a session
 * temporary table with a leading place column and inserts each row with its position. It can fill,
 * by key, read columns the rows lack, then selects the places where the condition is not true.
 * JudgeWayFor decides when that copy cannot stand for the stored row: it then either refuses or
 * picks StoredJudgeStatementsFor, which joins the target by key instead.
 */
#include "row_judge.h"

#include <strings.h>

#include <algorithm>

#include "qvdbplus/sql_quote.h"
#include "qvmemory/fields.h"

namespace qvdb {

namespace {

enum { kMssql = 0, kMysql = 1, kOracle = 2, kDb2 = 3 };

// The temporary table of each DBMS: one of the session's own, gone with it.
std::string JudgeTable(int dbms) {
  // By default Oracle requires a private temporary table's name to start with ORA$PTT_, and DB2
  // declares temporary tables in the SESSION schema.
  switch (dbms) {
    case kMysql: return "`qv_judge`";
    case kMssql: return "#qv_judge";
    case kOracle: return "ORA$PTT_QV_JUDGE";
    default: return "SESSION.QV_JUDGE";
  }
}

// Setting bit 0x20 folds upper-case letters to lower case, so one range test covers both.
bool WordByte(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c == '$'; }

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A name holding a non-ASCII, quote, bracket or backslash byte always counts, since a plain search
// could miss how it is written. Otherwise the name must appear case-insensitively with no word
// byte on either side: id is found in t.id=1 but not in userid=1.
bool NamedIn(const std::string& filter, const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c >= 0x80 || c == '`' || c == '"' || c == '[' || c == ']' || c == '\\') return true;
  for (size_t at = 0; at + name.size() <= filter.size(); ++at) {
    if (strncasecmp(filter.data() + at, name.data(), name.size()) != 0) continue;
    const size_t end = at + name.size();
    if ((at == 0 || !WordByte(static_cast<unsigned char>(filter[at - 1]))) &&
        (end == filter.size() || !WordByte(static_cast<unsigned char>(filter[end]))))
      return true;
  }
  return false;
}

}  // namespace

// For MySQL this gives one row per column in ordinal order: name, hash, whether the server
// computes it, default text, primary-key flag and schema. Each row also carries the table's count
// of BEFORE triggers.
std::string JudgeColumnsStatement(const UpsertTarget& t) {
  if (t.dbms != kMysql) return "SELECT * FROM " + QVDBQuoteTable(t.dbms, t.owner, t.table) + " WHERE 1=0";
  // Beside each name, what CREATE ... SELECT copies of the column and the
  // database: a change to any of them makes the table again.
  return "SELECT c.COLUMN_NAME,SHA2(CONCAT_WS(',',QUOTE(c.TABLE_SCHEMA),QUOTE(c.COLUMN_NAME),QUOTE(c.COLUMN_TYPE),"
         "QUOTE(c.IS_NULLABLE),QUOTE(c.COLUMN_DEFAULT),QUOTE(c.CHARACTER_SET_NAME),QUOTE(c.COLLATION_NAME),"
         "QUOTE(c.EXTRA),QUOTE(c.GENERATION_EXPRESSION)),256),"
         "IFNULL(c.GENERATION_EXPRESSION,'')<>'' OR c.EXTRA LIKE '%GENERATED%' OR c.EXTRA LIKE '%ON UPDATE%',"
         "IFNULL(c.COLUMN_DEFAULT,''),c.COLUMN_KEY='PRI',c.TABLE_SCHEMA,"
         "(SELECT COUNT(*) FROM information_schema.TRIGGERS g WHERE g.EVENT_OBJECT_SCHEMA=DATABASE() AND"
         " g.EVENT_OBJECT_TABLE=" + QVDBQuoteLiteral(kMysql, t.table) + " AND g.ACTION_TIMING='BEFORE')"
         " FROM information_schema.COLUMNS c"
         " WHERE c.TABLE_SCHEMA=DATABASE() AND c.TABLE_NAME=" + QVDBQuoteLiteral(kMysql, t.table) +
         " ORDER BY c.ORDINAL_POSITION";
}

// Yields one value per column telling whether a BEFORE trigger mentions it. A name of word bytes
// is matched whole by REGEXP, with $ written as [$] so it is not read as an anchor (a$b becomes
// a[$]b). IFNULL makes the MAX over no triggers 0.
std::string JudgeTriggersStatement(const UpsertTarget& t, const std::vector<std::string>& columns) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& name = columns[i];
    bool word = !name.empty();
    std::string pattern;
    for (unsigned char c : name) {
      word = word && WordByte(c);
      pattern += c == '$' ? std::string("[$]") : std::string(1, static_cast<char>(c));
    }
    // A name the words cannot vouch for counts as set by any such trigger.
    sql += (i ? "," : "") + (word ? "IFNULL(MAX(ACTION_STATEMENT REGEXP " +
                                        QVDBQuoteLiteral(kMysql, "(^|[^0-9A-Za-z_$])" + pattern + "($|[^0-9A-Za-z_$])") +
                                        "),0)"
                                  : std::string("COUNT(*)>0"));
  }
  return sql + " FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA=DATABASE() AND EVENT_OBJECT_TABLE=" +
         QVDBQuoteLiteral(kMysql, t.table) + " AND ACTION_TIMING='BEFORE'";
}

// Examples: -1.5e3, .5 and 5. are numbers. A lone point is not, and neither are e5 or 1e, since an
// exponent needs digits of its own.
bool DefaultIsConstant(const std::string& text) {
  if (text.empty() || strcasecmp(text.c_str(), "NULL") == 0) return true;
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return true;
  // A number: [sign] digits [. digits] [e [sign] digits].
  size_t at = 0;
  auto digits = [&] {
    const size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > from;
  };
  auto sign = [&] {
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  };
  sign();
  bool number = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    number = digits() || number;
  }
  if (number && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    sign();
    number = digits();
  }
  return number && at == text.size();
}

std::vector<std::string> ColumnsTheConditionReads(const std::string& filter, const std::vector<std::string>& columns) {
  std::vector<std::string> read;
  for (const std::string& c : columns)
    if (NamedIn(filter, c)) read.push_back(c);
  // When the condition names no column, every column is taken as read, so the copy leaves nothing
  // out on a guess.
  return read.empty() ? columns : read;
}

// Only the read columns are copied, plus the key columns when some read column must be filled from
// stored rows. s.fields keeps the plan's set fields among them, in plan order, and each binds
// after the place.
JudgeStatements JudgeStatementsFor(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan,
                                   const std::string& condition, const std::vector<std::string>& columns,
                                   const std::string& schema) {
  JudgeStatements s;
  const std::string filter = ConditionOnTheJudgingTable(t.dbms, condition, schema.empty() ? t.owner : schema, t.table);
  const std::vector<std::string> read = ColumnsTheConditionReads(filter, columns);
  auto fieldName = [&](int f) { return qvm::GetField(r.Field(f).name); };
  // Read by the condition and not written by the rows: by key, the stored row's values.
  std::vector<std::string> lacking;
  if (!plan.keyFields.empty())
    for (const std::string& c : read)
      if (r.GetFieldID(c.c_str()) < 0) lacking.push_back(c);
  auto isKey = [&](const std::string& c) {
    return std::any_of(plan.keyFields.begin(), plan.keyFields.end(), [&](int k) { return SameName(fieldName(k), c); });
  };
  std::vector<std::string> copied;
  for (const std::string& c : columns)
    if (std::any_of(read.begin(), read.end(), [&](const std::string& n) { return n == c; }) ||
        (!lacking.empty() && isKey(c)))
      copied.push_back(c);
  // Every column (or none known): the make copies them all, as written.
  const bool all = copied.size() == columns.size();
  for (int f : plan.setFields)
    if (all ||
        std::any_of(copied.begin(), copied.end(), [&](const std::string& c) { return SameName(fieldName(f), c); }))
      s.fields.push_back(f);
  std::string list = t.dbms == kMysql ? "*" : "s.*";
  if (!all) {
    list.clear();
    for (const std::string& c : copied)
      list += (list.empty() ? "" : ",") + std::string(t.dbms == kMysql ? "" : "s.") + QVDBQuoteName(t.dbms, c);
  }
  const std::string judge = JudgeTable(t.dbms);
  const std::string place = QVDBQuoteName(t.dbms, "qv_judge_place");
  const std::string target = QVDBQuoteTable(t.dbms, t.owner, t.table);
  const std::string as = QVDBQuoteName(t.dbms, t.table);
  switch (t.dbms) {
    case kMysql:
      // CREATE ... SELECT keeps each column's type, default, character set and
      // collation, and takes no key, so rows that share one are each judged;
      // a temporary table's CREATE leaves an open transaction as it is.
      s.leftover = "DROP TEMPORARY TABLE IF EXISTS " + judge;
      // The rows only pass through it: in memory they go in and out fastest;
      // MyISAM holds whatever memory cannot.
      s.make = "CREATE TEMPORARY TABLE " + judge + " (" + place + " BIGINT) ENGINE=MyISAM SELECT " + list + " FROM " + target +
               " LIMIT 0";
      s.makeInMemory = "CREATE TEMPORARY TABLE " + judge + " (" + place + " BIGINT) ENGINE=MEMORY SELECT " + list + " FROM " +
                       target + " LIMIT 0";
      s.drop = "DROP TEMPORARY TABLE IF EXISTS " + judge;
      s.empty = "DELETE FROM " + judge;
      break;
    case kMssql:
      // A join keeps an identity column's property out of the copy.
      s.leftover = "IF OBJECT_ID('tempdb..#qv_judge') IS NOT NULL DROP TABLE #qv_judge";
      s.make = "SELECT TOP 0 CAST(NULL AS BIGINT) AS " + place + "," + list + " INTO " + judge + " FROM " + target +
               " AS s CROSS JOIN (SELECT 1 AS o) AS o";
      s.drop = "DROP TABLE " + judge;
      break;
    case kOracle:
      s.leftover = "DROP TABLE " + judge;
      s.make = "CREATE PRIVATE TEMPORARY TABLE " + judge +
               " ON COMMIT PRESERVE DEFINITION AS SELECT CAST(NULL AS NUMBER(19)) AS " + place + "," + list + " FROM " + target +
               " s WHERE 1=0";
      s.drop = "DROP TABLE " + judge;
      break;
    // DB2 gets no leftover statement, because WITH REPLACE replaces a table of that name the
    // session still declares.
    default:
      s.make = "DECLARE GLOBAL TEMPORARY TABLE " + judge + " AS (SELECT CAST(NULL AS BIGINT) AS " + place +
               "," + list + " FROM " + target +
               " s) DEFINITION ONLY INCLUDING COLUMN DEFAULTS WITH REPLACE ON COMMIT PRESERVE ROWS NOT LOGGED";
      s.drop = "DROP TABLE " + judge;
      break;
  }
  // Values that a column cannot hold are refused by the store; here they are
  // cut as a lenient server would, and judged so.
  s.insertHead = std::string(t.dbms == kMysql ? "INSERT IGNORE INTO " : "INSERT INTO ") + judge + "(" + place;
  s.valueList = "(?";
  for (int f : s.fields) {
    s.insertHead += "," + QVDBQuoteName(t.dbms, fieldName(f));
    s.valueList += ",?";
  }
  s.insertHead += ")VALUES";
  s.valueList += ")";
  s.manyLists = t.dbms == kMysql;
  // The joins match every key column, with j the judging table and s the target. For Oracle and
  // DB2, the EXISTS test leaves a row with no stored match as inserted instead of nulling its
  // columns.
  if (!lacking.empty()) {
    std::string on;
    for (size_t i = 0; i < plan.keyFields.size(); ++i) {
      const std::string k = QVDBQuoteName(t.dbms, qvm::GetField(r.Field(plan.keyFields[i]).name));
      on += (i ? " AND j." : "j.") + k + "=s." + k;
    }
    std::string set, names, values;
    for (size_t i = 0; i < lacking.size(); ++i) {
      const std::string c = QVDBQuoteName(t.dbms, lacking[i]);
      set += (i ? ",j." : "j.") + c + "=s." + c;
      names += (i ? "," : "") + c;
      values += (i ? ",s." : "s.") + c;
    }
    if (t.dbms == kMysql)
      s.fill = "UPDATE " + judge + " AS j JOIN " + target + " AS s ON " + on + " SET " + set;
    else if (t.dbms == kMssql)
      s.fill = "UPDATE j SET " + set + " FROM " + judge + " AS j JOIN " + target + " AS s ON " + on;
    else
      s.fill = "UPDATE " + judge + " j SET (" + names + ")=(SELECT " + values + " FROM " + target + " s WHERE " + on +
               ") WHERE EXISTS (SELECT 1 FROM " + target + " s WHERE " + on + ")";
  }
  // A NULL of the condition is outside as much as a false.
  if (t.dbms == kMysql)
    s.outside = "SELECT " + place + " FROM " + judge + " AS " + as + " WHERE (" + filter + ") IS NOT TRUE ORDER BY 1";
  else
    s.outside = "SELECT " + place + " FROM " + judge + (t.dbms == kOracle ? " " : " AS ") + as +
                " WHERE CASE WHEN (" + filter + ") THEN 0 ELSE 1 END=1 ORDER BY 1";
  return s;
}

// Finds the first read column that the server sets, or that the rows lack and whose default is not
// constant. Without one, w comes back untouched. Otherwise the route is kCannot on a table without
// transactions, or when no key can be found. A usable key is the plan's own or every primary-key
// column, and no key column may be server-set. With such a key the route is kStored and why holds
// only the column name.
JudgeWay JudgeWayFor(const IQVDBRecords& r, const UpsertPlan& plan, const std::string& filter,
                     const std::vector<JudgeColumn>& columns, bool transactional) {
  JudgeWay w;
  std::vector<std::string> names;
  for (const JudgeColumn& c : columns) names.push_back(c.name);
  const std::vector<std::string> read = ColumnsTheConditionReads(filter, names);
  auto isRead = [&](const std::string& n) { return std::find(read.begin(), read.end(), n) != read.end(); };
  std::string set;
  for (const JudgeColumn& c : columns) {
    if (!isRead(c.name)) continue;
    // A default the copy loses: a new row's value is the server's to compute.
    if (c.serverSets || (r.GetFieldID(c.name.c_str()) < 0 && !DefaultIsConstant(c.defaultText))) {
      set = c.name;
      break;
    }
  }
  if (set.empty()) return w;
  const std::string sets = "the condition reads " + set + ", whose value the server sets as it stores the row, ";
  w.route = JudgeWay::kCannot;
  if (!transactional) {
    w.why = sets + "on a table without transactions";
    return w;
  }
  auto fieldName = [&](int f) { return qvm::GetField(r.Field(f).name); };
  if (!plan.keyFields.empty()) {
    w.keyFields = plan.keyFields;
  } else {
    for (const JudgeColumn& c : columns) {
      if (!c.primary) continue;
      const int f = r.GetFieldID(c.name.c_str());
      // A primary-key column the rows do not carry leaves no key at all, not a partial one.
      if (f < 0) {
        w.keyFields.clear();
        break;
      }
      w.keyFields.push_back(f);
    }
  }
  // A key the server may change finds other rows than those written.
  for (int k : w.keyFields)
    for (const JudgeColumn& c : columns)
      if (SameName(c.name, fieldName(k)) && c.serverSets) w.keyFields.clear();
  if (w.keyFields.empty()) {
    w.why = sets + "and the rows carry no key that finds them again";
    return w;
  }
  w.route = JudgeWay::kStored;
  w.why = set;
  return w;
}

// Works for MySQL only; another DBMS or an empty key list gives empty statements. For keys id and
// code, the join reads target.id = keys.qv_judge_key0 AND target.code = keys.qv_judge_key1. A row
// whose key finds no stored row drops out of the join and is never reported.
JudgeStatements StoredJudgeStatementsFor(const UpsertTarget& t, const IQVDBRecords& r, const std::vector<int>& keyFields,
                                         const std::string& filter) {
  JudgeStatements s;
  if (t.dbms != kMysql || keyFields.empty()) return s;
  const std::string keys = "`qv_judge_keys`";
  const std::string place = QVDBQuoteName(t.dbms, "qv_judge_place");
  const std::string target = QVDBQuoteTable(t.dbms, t.owner, t.table);
  std::string list, on;
  s.insertHead = "INSERT IGNORE INTO " + keys + "(" + place;
  s.valueList = "(?";
  for (size_t i = 0; i < keyFields.size(); ++i) {
    // The keys under names of their own, so that the condition's names bind to the target alone.
    const std::string as = QVDBQuoteName(t.dbms, "qv_judge_key" + std::to_string(i));
    list += (i ? "," : "") + QVDBQuoteName(t.dbms, qvm::GetField(r.Field(keyFields[i]).name)) + " AS " + as;
    on += (i ? " AND " : "") + target + "." + QVDBQuoteName(t.dbms, qvm::GetField(r.Field(keyFields[i]).name)) + "=" +
          keys + "." + as;
    s.insertHead += "," + as;
    s.valueList += ",?";
  }
  s.insertHead += ")VALUES";
  s.valueList += ")";
  s.manyLists = true;
  s.fields = keyFields;
  s.leftover = "DROP TEMPORARY TABLE IF EXISTS " + keys;
  s.make = "CREATE TEMPORARY TABLE " + keys + " (" + place + " BIGINT) ENGINE=MyISAM SELECT " + list + " FROM " + target +
           " LIMIT 0";
  s.makeInMemory = "CREATE TEMPORARY TABLE " + keys + " (" + place + " BIGINT) ENGINE=MEMORY SELECT " + list + " FROM " +
                   target + " LIMIT 0";
  s.drop = s.leftover;
  // The target under its own name: the condition binds as in the account's reads.
  s.outside = "SELECT " + keys + "." + place + " FROM " + keys + " JOIN " + target + " ON " + on + " WHERE (" + filter +
              ") IS NOT TRUE ORDER BY 1";
  return s;
}

// Drops the schema from each three-part name whose first parts are schema and table, keeping the
// rest as written. With schema sales and table orders, sales.orders.amount>0 becomes
// orders.amount>0. Literals, comments and other names pass unchanged. MySQL compares names
// exactly; the other DBMS compare case-insensitively.
std::string ConditionOnTheJudgingTable(int dbms, const std::string& f, const std::string& schema,
                                       const std::string& table) {
  if (schema.empty()) return f;
  const size_t none = std::string::npos;
  // The name at i: its end, and its text without quotes; none when no name starts there.
  auto nameAt = [&](size_t i, std::string* text) -> size_t {
    if (i >= f.size()) return none;
    const char open = f[i];
    // Names are quoted with backticks in MySQL, double quotes elsewhere and also brackets in SQL
    // Server. A doubled closing character stands for itself, and an unterminated name counts as
    // none.
    const char close = open == '`' && dbms == kMysql ? '`' : open == '"' && dbms != kMysql ? '"'
                       : open == '[' && dbms == kMssql ? ']' : 0;
    text->clear();
    if (close) {
      for (size_t j = i + 1; j < f.size(); ++j) {
        if (f[j] != close) {
          text->push_back(f[j]);
        } else if (j + 1 < f.size() && f[j + 1] == close) {
          text->push_back(close);
          ++j;
        } else {
          return j + 1;
        }
      }
      return none;
    }
    size_t j = i;
    while (j < f.size() && (WordByte(static_cast<unsigned char>(f[j])) || static_cast<unsigned char>(f[j]) >= 0x80)) ++j;
    if (j == i) return none;
    *text = f.substr(i, j - i);
    return j;
  };
  auto same = [&](const std::string& a, const std::string& b) { return dbms == kMysql ? a == b : SameName(a, b); };
  std::string out;
  for (size_t i = 0; i < f.size();) {
    const char c = f[i];
    // A quoted text, kept whole (a doubled quote and, in MySQL, a backslash escape stay inside it).
    if (c == '\'' || (c == '"' && dbms == kMysql)) {
      size_t j = i + 1;
      while (j < f.size()) {
        if (dbms == kMysql && f[j] == '\\' && j + 1 < f.size()) {
          j += 2;
        } else if (f[j] == c && j + 1 < f.size() && f[j + 1] == c) {
          j += 2;
        } else if (f[j] == c) {
          ++j;
          break;
        } else {
          ++j;
        }
      }
      out.append(f, i, j - i);
      i = j;
      continue;
    }
    // A comment, kept whole: a quote in it starts no text.
    const bool line = (c == '#' && dbms == kMysql) || (c == '-' && i + 1 < f.size() && f[i + 1] == '-');
    if (line || (c == '/' && i + 1 < f.size() && f[i + 1] == '*')) {
      size_t j = line ? f.find('\n', i) : f.find("*/", i + 2);
      j = j == none ? f.size() : j + (line ? 1 : 2);
      out.append(f, i, j - i);
      i = j;
      continue;
    }
    std::string first, second, third;
    // A name starts only after a byte that cannot belong to a name and is not a dot, so the scan
    // never begins mid-name or at a later part.
    const bool starts = i == 0 || (f[i - 1] != '.' && !WordByte(static_cast<unsigned char>(f[i - 1])) &&
                                   static_cast<unsigned char>(f[i - 1]) < 0x80);
    const size_t end1 = starts ? nameAt(i, &first) : none;
    if (end1 == none) {
      out.push_back(c);
      ++i;
      continue;
    }
    const size_t end2 = end1 < f.size() && f[end1] == '.' ? nameAt(end1 + 1, &second) : none;
    const size_t end3 = end2 != none && end2 < f.size() && f[end2] == '.' ? nameAt(end2 + 1, &third) : none;
    if (end3 != none && same(first, schema) && same(second, table)) {
      out.append(f, end1 + 1, end3 - end1 - 1);
      i = end3;
    } else {
      out.append(f, i, end1 - i);
      i = end1;
    }
  }
  return out;
}

}  // namespace qvdb
