#include "qvdbplus/db_control.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "mysql_route.h"
#include "odbc_route.h"
#include "qvdbplus/sql_quote.h"
#include "qvmemory/command_string.h"
#include "qvmemory/containers.h"
#include "qvmemory/fields.h"
#include "qvplus/unicode.h"
#include "route_common.h"
#include "row_judge.h"
#include "statement_text.h"
#include "text_rules.h"
#include "upsert.h"
#include "version_text.h"
#include "wide_chars.h"

namespace {

// Called in a catch block: the error text names the exception's cause.
void NoteException(qvdb::DbError& error) {
  try {
    throw;
  } catch (const std::exception& e) {
    error.Set("throw catch! %s", e.what());
  } catch (...) {
    error.Set("throw catch! (not a standard exception)");
  }
}

}  // namespace

struct IQVDBControl::Impl {
  qvdb::OdbcRoute odbc;
  qvdb::MysqlRoute mysql;
  qvdb::DbError error;
  int kind = 0;
  int connected = 0;
  int mode = 0;
  unsigned long commandTimeout = 60;
  tagDBConnInfo info{};
  qvdb::TextReplacer replacer;
  std::string reach;  // SetUpdateReach
  int trace = 0;
  int charset = 0;
  int tableCharset = 0;  // SetTableCharset's, kept across reconnects
  int sourceLatin1 = -1;  // whether the open data source speaks latin1; -1 not yet asked
  int noEscapes = -1;     // whether the open session has NO_BACKSLASH_ESCAPES; -1 not yet asked
  bool inWork = false;   // BeginWork's transaction is open
  std::string notice;    // what the server refused at the last connect
  int mssqlVersion = 8;
  // The upsert's statements of many value lists, by text and bind kinds; they
  // belong to the open connection (declared after the routes: gone before them).
  std::map<std::string, std::unique_ptr<qvdb::ParamStatement>> kept;
  // The row judgement's statement of many value lists, kept apart from the
  // upsert's: the text names the session's temporary table, made again for
  // each batch, which the server reads afresh at each execution.
  std::string judgeText;
  std::unique_ptr<qvdb::ParamStatement> judgeInsert;
  // The temporary table kept empty after a judgement: its make and the
  // target's column definitions it was made from (empty: none kept), and
  // whether it is in memory.
  std::string judgeShape;
  bool judgeInMemory = false;

  int Connect(int newMode, const tagDBConnInfo* description);
  void Disconnect();
  // Whether the data source just connected in utf8mb4 speaks it both ways;
  // else false with the reason in error and the connection closed.
  bool OdbcSpeaksUtf8mb4();
  // The first value of a one-row query on the open route, its text as the
  // server sent it (no replacement pairs); false with probe set when none came.
  bool QueryText(char* query, char* out, size_t size, qvdb::DbError* probe);
  // False, with the reason in error, when a MySQL server reading sql in the
  // connection's character set would see other text than its builder wrote.
  bool TextFits(const std::string& sql);
  // Oracle and DB2 take their statements in upper case; the caller's text changes with it.
  void PrepareText(char* sql) const {
    if (kind == QV_DBMS_ORACLE || kind == QV_DBMS_DB2) QMVMakeUpper(sql);
  }
  // While a table's text passes in utf8mb4 the names in statements and results
  // are carried over from the set the account's own connection speaks.
  bool NamesCarried() const { return kind == QV_DBMS_MYSQL && charset == qvdb::kCharsetUtf8mb4; }
  qvdb::NameSet OwnNames() const {
    return info.charset == 1 || mode != 0 ? qvdb::NameSet::kGbk : qvdb::NameSet::kLatin1;
  }
  // Whether the open MySQL connection speaks latin1, over which GBK bytes pass
  // as they stand: the client library's in latin1, or a data source that
  // speaks it (its driver keeps the set it connected in: asked once).
  bool BytesAsTheyStand();
  // The text the server is sent for a statement of the system's own.
  std::string SentText(std::string_view sql) {
    if (NamesCarried()) return qvdb::StatementInUtf8(sql, OwnNames());
    if (kind != QV_DBMS_MYSQL) return std::string(sql);
    std::string latin1 = qvdb::StatementInLatin1(sql);
    return latin1 != sql && BytesAsTheyStand() && !NoBackslashEscapes() ? latin1 : std::string(sql);
  }
  // Whether the session reads a backslash in a text as the byte it is
  // (NO_BACKSLASH_ESCAPES): then a text ends where its GBK reading ends, and
  // LIKE has no escape unless one is named. Asked once a connection; a failed
  // probe counts as the usual mode and is asked again.
  bool NoBackslashEscapes() {
    if (noEscapes < 0) {
      char query[] = "SELECT IF(FIND_IN_SET('NO_BACKSLASH_ESCAPES', @@SESSION.sql_mode), 'y', 'n')";
      qvdb::DbError probe;
      char yes[8] = {};
      if (!QueryText(query, yes, sizeof yes, &probe)) return false;
      noEscapes = yes[0] == 'y' ? 1 : 0;
    }
    return noEscapes == 1;
  }
  // The field names of a result, in the bytes the system holds names in.
  void TakeNames(IQVDBRecords* records) const {
    if (!NamesCarried()) return;
    for (long f = 0; f < records->FieldCount(); ++f) {
      tagFieldInfo* field = records->MutableField(f);
      const std::string name = qvdb::NameFromUtf8(qvm::GetField(field->name), OwnNames());
      qvm::SetField(field->name, name);
    }
  }
  // The table a statement of the upsert's family writes or judges.
  qvdb::UpsertTarget Target(const char* owner, const char* table, const char* stampColumn = nullptr,
                            unsigned long stampType = 0) const {
    qvdb::UpsertTarget t;
    t.dbms = kind;
    t.owner = owner ? owner : "";
    t.table = table;
    t.stampColumn = stampColumn ? stampColumn : "";
    t.stampType = stampType;
    t.charset = charset;
    return t;
  }
};

int IQVDBControl::Impl::Connect(int newMode, const tagDBConnInfo* description) {
  if (newMode == 3) newMode = mode;
  mode = newMode;
  error.Clear();
  if (connected) return 1;
  Disconnect();
  if (description && description != &info) info = *description;
  notice.clear();
  bool ok;
  if (info.flags & QV_DBFLAG_DSN) {
    const bool utf8mb4 = kind == QV_DBMS_MYSQL && tableCharset == qvdb::kCharsetUtf8mb4;
    ok = odbc.ConnectDataSource(info, utf8mb4 ? "utf8mb4" : "", &error);
    // A data source that does not take it is no MySQL server, whatever its description says.
    qvdb::DbError notMysql;
    if (ok && kind == QV_DBMS_MYSQL && !odbc.Execute(qvdb::kMysqlStrictForAll, nullptr, &notMysql))
      notice = std::string(qvdb::kMysqlStrictForAll) + "\r\n" + notMysql.text;
    if (ok && utf8mb4) ok = OdbcSpeaksUtf8mb4();
    charset = ok && utf8mb4 ? qvdb::kCharsetUtf8mb4 : 0;
  } else if (kind != QV_DBMS_MYSQL) {
    ok = odbc.ConnectDriver(info, commandTimeout, &error);
  } else {
    charset = tableCharset ? tableCharset : info.charset == 1 || mode != 0 ? 1 : 0;
    ok = mysql.Connect(info, charset, &error);
    if (ok && !mysql.StrictRefused().empty())
      notice = std::string(qvdb::kMysqlStrictForAll) + "\r\n" + mysql.StrictRefused();
  }
  connected = ok ? 1 : 0;
  return connected;
}

void IQVDBControl::Impl::Disconnect() {
  kept.clear();
  judgeInsert.reset();
  judgeText.clear();
  judgeShape.clear();
  inWork = false;  // closing the connection undoes what the work held
  mysql.Close();
  odbc.Close();
  connected = 0;
  sourceLatin1 = -1;
  noEscapes = -1;
}

bool IQVDBControl::Impl::BytesAsTheyStand() {
  if (kind != QV_DBMS_MYSQL || charset != 0) return false;
  if (mysql.IsOpen()) return true;
  if (!odbc.IsOpen()) return false;
  if (sourceLatin1 < 0) {
    char query[] = "SELECT @@character_set_client";
    qvdb::DbError probe;
    char name[64] = {};
    if (!QueryText(query, name, sizeof name, &probe)) return false;  // asked again at the next statement
    sourceLatin1 = strcasecmp(name, "latin1") == 0 ? 1 : 0;
  }
  return sourceLatin1 == 1;
}

bool IQVDBControl::Impl::QueryText(char* query, char* out, size_t size, qvdb::DbError* probe) {
  IQVDBRecords records;
  qvdb::TextReplacer none;
  qvdb::FetchRules rules;
  rules.replacer = &none;
  const bool read = odbc.IsOpen() ? odbc.Query(query, &records, rules, probe) : mysql.Query(query, &records, rules, probe);
  if (!read || records.RecordCount() == 0) return false;
  records.MoveFirst();
  records.GetString(0, out, size);
  return true;
}

bool IQVDBControl::Impl::OdbcSpeaksUtf8mb4() {
  // A driver that does not know the keyword, or no MySQL server behind it,
  // would leave the text to be converted on the way: such a table fails instead.
  char query[] = "SELECT CONCAT_WS(',',@@character_set_client,@@character_set_connection,@@character_set_results)";
  qvdb::DbError probe;
  char names[128] = {};
  QueryText(query, names, sizeof names, &probe);
  if (std::strcmp(names, "utf8mb4,utf8mb4,utf8mb4") == 0) return true;
  const std::string source = qvm::GetField(info.server);
  if (names[0])
    error.Set("the data source %s cannot speak utf8mb4 for a table of UTF-8 text (it speaks %s)", source.c_str(),
              names);
  else
    error.Set("the data source %s cannot speak utf8mb4 for a table of UTF-8 text: %s", source.c_str(), probe.text);
  odbc.Close();
  return false;
}

bool IQVDBControl::Impl::TextFits(const std::string& sql) {
  if (kind != QV_DBMS_MYSQL || !qvdb::HasWideByte(sql)) return true;
  // Asked for each such statement: a SET NAMES or the route may have changed it.
  char query[] = "SELECT @@character_set_client";
  qvdb::DbError probe;
  char name[64] = {};
  QueryText(query, name, sizeof name, &probe);
  if (!name[0]) {
    error.Set("the connection's character set cannot be read: %s", probe.text);
    return false;
  }
  const size_t at = qvdb::FirstMisreadByte(qvdb::WideCharsOf(name), sql);
  if (at == std::string::npos) return true;
  error.Set("a name does not fit the connection's character set %s (byte %zu of the statement)", name, at);
  return false;
}

namespace {

// The open route as the upsert and the row judge see it.
struct RouteConnection : qvdb::UpsertConnection {
  IQVDBControl::Impl& d;
  explicit RouteConnection(IQVDBControl::Impl& impl) : d(impl) {}
  std::unique_ptr<qvdb::ParamStatement> Prepare(const std::string& sql,
                                                const std::vector<qvdb::ParamSpec>& specs) override {
    std::string text = sql;
    d.PrepareText(text.data());
    text = d.SentText(text);
    if (!d.TextFits(text)) return nullptr;
    return d.odbc.IsOpen() ? d.odbc.Prepare(text, specs, &d.error) : d.mysql.Prepare(text, specs, &d.error);
  }
  // Inside BeginWork's transaction a batch is undone to its savepoint, never the work before it.
  bool SetAutocommit(bool on) override {
    if (d.inWork) return on || Run(qvdb::SavepointText(d.kind, true).c_str());
    return d.odbc.IsOpen() ? d.odbc.SetAutocommit(on) : d.mysql.SetAutocommit(on);
  }
  bool EndTransaction(bool commit) override {
    if (d.inWork) return Run(qvdb::SavepointText(d.kind, commit).c_str());
    return d.odbc.IsOpen() ? d.odbc.EndTransaction(commit) : d.mysql.EndTransaction(commit);
  }
  bool Run(const char* sql) {
    qvdb::DbError ignored;
    return d.odbc.IsOpen() ? d.odbc.Execute(sql, nullptr, &ignored) : d.mysql.Execute(sql, nullptr, &ignored);
  }
  bool QueryInteger(const std::string& sql, int64_t* value) override {
    std::string text = sql;
    d.PrepareText(text.data());
    text = d.SentText(text);
    if (!d.TextFits(text)) return false;
    return d.odbc.IsOpen() ? d.odbc.QueryInteger(text, value) : d.mysql.QueryInteger(text, value);
  }
  // Array binding runs each set as an insert of its own, on either route.
  bool InsertsManyRows() const override {
    return d.odbc.IsOpen() ? d.kind == QV_DBMS_MYSQL : d.mysql.TakesBulk();
  }
  // The server takes 65535; the ODBC driver's work on a statement grows
  // faster than its parameters, and past a few thousand it costs more than it saves.
  size_t MostParameters() const override { return d.odbc.IsOpen() ? 4096 : 65535; }
  qvdb::ParamStatement* Kept(const std::string& sql, const std::vector<qvdb::ParamSpec>& specs) override {
    constexpr size_t kMostKept = 2;  // a statement of many rows holds megabytes of binds
    std::string key = sql;
    for (const qvdb::ParamSpec& spec : specs) key += static_cast<char>('A' + static_cast<int>(spec.kind));
    auto at = d.kept.find(key);
    if (at != d.kept.end()) return at->second.get();
    std::unique_ptr<qvdb::ParamStatement> statement = Prepare(sql, specs);
    if (!statement) return nullptr;
    if (d.kept.size() >= kMostKept) d.kept.clear();
    return d.kept.emplace(std::move(key), std::move(statement)).first->second.get();
  }
  void DropKept() override { d.kept.clear(); }
  bool NamesFailedRow() const override {
    return d.odbc.IsOpen() ? d.odbc.NamesFailedRow() : d.mysql.NamesFailedRow();
  }
  int64_t FailedRowNumber() override { return d.odbc.IsOpen() ? d.odbc.FailedRowNumber() : d.mysql.FailedRowNumber(); }
};

}  // namespace

// Any failure leaves the stored version.
int IQVDBControl::DBMSVersion() {
  Impl& d = *impl_;
  if (d.kind != QV_DBMS_MSSQL) return 1;
  // The property is a sql_variant, which ODBC drivers hand over in types of
  // their own: as text it reads the same through every driver.
  char sql[] = "SELECT CAST(SERVERPROPERTY('productversion') AS VARCHAR(64))";
  IQVDBRecords records;
  if (!ExecQuery(sql, &records, 0)) return 1;
  char text[64];
  records.GetString(0, text, sizeof(text));
  int major = qvdb::MajorVersion(text);
  if (major > 0) d.mssqlVersion = major;
  return 1;
}

IQVDBControl::IQVDBControl() : impl_(new (std::nothrow) Impl) {}

IQVDBControl::~IQVDBControl() {
  if (!impl_) return;
  try {
    impl_->Disconnect();
  } catch (...) {
  }
  delete impl_;
}

IQVDBControl::IQVDBControl(IQVDBControl&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}

IQVDBControl& IQVDBControl::operator=(IQVDBControl&& other) noexcept {
  if (this != &other) {
    delete impl_;
    impl_ = std::exchange(other.impl_, nullptr);
  }
  return *this;
}

int IQVDBControl::ConnectDBSrv(int mode, tagDBConnInfo* info, unsigned long timeout) {
  if (!impl_) return 0;
  try {
    impl_->commandTimeout = timeout;
    if (info) impl_->kind = info->kind;
    if (!impl_->Connect(mode, info)) return 0;
    DBMSVersion();
    return 1;
  } catch (...) {
    NoteException(impl_->error);
    impl_->Disconnect();
    return 0;
  }
}

int IQVDBControl::IsConnected() const { return impl_ ? impl_->connected : 0; }

const char* IQVDBControl::GetError() const { return impl_ ? impl_->error.text : ""; }

void IQVDBControl::SetTrace(int trace) {
  if (impl_) impl_->trace = trace;
}

int IQVDBControl::GetCharset() const { return impl_ ? impl_->charset : 0; }

int IQVDBControl::GetTableCharset() const { return impl_ ? impl_->tableCharset : 0; }

int IQVDBControl::SetTableCharset(int charset) {
  if (!impl_) return 0;
  Impl& d = *impl_;
  static_assert(QVDB_CHARSET_UTF8MB4 == qvdb::kCharsetUtf8mb4);
  d.tableCharset = charset == QVDB_CHARSET_UTF8MB4 ? charset : 0;
  // A MySQL data source changes its character set only by connecting again.
  if (d.odbc.IsOpen() && d.kind == QV_DBMS_MYSQL && (d.info.flags & QV_DBFLAG_DSN)) {
    if (d.tableCharset == d.charset) return 1;
    const bool inWork = d.inWork;
    d.Disconnect();
    if (inWork) {
      d.error.Set("the connection's character set cannot change inside a transaction");
      return 0;
    }
    try {
      return d.Connect(3, nullptr);
    } catch (...) {
      NoteException(d.error);
      d.Disconnect();
      return 0;
    }
  }
  if (!d.mysql.IsOpen()) return 1;
  const int wanted = d.tableCharset ? d.tableCharset : d.info.charset == 1 || d.mode != 0 ? 1 : 0;
  if (wanted == d.charset) return 1;
  try {
    if (d.mysql.SetCharset(wanted)) {
      d.charset = wanted;
      return 1;
    }
  } catch (...) {
  }
  d.error.Set("the connection's character set could not be changed");
  d.Disconnect();
  return 0;
}

int IQVDBControl::BeginWork() {
  if (!impl_) return 0;
  Impl& d = *impl_;
  if (d.inWork) return 0;
  try {
    if (!d.Connect(3, nullptr)) return 0;
    bool ok = d.odbc.IsOpen() ? d.odbc.SetAutocommit(false) : d.mysql.SetAutocommit(false);
    d.inWork = ok;
    return ok ? 1 : 0;
  } catch (...) {
    NoteException(d.error);
    d.Disconnect();
    return 0;
  }
}

int IQVDBControl::EndWork(bool commit) {
  if (!impl_) return 0;
  Impl& d = *impl_;
  if (!d.inWork) return 0;
  d.inWork = false;
  try {
    bool ok = d.odbc.IsOpen() ? d.odbc.EndTransaction(commit) : d.mysql.EndTransaction(commit);
    ok = (d.odbc.IsOpen() ? d.odbc.SetAutocommit(true) : d.mysql.SetAutocommit(true)) && ok;
    if (!ok) {
      d.error.Set("%s", commit ? "COMMIT failed" : "ROLLBACK failed");
      d.Disconnect();
    }
    return ok ? 1 : 0;
  } catch (...) {
    NoteException(d.error);
    d.Disconnect();
    return 0;
  }
}

const char* IQVDBControl::GetConnectNotice() const { return impl_ ? impl_->notice.c_str() : ""; }

int IQVDBControl::GetMssqlVersion() const { return impl_ ? impl_->mssqlVersion : 8; }

int IQVDBControl::GetDBMS() const { return impl_ ? impl_->kind : 0; }

int IQVDBControl::GetNativeError() const { return impl_ ? impl_->error.native : 0; }

const char* IQVDBControl::GetSqlState() const { return impl_ ? impl_->error.state : ""; }

int IQVDBControl::SQLExecute(char* sql, long* rows) {
  if (!impl_ || !sql) return 0;
  Impl& d = *impl_;
  if (rows) *rows = 0;
  try {
    if (!d.Connect(3, nullptr)) return 0;
    d.PrepareText(sql);
    std::string text = d.SentText(sql);
    if (!d.TextFits(text)) return 0;
    bool ok = d.odbc.IsOpen() ? d.odbc.Execute(text.data(), rows, &d.error)
                              : d.mysql.Execute(text.data(), rows, &d.error);
    if (!ok) d.Disconnect();
    return ok ? 1 : 0;
  } catch (...) {
    NoteException(d.error);
    d.Disconnect();
    return 0;
  }
}

int IQVDBControl::ExecQuery(char* sql, IQVDBRecords* records, unsigned long codemap) {
  if (!impl_ || !sql || !records) return 0;
  Impl& d = *impl_;
  records->Release();
  try {
    if (!d.Connect(3, nullptr)) return 0;
    d.PrepareText(sql);
    std::string text = d.SentText(sql);
    if (!d.TextFits(text)) return 0;
    qvdb::FetchRules rules;
    rules.replacer = &d.replacer;
    rules.codemap = codemap;
    rules.charset = d.charset;
    bool ok = d.odbc.IsOpen() ? d.odbc.Query(text.data(), records, rules, &d.error)
                              : d.mysql.Query(text.data(), records, rules, &d.error);
    if (!ok) {
      records->Release();
      d.Disconnect();
      return 0;
    }
    d.TakeNames(records);
    records->MoveFirst();
    return 1;
  } catch (...) {
    NoteException(d.error);
    records->Release();
    d.Disconnect();
    return 0;
  }
}

int IQVDBControl::ExecQueryBigint(char* sql, QVMArray* out) {
  if (!out) return 0;
  IQVDBRecords records;
  if (!ExecQuery(sql, &records, 0)) return 0;
  if (records.RecordCount() == 0) return 1;
  do {
    int64_t v = records.GetBigint(0);
    if (!out->Append(&v, 1)) {
      impl_->error.Set("QVMAlloc");
      return 0;
    }
  } while (records.MoveNext());
  return 1;
}

int IQVDBControl::JudgeRows(const char* owner, const char* table, IQVDBRecords* records, const char* filter,
                            unsigned long stampType, const char* stampColumn, std::vector<size_t>* outside,
                            QVDBJudgeWay* way) {
  outside->clear();
  if (!impl_ || !table || !records || !filter) return 0;
  Impl& d = *impl_;
  try {
    if (!d.Connect(3, nullptr)) return 0;
    const qvdb::UpsertTarget target = d.Target(owner, table, stampColumn, stampType);
    const qvdb::UpsertPlan plan = qvdb::PlanUpsert(target, *records);
    const size_t total = static_cast<size_t>(std::max(0, records->RecordCount()));
    if (total == 0) return 1;
    RouteConnection connection(d);
    const bool afterWrite = way && way->stored;
    // Undoing the rows found outside needs the work that stored them.
    if (afterWrite && !d.inWork) {
      d.error.Set("the write's transaction is no longer open");
      return 0;
    }
    // The target's columns, with their definitions where the table is kept
    // and what the catalog tells of the values the server sets.
    std::vector<std::string> columns;
    std::vector<qvdb::JudgeColumn> facts;
    std::string hashes, schema;
    bool triggered = false;
    if (!afterWrite) {
      std::string sql = qvdb::JudgeColumnsStatement(target);
      const bool kept = d.kind == QV_DBMS_MYSQL;
      IQVDBRecords found;
      if (!ExecQuery(sql.data(), &found, 0)) return 0;
      if (!kept) {
        for (long f = 0; f < found.FieldCount(); ++f) columns.push_back(qvm::GetField(found.Field(f).name));
      } else if (found.RecordCount() > 0) {
        std::vector<char> text(4096);
        do {
          qvdb::JudgeColumn c;
          c.name = found.GetString(0, text.data(), static_cast<long>(text.size()));
          columns.push_back(c.name);
          hashes += '\n';
          hashes += found.GetString(1, text.data(), static_cast<long>(text.size()));
          c.serverSets = found.GetBigint(2) != 0;
          c.defaultText = found.GetString(3, text.data(), static_cast<long>(text.size()));
          c.primary = found.GetBigint(4) != 0;
          schema = found.GetString(5, text.data(), static_cast<long>(text.size()));
          triggered = found.GetBigint(6) > 0;
          facts.push_back(std::move(c));
        } while (found.MoveNext());
      }
      if (columns.empty()) {
        d.error.Set("the table's columns could not be read");
        return 0;
      }
      if (way && !facts.empty()) {
        // A column a trigger's text names may be set by it (asked only where a trigger is).
        std::string triggers = qvdb::JudgeTriggersStatement(target, columns);
        IQVDBRecords named;
        if (triggered && !ExecQuery(triggers.data(), &named, 0)) return 0;
        if (triggered && named.RecordCount() > 0)
          for (size_t i = 0; i < facts.size(); ++i)
            facts[i].serverSets = facts[i].serverSets || named.GetBigint(static_cast<long>(i)) != 0;
        const qvdb::JudgeWay chosen = qvdb::JudgeWayFor(*records, plan, filter, facts, way->transactional);
        if (chosen.route == qvdb::JudgeWay::kCannot) {
          d.error.Set("%s", chosen.why.c_str());
          return 0;
        }
        if (chosen.route == qvdb::JudgeWay::kStored) {
          way->stored = true;
          way->keyFields = chosen.keyFields;
          return 1;
        }
      }
    }
    const qvdb::JudgeStatements s =
        afterWrite ? qvdb::StoredJudgeStatementsFor(target, *records, way->keyFields, filter)
                   : qvdb::JudgeStatementsFor(target, *records, plan, filter, columns, schema);
    if (s.outside.empty()) {
      d.error.Set("the stored rows cannot be read back on this database");
      return 0;
    }
    auto run = [&](const std::string& sql) {
      std::string text = sql;
      d.PrepareText(text.data());
      text = d.SentText(text);
      return d.TextFits(text) &&
             (d.odbc.IsOpen() ? d.odbc.Execute(text.data(), nullptr, &d.error) : d.mysql.Execute(text.data(), nullptr, &d.error));
    };
    // The table kept from the last judgement is the one this make would give
    // when the make and each column's definition are the same.
    const std::string shape = hashes.empty() ? std::string() : s.make + hashes;
    const bool reuse = !shape.empty() && d.judgeShape == shape;
    d.judgeShape.clear();
    // The temporary table goes with a judgement that fails; after one that
    // ends well it is emptied and kept for the next, whose rows it fits.
    struct Drop {
      RouteConnection& connection;
      const qvdb::JudgeStatements& s;
      IQVDBControl::Impl& d;
      std::string shape;
      bool keep = false;
      bool inMemory = false;
      ~Drop() {
        if (!d.connected) return;
        if (keep && !shape.empty() && connection.Run(s.empty.c_str())) {
          d.judgeShape = shape;
          d.judgeInMemory = inMemory;
          return;
        }
        connection.Run(s.drop.c_str());
      }
    } drop{connection, s, d, shape};
    std::vector<qvdb::ParamSpec> specs{{qvdb::BindKind::kInt64, 8}};
    for (int f : s.fields) specs.push_back(qvdb::BindFor(target, records->Field(f)));
    const size_t width = specs.size();
    // 250 rows a statement: within every server's parameters; through ODBC
    // more rows a statement measured slower, a third slower at 1000.
    const size_t most = std::max<size_t>(1, std::min<size_t>(250, connection.MostParameters() / width));
    std::vector<qvdb::ParamValue> values;
    std::vector<std::string> scratch;
    std::vector<int64_t> places;
    // Makes the table by make and puts every row in it; exact: a count of rows
    // taken short of the rows sent fails it (a table in memory that is full).
    auto put = [&](const std::string& make, bool exact) -> bool {
      if (!make.empty() && !run(make)) return false;
      for (size_t first = 0; first < total;) {
        const size_t count = std::min(most, total - first);
        values.assign(count * width, qvdb::ParamValue{});
        scratch.assign(count * width, std::string());
        places.assign(count, 0);
        for (size_t i = 0; i < count; ++i) {
          records->MoveTo(first + i);
          places[i] = static_cast<int64_t>(first + i);
          values[i * width] = qvdb::ParamValue{&places[i], 8, false};
          qvdb::CollectValues(target, *records, s.fields, specs.data() + 1, scratch.data() + i * width + 1,
                              values.data() + i * width + 1);
        }
        long n = -1;
        if (s.manyLists) {
          std::string sql = s.insertHead;
          std::vector<qvdb::ParamSpec> repeated;
          repeated.reserve(count * width);
          for (size_t i = 0; i < count; ++i) {
            sql += (i ? "," : "") + s.valueList;
            repeated.insert(repeated.end(), specs.begin(), specs.end());
          }
          std::unique_ptr<qvdb::ParamStatement> once;
          qvdb::ParamStatement* statement = nullptr;
          if (count == most) {
            std::string key = sql;
            for (const qvdb::ParamSpec& spec : specs) key += static_cast<char>('A' + static_cast<int>(spec.kind));
            if (!d.judgeInsert || d.judgeText != key) {
              d.judgeInsert.reset();
              d.judgeInsert = connection.Prepare(sql, repeated);
              d.judgeText = d.judgeInsert ? key : std::string();
            }
            statement = d.judgeInsert.get();
          } else {
            once = connection.Prepare(sql, repeated);
            statement = once.get();
          }
          if (statement) n = statement->Execute(values.data());
          if (n < 0 && statement == d.judgeInsert.get()) {
            d.judgeInsert.reset();
            d.judgeText.clear();
          }
        } else {
          std::unique_ptr<qvdb::ParamStatement> one = connection.Prepare(s.insertHead + s.valueList, specs);
          for (size_t done = 0; one && done < count;) {
            const size_t batch = std::min(count - done, one->MaxBatchRows());
            n = batch > 1 ? one->ExecuteBatch(values.data() + done * width, batch, nullptr) : one->Execute(values.data() + done * width);
            if (n < 0) break;
            done += batch;
          }
        }
        if (n < 0) {
          if (!d.error.text[0]) d.error.Set("the rows could not be put where they are judged");
          return false;
        }
        // No key: each row sent is a row taken, unless the table is full.
        if (exact && n != static_cast<long>(count)) return false;
        first += count;
      }
      return true;
    };
    bool held = false, tried = false;
    if (reuse) {
      drop.inMemory = d.judgeInMemory;
      held = put(std::string(), drop.inMemory);
      tried = true;
    } else {
      if (!s.leftover.empty()) connection.Run(s.leftover.c_str());
      if (!s.makeInMemory.empty()) {
        drop.inMemory = true;
        held = put(s.makeInMemory, true);
        tried = true;
      }
    }
    if (!held) {
      if (tried) {
        connection.Run(s.drop.c_str());
        d.error.Clear();
      }
      drop.inMemory = false;
      if (!put(s.make, false)) {
        records->MoveFirst();
        return 0;
      }
    }
    records->MoveFirst();
    if (!s.fill.empty() && !run(s.fill)) return 0;
    std::string sql = s.outside;
    IQVDBRecords found;
    if (!ExecQuery(sql.data(), &found, 0)) return 0;
    if (found.RecordCount() > 0) {
      do {
        const int64_t at = found.GetBigint(0);
        if (at >= 0 && static_cast<size_t>(at) < total) outside->push_back(static_cast<size_t>(at));
      } while (found.MoveNext());
    }
    drop.keep = true;
    return 1;
  } catch (...) {
    NoteException(d.error);
    records->MoveFirst();
    return 0;
  }
}

int IQVDBControl::KeepsTransactions(const char* table) {
  if (!impl_ || !table) return 0;
  Impl& d = *impl_;
  if (d.kind != QV_DBMS_MYSQL) return 1;
  try {
    if (!d.Connect(3, nullptr)) return 0;
    int64_t yes = 0;
    const std::string sql = d.SentText(qvdb::TransactionsStatement(table));
    const bool asked = d.odbc.IsOpen() ? d.odbc.QueryInteger(sql, &yes) : d.mysql.QueryInteger(sql, &yes);
    return asked && yes != 0 ? 1 : 0;
  } catch (...) {
    NoteException(d.error);
    return 0;
  }
}

int IQVDBControl::OutsideTextForm() {
  if (!impl_) return -1;
  Impl& d = *impl_;
  try {
    if (!d.Connect(3, nullptr)) return -1;
    if (d.kind != QV_DBMS_MYSQL) return QVDB_TEXT_QUOTED;
    // The forms SentText gives a quoted text: GBK converted on the UTF-8
    // connections, bytes as they stand on the client library's latin1.
    if (d.charset != 0) return QVDB_TEXT_GBK_BYTES;
    if (d.mysql.IsOpen()) return QVDB_TEXT_LATIN1_BYTES;
    char query[] = "SELECT @@character_set_client";
    qvdb::DbError probe;
    char name[64] = {};
    if (!d.QueryText(query, name, sizeof name, &probe)) {
      d.error.Set("the connection's character set cannot be read: %s", probe.text);
      return -1;
    }
    d.sourceLatin1 = strcasecmp(name, "latin1") == 0 ? 1 : 0;
    if (d.sourceLatin1) return QVDB_TEXT_LATIN1_BYTES;
    for (const char* known : {"gbk", "gb2312", "gb18030", "big5", "utf8", "utf8mb3", "utf8mb4"})
      if (strcasecmp(name, known) == 0) return QVDB_TEXT_GBK_BYTES;
    d.error.Set("no text can be written for the connection's character set %s", name);
    return -1;
  } catch (...) {
    NoteException(d.error);
    return -1;
  }
}

void IQVDBControl::SetUpdateReach(const std::string& andFilter) {
  if (impl_) impl_->reach = andFilter;
}

void IQVDBControl::SetTextReplace(const char* text) {
  if (impl_) impl_->replacer.Set(text);
}

long IQVDBControl::InsertRecordSet(const char* owner, const char* table, IQVDBRecords* records, long* rows,
                                   int64_t* written1, int64_t* written2, int64_t* failed, unsigned long stampType,
                                   const char* stampColumn, const char* errorFile,
                                   const tagTableStru* /*columns*/, const char* gatherColumn, long gatherValue) {
  if (rows) *rows = 0;
  if (!impl_ || !table || !records) return 1;
  Impl& d = *impl_;
  try {
    if (!d.Connect(3, nullptr)) return 1;
    qvdb::UpsertTarget target = d.Target(owner, table, stampColumn, stampType);
    target.gatherColumn = gatherColumn ? gatherColumn : "";
    target.gatherValue = gatherValue;
    target.reach = d.reach;
    qvdb::UpsertCounters counters{rows, written1, written2, failed};
    RouteConnection connection(d);
    qvdb::UpsertFailures failures;
    if (errorFile) failures.errorFile = errorFile;
    long result = qvdb::RunUpsert(target, *records, connection, counters, &d.error, &failures);
    // The first failed row's text outlasts the statements after it.
    if (result == 0 && !failures.firstText.empty()) d.error.Set("%s", failures.firstText.c_str());
    if (result != 0) d.Disconnect();
    return result;
  } catch (...) {
    NoteException(d.error);
    d.Disconnect();
    return 1;
  }
}
