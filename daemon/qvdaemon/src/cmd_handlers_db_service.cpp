// The database service's commands for database clients: table list,
// fingerprints, stamps and stamp ranges, reading rows as a record-set stream
// (kept in a cache file a client can fetch again piece by piece), inserting
// (also over the table's key, or replacing a stamp range's rows in one
// transaction), deleting, checking and aligning a table, and error reports.
//
// A client reaches only the tables its account lists, by the names the table
// list shows it (an alias for a renamed table); names from requests reach SQL
// only through the database layer's quoting, and reach file names only when
// they are safe path components. Download accounts only read.
//
// Statistics (CQVDBService::ReportTransfer words a to f): a the seconds since
// the session's previous report; reads count as downloads (b bytes, c rows),
// writes as uploads (e bytes, f rows: rows inserted, or rows deleted with no
// bytes); d one structure check. So the console's table figures read like the
// transfer client's own: rows moved, bytes moved, then the writes.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <strings.h>

#include "db_client_state.h"
#include "db_request_checks.h"
#include "platform/files.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/command_records.h"
#include "qvdaemon/system_module.h"
#include "qvdbctrl/busy_tables.h"
#include "qvdbsrv/db_service.h"
#include "qvfile/file64.h"
#include "qvfile/safe_name.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/data.h"
#include "qvmemory/command_string.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/frame.h"
#include "qvplus/install.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvplus/text.h"
#include "qvrecords/db_command_records.h"
#include "qvtimer/clock.h"
#include "table_worker.h"
#include "condition_sets.h"
#include "write_reach.h"

namespace {

constexpr unsigned long kConnectTimeout = 36000;
// Tables with more rows are altered by the table worker, not in the command.
constexpr unsigned long kAlterInPlaceRows = 99999;
// Connection flags of the account: NULL stamps read as 0; show the rule's condition.
constexpr uint8_t kFlagNullStampZero = 0x08;
constexpr uint8_t kFlagShowCondition = 0x10;
const char* const kDefaultGather = "qorGather";

bool IsUpload(const tagAccountDBService& a) { return a.type == 1; }
bool GatherMode(const tagAccountDBService& a) { return a.type != 0 && a.dbinfo.clientId != 0; }
const char* GatherColumn(const tagAccountDBService& a) { return a.gather[0] ? a.gather : kDefaultGather; }

// A period list holds rules up to its first all-zero one.
bool HasPeriods(const tagDataPeriod* list) {
  static const tagDataPeriod kNone{};
  return std::memcmp(list, &kNone, sizeof kNone) != 0;
}

// A reply's fixed part followed by the text of the statement that failed.
template <class T>
std::vector<char> WithFailureText(const T& reply, const char* text) {
  std::vector<char> out(sizeof reply + kQVDBFailureText, '\0');
  std::memcpy(out.data(), &reply, sizeof reply);
  std::strncpy(out.data() + sizeof reply, text ? text : "", kQVDBFailureText - 1);
  return out;
}

// A transaction of the session's connection, rolled back unless committed.
struct PeerWork {
  IQVDBControl* connection = nullptr;
  PeerWork() = default;
  PeerWork(const PeerWork&) = delete;
  PeerWork& operator=(const PeerWork&) = delete;
  ~PeerWork() { Rollback(); }
  void Rollback() {
    if (connection) std::exchange(connection, nullptr)->EndWork(false);
  }
  // False when the work would not commit (a failed statement's reconnect undid it).
  bool Commit() {
    IQVDBControl* c = std::exchange(connection, nullptr);
    return !c || c->EndWork(true);
  }
};

std::string ClientFile(const char* folder, const char* card, uint32_t id, const char* table, const char* ext) {
  char path[1024];
  std::snprintf(path, sizeof path, "%s%s/%s_%u_%s.%s", MAIN_PATH, folder, card, id, table, ext);
  return path;
}

}  // namespace

qvd::DBClientState& CCmdSession::DBState() {
  if (!dbState_) {
    dbState_ = std::make_unique<qvd::DBClientState>();
    dbState_->lastReport = TIME_TICK.load();
  }
  return *dbState_;
}

namespace {

// What every table command shares: the checks before it, the report after it.
class TableCommand {
 public:
  explicit TableCommand(CCmdSession& s) : s_(s) {}

  // The account copy refreshed and the requested name found among the
  // account's tables as they are now. QV_SUCCESS or the answer's code.
  uint32_t Resolve(char (&requested)[64]) {
    qvm::TerminateField(requested);
    tagAccountDBService* a = s_.DBAccount();
    CQVDBService* service = s_.System().DBService();
    if (s_.Kind() != QVDSessionKind::DBClient || !a || !service) return QV_ERR_DENIED;
    qvd::DBClientState& st = s_.DBState();
    st.table[0] = '\0';  // until this request's name is found
    st.rule = nullptr;
    // The whole copy, version-gated: a narrowed table list or changed rules
    // reach a live session at its next command.
    const uint32_t refreshed = service->UpdateInfo(s_.AccountId(), a, s_.AccountVersion());
    if (refreshed != QV_SUCCESS) return Fail(refreshed);
    const tagDBTableRule* rule = nullptr;
    char real[64] = {};
    if (!qvd::ResolveTable(*a, requested, real, &rule, &shown_)) return QV_ERR_DENIED;
    st.rule = rule;
    std::memcpy(st.table, real, sizeof real);
    std::memcpy(resolved_, real, sizeof real);
    return QV_SUCCESS;
  }

  // Preparation: resolved as above, writes only for upload accounts, the table
  // not busy, the connection open and its condition set.
  uint32_t Prepare(char (&requested)[64], bool writes) {
    const uint32_t resolved = Resolve(requested);
    if (resolved != QV_SUCCESS) return resolved;
    tagAccountDBService* a = s_.DBAccount();
    if (writes && !IsUpload(*a)) return QV_ERR_DENIED;
    qvd::DBClientState& st = s_.DBState();
    const tagDBTableRule* rule = st.rule;
    if (QVDBCheckBusy(&a->dbinfo, st.table)) return Fail(QV_ERR_BUSY);
    if (st.open && st.openedVersion != s_.AccountVersion()) {
      st.db = IQVDBCtrl();
      st.open = false;
      st.utf8Text.clear();
      st.byteColumns.clear();
    }
    if (!st.open) {
      tagDBConnInfo info = a->dbinfo;
      if (!st.db.ConnToServer(0, &info, kConnectTimeout)) return Fail(QV_ERR_DBCONN);
      st.open = true;
      st.openedVersion = s_.AccountVersion();
    }
    condition_.clear();
    if (GatherMode(*a)) {
      st.db.SetGatherCondition(GatherColumn(*a));
    } else {
      condition_ = rule ? qvm::GetField(rule->condition) : std::string();
      const bool wide = std::any_of(condition_.begin(), condition_.end(), [](char c) { return (c & 0x80) != 0; });
      if (wide) {
        std::string inSets = qvd::ConditionInColumnSets(condition_, ByteColumns());
        // Only while it fits where the statements keep it (the condition's 255 bytes with "AND (" and ")").
        if (inSets.size() + 6 <= 255) condition_ = std::move(inSets);
      }
      st.db.SetCondition(condition_.c_str(), 1, rule ? rule->columns : "");
    }
    return QV_SUCCESS;
  }

  // The condition every write must leave its rows inside, as the table's
  // statements take it (gather mode binds them by the gather column instead).
  const std::string& ReachCondition() const { return condition_; }

  // The columns of a table with UTF-8 columns that keep their bytes; none
  // for a table of one set.
  const std::vector<std::string>& ByteColumns() {
    qvd::DBClientState& st = s_.DBState();
    auto at = st.byteColumns.find(st.table);
    if (at == st.byteColumns.end()) {
      std::vector<tagTableStru> columns = OwnColumns();
      QVDBMarkTextAsRead(Account().dbinfo, columns.size(), columns.data());
      std::vector<std::string> bytes;
      bool utf8 = false;
      for (const tagTableStru& column : columns) {
        utf8 = utf8 || (column.flags & QVDB_COL_UTF8);
        if (!(column.flags & QVDB_COL_UTF8)) bytes.push_back(qvm::GetField(column.name));
      }
      if (!utf8) bytes.clear();
      at = st.byteColumns.emplace(st.table, std::move(bytes)).first;
    }
    return at->second;
  }

  // Whether the table's own columns (as the service reads them) hold UTF-8 text.
  void NoteText(unsigned long count, const tagTableStru* columns) {
    bool utf8 = false;
    for (unsigned long i = 0; i < count && i < kQVDBMaxColumns; ++i) utf8 = utf8 || (columns[i].flags & QVDB_COL_UTF8);
    s_.DBState().utf8Text[s_.DBState().table] = utf8;
  }

  // The table's own columns as its database describes them (none when it cannot).
  std::vector<tagTableStru> OwnColumns() {
    qvd::DBClientState& st = s_.DBState();
    std::vector<tagTableStru> columns(kQVDBMaxColumns);
    unsigned long count = 0;
    st.db.GetTableStru(st.table, Account().dbinfo.stampColumn, count, columns.data());
    columns.resize(std::min<unsigned long>(count, kQVDBMaxColumns));
    return columns;
  }

  // Before values are read: the connection in the character set the table's
  // text travels in. UTF-8 only for a client that said at its logon that it
  // reads the mark, and then as the table's own columns say; any other client
  // gets the bytes the account's own connection reads (GBK).
  void UseReadCharset() {
    qvd::DBClientState& st = s_.DBState();
    if (!st.textForms) {
      st.db.Connection()->SetTableCharset(0);
      return;
    }
    auto at = st.utf8Text.find(st.table);
    if (at == st.utf8Text.end()) {
      std::vector<tagTableStru> columns = OwnColumns();
      QVDBMarkTextAsRead(Account().dbinfo, columns.size(), columns.data());
      NoteText(columns.size(), columns.data());
      at = st.utf8Text.find(st.table);
    }
    st.db.Connection()->SetTableCharset(at->second ? QVDB_CHARSET_UTF8MB4 : 0);
  }

  // Before a stream's values are written: the set its text is in, as the
  // request itself says, so that a session reopened mid-table (no structure
  // command before its insert) writes the bytes it gets as what they are.
  void UseWriteCharset(uint8_t insertFlags) {
    s_.DBState().db.Connection()->SetTableCharset((insertFlags & QVD_INSERT_UTF8_TEXT) ? QVDB_CHARSET_UTF8MB4 : 0);
  }

  // The column records a client is shown: without the UTF-8 mark for a client
  // that does not read it (its text comes as GBK bytes).
  void ShowTextMarks(unsigned long count, tagTableStru* columns) {
    QVDBMarkTextAsRead(Account().dbinfo, count, columns);
    if (!s_.DBState().textForms) QVDBClearTextMarks(count, columns);
  }

  // A table made for the client keeps NOT NULL beyond its key only where the
  // client's stream tells an empty text from NULL: older clients send an empty
  // value as NULL.
  bool KeepsNotNull() { return s_.DBState().textForms; }

  // The table's own primary key columns as a key list ("|A|B|", upper case),
  // or none when the stream lacks one of them (the gather column aside, which
  // the condition matches): an update under part of a key could reach many rows.
  std::string Keys(const IQVDBRecords& records, const char* gatherColumn) {
    qvd::DBClientState& st = s_.DBState();
    auto at = st.keyColumns.find(st.table);
    if (at == st.keyColumns.end()) {
      std::vector<std::string> names;
      for (const tagTableStru& column : OwnColumns())
        if (column.flags & QVDB_COL_PRIMARY) names.push_back(qvm::GetField(column.name));
      at = st.keyColumns.emplace(st.table, std::move(names)).first;
    }
    std::string keys;
    for (const std::string& name : at->second) {
      if (gatherColumn && strcasecmp(name.c_str(), gatherColumn) == 0) continue;
      if (records.GetFieldID(name.c_str()) < 0) return std::string();
      keys += "|" + name + "|";
    }
    QMVMakeUpper(keys.data());
    return keys;
  }

  // A structure command changed the table: its key is read again.
  void ForgetKeys() { s_.DBState().keyColumns.erase(s_.DBState().table); }

  // After a failed read: the next command refreshes and the table counts as failed.
  void MarkFailed() {
    s_.AccountVersion() = 0;
    if (resolved_[0]) qvd::QVDTableFailed(s_.AccountId(), resolved_);
  }

  // Only requests for one of the account's tables count in its statistics.
  void Report(const char* table, const tagDBProgress& progress, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
              uint32_t f) {
    CQVDBService* service = s_.System().DBService();
    if (!service || !resolved_[0]) return;
    qvd::DBClientState& st = s_.DBState();
    const uint32_t now = TIME_TICK.load();
    const uint32_t seconds = now >= st.lastReport ? now - st.lastReport : 0;
    st.lastReport = now;
    service->ReportTransfer(s_.OnlineId(), s_.AccountId(), table, seconds, b, c, d, e, f);
    service->Online().SetCurrInfo(static_cast<uint64_t>(s_.OnlineId()), table,
                                  static_cast<uint32_t>(progress.done), static_cast<uint32_t>(progress.done >> 32),
                                  static_cast<uint32_t>(progress.total), static_cast<uint32_t>(progress.total >> 32),
                                  progress.step);
  }

  IQVDBCtrl& Db() { return s_.DBState().db; }
  const char* Table() { return s_.DBState().table; }
  const tagDBTableRule* Rule() { return s_.DBState().rule; }
  // The name files of the table are named after, once resolved.
  const char* Shown() const { return shown_; }
  tagAccountDBService& Account() { return *s_.DBAccount(); }

 private:
  uint32_t Fail(uint32_t code) {
    s_.DBState().Close();
    return code;
  }
  CCmdSession& s_;
  char resolved_[64] = {};  // the table this request named, once found among the account's
  char shown_[64] = {};
  std::string condition_;  // the rule condition as this table's statements take it
};

}  // namespace

bool CCmdSession::OnDbsTableList(qvm::BodyReader& in) {
  tagDBTableListRequest request{};
  in.Read(&request);
  CQVDBService* service = System().DBService();
  std::vector<char> reply(sizeof(tagDBTableListReply), '\0');
  // The session's own account, whatever id or name the request carries.
  QVMData out;
  if (service && service->GetTableList(AccountId(), nullptr, &out) == reply.size() && out.Length() == reply.size())
    std::memcpy(reply.data(), out.Buffer(), reply.size());
  return Reply(reply.data(), reply.size());
}

bool CCmdSession::OnDbsRecordInfo(qvm::BodyReader& in) {
  tagDBRecordInfoRequest request{};
  in.Read(&request);
  qvm::TerminateField(request.stampColumn);
  TableCommand cmd(*this);
  tagDBRecordInfoReply reply{};
  reply.result = cmd.Prepare(request.table, false);
  if (reply.result == QV_SUCCESS) {
    unsigned long rows = request.rows;
    int64_t to = request.to;
    reply.result = static_cast<uint32_t>(cmd.Db().GetRecordInfo(cmd.Table(), request.stampColumn, request.stampType,
                                                                 rows, request.from, to, reply.sum, reply.squares, ""));
    reply.rows = static_cast<uint32_t>(rows);
    reply.to = to;
  }
  if (reply.result != QV_SUCCESS) cmd.MarkFailed();
  cmd.Report(request.table, request.progress, 0, 0, 0, 0, 0);
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::OnDbsStampInfo(qvm::BodyReader& in) {
  tagDBStampInfoRequest request{};
  in.Read(&request);
  qvm::TerminateField(request.stampColumn);
  TableCommand cmd(*this);
  uint32_t result = cmd.Prepare(request.table, false);
  QVMData out;
  if (result == QV_SUCCESS)
    result = static_cast<uint32_t>(cmd.Db().GetTMStampInfo(cmd.Table(), request.stampColumn, request.stampType,
                                                           request.from, request.to, &out, 1));
  // A reply the client's frame cap refuses would only be asked for again.
  if (result == QV_SUCCESS && out.Length() > NETMaxFrameBytes()) result = QV_ERR_MALLOC;
  if (result != QV_SUCCESS) cmd.MarkFailed();
  cmd.Report(request.table, request.progress, 0, 0, 0, 0, 0);
  if (result == QV_SUCCESS) return Reply(out.Buffer(), out.Length());
  tagDBStampInfoFailure failure{};
  failure.result = result;
  return Reply(&failure, sizeof failure);
}

bool CCmdSession::OnDbsRead(qvm::BodyReader& in) {
  tagDBReadRequest request{};
  in.Read(&request);
  qvm::TerminateField(request.table);
  qvm::TerminateField(request.stampColumn);
  qvm::TerminateField(request.index);
  tagDBReadHead head{};
  std::vector<char> reply;
  auto fail = [&](uint32_t code) {
    head.result = code;
    reply.assign(sizeof head + 1, '\0');
    std::memcpy(reply.data(), &head, sizeof head);
    return Reply(reply.data(), reply.size());
  };
  if (!qvd::SafeTableFileName(request.table, sizeof request.table)) return fail(QV_ERR_DENIED);
  TableCommand cmd(*this);
  uint32_t result = cmd.Prepare(request.table, false);
  IQVDBRecords records;
  if (result == QV_SUCCESS) {
    cmd.UseReadCharset();
    cmd.Db().SetTextReplace(cmd.Account().replace);
    result = static_cast<uint32_t>(cmd.Db().ReadRecordSet(cmd.Table(), request.stampColumn, request.stampType,
                                                          request.from, request.to, records, request.index));
  }
  uint32_t length = 0;
  if (result == QV_SUCCESS) {
    length = records.TotalSize();
    if (uint64_t{length} + sizeof head + 1 > NETMaxFrameBytes()) result = QV_ERR_MALLOC;
  }
  if (result == QV_SUCCESS) {
    reply.assign(sizeof head + length + 1, '\0');
    if (!records.WriteToStream(reply.data() + sizeof head)) result = QV_ERR_DBREAD;
  }
  if (result != QV_SUCCESS) {
    cmd.MarkFailed();
    cmd.Report(request.table, request.progress, 0, 0, 0, 0, 0);
    return fail(result);
  }
  head.streamLength = length;
  head.to = request.to;
  std::memcpy(reply.data(), &head, sizeof head);
  // A client that misses this reply fetches it from here with 2042, on this
  // connection or a new one; another session of the account may be reading
  // the old file meanwhile, so it is swapped whole.
  const std::string cache = ClientFile("srvcache", CardText(), AccountId(), cmd.Shown(), "chd");
  qvplat::ReplaceFileContentUnsynced(cache.c_str(), reply.data(), reply.size(), 0600);
  const uint32_t rows = static_cast<uint32_t>(records.RecordCount());
  IQVOnline& online = System().DBService()->Online();
  online.AddTransInfo(static_cast<uint64_t>(OnlineId()), 0, length);
  online.AddTransCount(static_cast<uint64_t>(OnlineId()), 0, rows);
  cmd.Report(request.table, request.progress, length, rows, 0, 0, 0);
  return Reply(reply.data(), reply.size());
}

bool CCmdSession::OnCacheRead(qvm::BodyReader& in) {
  tagCacheReadRequest request{};
  in.Read(&request);
  qvm::TerminateField(request.table);
  auto reply = std::make_unique<tagCacheReadReply>();
  std::memset(reply.get(), 0, sizeof *reply);
  auto answer = [&](uint32_t code) {
    reply->result = code;
    if (code != QV_SUCCESS) reply->count = reply->last = 0;
    return Reply(reply.get(), sizeof *reply);
  };
  if (!qvd::SafeTableFileName(request.table, sizeof request.table)) return answer(QV_ERR_DENIED);
  // Only a table the account still lists: a narrowed account loses its cached reads too.
  TableCommand cmd(*this);
  const uint32_t resolved = cmd.Resolve(request.table);
  if (resolved != QV_SUCCESS) return answer(resolved);
  const std::string cache = ClientFile("srvcache", CardText(), AccountId(), cmd.Shown(), "chd");
  QVFFile64 file;
  if (!file.Open(cache.c_str(), "rb")) return answer(QV_ERR_FILEOPEN);
  const int64_t size = file.GetSize();
  uint32_t n = 0, last = 0;
  if (size < 0 || qvd::CachePiece(request.offset, request.length, static_cast<uint64_t>(size), &n, &last) != 0)
    return answer(QV_ERR_FILESEEK);
  if (n > 0) {
    if (!file.SetPos(request.offset, 0)) return answer(QV_ERR_FILESEEK);
    unsigned long done = 0;
    if (!file.Read(reply->data, n, &done) || done != n) return answer(QV_ERR_FILEREAD);
  }
  reply->count = n;
  reply->last = last;
  if (CQVDBService* service = System().DBService()) {
    char progress[32];
    std::snprintf(progress, sizeof progress, "%d:%d", static_cast<int>(request.offset / 1000),
                  static_cast<int>(size / 1000));
    qvd::DBClientState& st = DBState();
    const uint32_t now = TIME_TICK.load();
    service->ReportTransfer(OnlineId(), AccountId(), request.table, now >= st.lastReport ? now - st.lastReport : 0, n,
                            0, 0, 0, 0);
    st.lastReport = now;
    // The online page reads two 64-bit amounts and hundredths: bytes read so far, the cache's size.
    const uint64_t done = static_cast<uint64_t>(request.offset) + n;
    const uint64_t total = static_cast<uint64_t>(size);
    const uint32_t hundredths = total ? static_cast<uint32_t>(done * 10000 / total) : 10000;
    service->Online().SetCurrInfo(static_cast<uint64_t>(OnlineId()), progress, static_cast<uint32_t>(done),
                                  static_cast<uint32_t>(done >> 32), static_cast<uint32_t>(total),
                                  static_cast<uint32_t>(total >> 32), hundredths);
  }
  return answer(QV_SUCCESS);
}

bool CCmdSession::OnDbsInsert(qvm::BodyReader& in) {
  tagDBInsertHead head{};
  in.Read(&head);
  tagDBRowsReply reply{};
  if (!qvd::InsertLengthMatches(BodyLength(), head.streamLength)) {
    reply.result = QV_ERR_DENIED;
    return Reply(&reply, sizeof reply);
  }
  const char* stream = in.Take(head.streamLength);
  TableCommand cmd(*this);
  reply.result = cmd.Prepare(head.table, true);
  IQVDBRecords records;
  if (reply.result == QV_SUCCESS && (!stream || !records.LoadFromStream(stream, head.streamLength)))
    reply.result = QV_ERR_DBREAD;
  if (reply.result != QV_SUCCESS) return Reply(&reply, sizeof reply);
  const char* refusal = qvd::InsertFormRefusal(head, records.FieldCount());
  const bool replace = (head.flags & QVD_INSERT_REPLACE) != 0;
  // The stamp column as the stream names it, never a text of the client's own.
  const std::string stamp = replace && !refusal ? qvm::GetField(records.Field(head.stampField).name) : std::string();
  if (replace && !refusal && stamp.empty()) refusal = "the stamp column has no name";
  if (refusal) {
    reply.result = QV_ERR_DENIED;
    const std::vector<char> out = WithFailureText(reply, refusal);
    return Reply(out.data(), out.size());
  }
  cmd.UseWriteCharset(head.flags);
  tagAccountDBService& a = cmd.Account();
  IQVDBCtrl& db = cmd.Db();
  const bool gather = GatherMode(a);
  std::string keys;
  if (head.flags & QVD_INSERT_BY_KEY) {
    keys = cmd.Keys(records, gather ? GatherColumn(a) : nullptr);
    records.SetKeyInfo(keys.c_str());
  }
  // A row found by key is updated only inside the table rule's condition, as
  // the deletes are; gather mode binds the update to the client's rows itself.
  struct Reach {
    IQVDBControl* connection;
    ~Reach() { connection->SetUpdateReach(std::string()); }
  } reach{db.Connection()};
  if (!keys.empty() && !gather) reach.connection->SetUpdateReach(qvd::ConditionAsAnd(db.GetCondition()));
  // No row the account may not write is stored: each is judged as the table
  // will hold it, and only the rows inside the condition go on.
  qvd::WriteReach outside(db, cmd.Table(), cmd.ReachCondition());
  PeerWork work;
  std::string failure;
  // The stamp's old rows and the new ones in one transaction: a reader sees
  // either, and a row refused leaves the old ones. Rows judged are judged
  // inside the transaction that stores them, where the table keeps them.
  const bool transactional = outside.Bounds() && db.Connection()->KeepsTransactions(cmd.Table());
  if (replace || transactional) {
    if (db.Connection()->BeginWork()) work.connection = db.Connection();
  }
  const uint32_t sent = static_cast<uint32_t>(records.RecordCount());
  failure = outside.Judge(records, head.stampType, transactional && work.connection);
  const std::vector<size_t>& refused = outside.Refused();
  long rows = 0;
  int64_t written1 = 0, written2 = 0, failed = 0;
  int stored = 1;
  // Every row refused: nothing to store, and nothing of a replace either; the
  // batch is answered as stored, with no row, so that the uploader goes on.
  bool noneInside = failure.empty() && sent > 0 && records.RecordCount() == 0;
  if (failure.empty() && !noneInside && replace) {
    const std::string condition = db.GetCondition();
    if (db.DeleteByStamp(cmd.Table(), stamp.c_str(), head.stampType, head.from, head.to, 0, condition.c_str()) < 0)
      failure = db.GetError();
  }
  auto store = [&] {
    rows = 0;
    written1 = written2 = failed = 0;
    return db.InsertRecordSet(cmd.Table(), records, &rows, &written1, &written2, &failed, head.stampType, nullptr,
                              nullptr, gather ? GatherColumn(a) : nullptr, gather ? a.dbinfo.clientId : 0);
  };
  // Judged as stored: the write of the rows then outside is undone to the
  // savepoint, and the batch stored again without them, until none is.
  const bool judgesStored = failure.empty() && !noneInside && outside.JudgesStored();
  char savepoint[] = "SAVEPOINT qv_judged";
  char undo[] = "ROLLBACK TO SAVEPOINT qv_judged";
  if (judgesStored && !db.Connection()->SQLExecute(savepoint)) failure = db.GetError();
  if (failure.empty() && !noneInside) stored = store();
  for (int round = 0; judgesStored && failure.empty() && stored == 0; ++round) {
    bool found = false;
    failure = outside.JudgeStored(records, head.stampType, &found);
    if (!failure.empty() || !found) break;
    // A row that a second store moves outside again is no row the store keeps to.
    if (round == 2) {
      failure = "the rows stored cannot be held to this account's condition: nothing of the batch is stored: "
                "rows moved outside again at each store";
      break;
    }
    if (!db.Connection()->SQLExecute(undo)) {
      failure = db.GetError();
      break;
    }
    rows = 0;
    if (records.RecordCount() == 0) {
      noneInside = true;
      break;
    }
    stored = store();
  }
  reply.rows = static_cast<uint32_t>(rows < 0 ? 0 : rows);
  if (replace && failure.empty() && !noneInside && (stored != 0 || failed > 0)) failure = db.GetError();
  if (noneInside) {
    // Nothing of the batch stays, the replace's delete neither.
    work.Rollback();
    stored = 0;
    reply.rows = 0;
  }
  if (work.connection && failure.empty() && !work.Commit()) failure = db.GetError();
  if (!failure.empty()) {
    work.Rollback();
    reply.rows = 0;
  }
  // A pass that could not start, or one that stored none of its rows, fails
  // the batch. Rows refused: the rest are stored and the reply says so by
  // its row count (and the words after it), so an uploader goes on with the
  // next range instead of ending the table there; so also when every row was
  // refused. A replace stores all or nothing.
  if (!failure.empty() || stored != 0 || (failed > 0 && reply.rows == 0)) reply.result = QV_ERR_DBWRITE;
  IQVOnline& online = System().DBService()->Online();
  online.AddTransInfo(static_cast<uint64_t>(OnlineId()), head.streamLength, 0);
  online.AddTransCount(static_cast<uint64_t>(OnlineId()), reply.rows, 0);
  cmd.Report(head.table, head.progress, 0, 0, 0, head.streamLength, reply.rows);
  if (!refused.empty()) {
    // The refused rows are the operator's to know of: the table's log line says how many.
    std::snprintf(text_, kTextSize, "[%s] %s", head.table, outside.RefusedWords(reply.rows == 0).c_str());
    System().DBService()->Log().Write(0, QV_LOG_TABLE, static_cast<unsigned>(OnlineId()), userName_, text_, 1);
  }
  std::string words;
  if (reply.result != QV_SUCCESS || failed > 0) words = failure.empty() ? db.GetError() : failure;
  if (words.empty()) words = outside.RefusedWords(reply.rows == 0);
  const std::vector<char> out = qvd::InsertReply(reply.result, reply.rows, refused, DBState().rowRefusals, words);
  return Reply(out.data(), out.size());
}

bool CCmdSession::OnDbsDelete(qvm::BodyReader& in) {
  tagDBDeleteRequest request{};
  in.Read(&request);
  qvm::TerminateField(request.stampColumn);
  TableCommand cmd(*this);
  tagDBRowsReply reply{};
  reply.result = cmd.Prepare(request.table, true);
  if (reply.result == QV_SUCCESS) {
    // Only the rows the account may reach: the client's own in gather mode,
    // those of the table rule's condition otherwise.
    const std::string condition = cmd.Db().GetCondition();
    const long rows = cmd.Db().DeleteByStamp(cmd.Table(), request.stampColumn, request.stampType, request.from,
                                             request.to, request.outside, condition.c_str());
    reply.rows = static_cast<uint32_t>(rows < 0 ? 0 : rows);
    cmd.Report(request.table, request.progress, 0, 0, 0, 0, reply.rows);
    if (rows < 0) {
      reply.result = QV_ERR_DBWRITE;
      const std::vector<char> out = WithFailureText(reply, cmd.Db().GetError());
      return Reply(out.data(), out.size());
    }
  }
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::OnDbsStampRange(qvm::BodyReader& in) {
  tagDBStampRangeRequest request{};
  in.Read(&request);
  qvm::TerminateField(request.stampColumn);
  auto reply = std::make_unique<tagDBStampRangeReply>();
  std::memset(reply.get(), 0, sizeof *reply);
  if (!qvd::RangeRowsFit(request.blockRows)) {
    reply->result = QV_ERR_DENIED;
    return Reply(reply.get(), sizeof *reply);
  }
  TableCommand cmd(*this);
  reply->result = cmd.Prepare(request.table, false);
  if (reply->result == QV_SUCCESS) {
    unsigned long count = 0;
    reply->result = static_cast<uint32_t>(cmd.Db().GetTMStampRange(cmd.Table(), request.stampColumn,
                                                                   request.stampType, request.from, request.to,
                                                                   request.blockRows, count, reply->firsts,
                                                                   reply->lasts));
    reply->count = static_cast<uint32_t>(count);
  }
  if (reply->result != QV_SUCCESS) cmd.MarkFailed();
  cmd.Report(request.table, tagDBProgress{}, 0, 0, 0, 0, 0);
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnDbsCheckTable(qvm::BodyReader& in) {
  tagDBCheckTableRequest request{};
  in.Read(&request);
  qvm::TerminateField(request.table);
  auto reply = std::make_unique<tagDBCheckTableReply>();
  std::memset(reply.get(), 0, sizeof *reply);
  auto answer = [&](uint32_t code) {
    reply->result = code;
    return Reply(reply.get(), sizeof *reply);
  };
  if (!qvd::SafeTableFileName(request.table, sizeof request.table)) return answer(QV_ERR_DENIED);
  TableCommand cmd(*this);
  const uint32_t resolved = cmd.Resolve(request.table);
  if (resolved != QV_SUCCESS) return answer(resolved);
  qvplat::RemoveFile(ClientFile("srvcache", CardText(), AccountId(), cmd.Shown(), "chd").c_str());
  const uint32_t prepared = cmd.Prepare(request.table, false);
  if (prepared != QV_SUCCESS) return answer(prepared);
  tagAccountDBService& a = cmd.Account();
  const tagDBTableRule* rule = cmd.Rule();
  const uint32_t lastCheck = qvd::QVDTableLastCheck(AccountId(), cmd.Table());
  if (request.checkPeriod != 0 && lastCheck != 0) {
    const bool ruleHas = rule && HasPeriods(rule->period);
    const bool accountHas = HasPeriods(a.period);
    bool allowed = true;
    if (ruleHas) allowed = QVICHKPeriod(rule->period, 4, 0, lastCheck) != 0;
    if ((ruleHas && !allowed) || (!ruleHas && accountHas)) allowed = QVICHKPeriod(a.period, 16, 0, lastCheck) != 0;
    if (!allowed) return answer(QV_ERR_WINDOWCLOSED);
  }
  cmd.Db().SetCondition(rule ? rule->condition : "", 0, rule ? rule->columns : "");
  reply->nullSafe = (a.dbinfo.flags & kFlagNullStampZero) == 0 ? 1 : 0;
  reply->result = static_cast<uint32_t>(cmd.Db().CHKTable(cmd.Table(), a.dbinfo.stampColumn, &reply->check));
  cmd.ShowTextMarks(reply->check.columnCount, reply->check.columns);
  if (!IsUpload(a)) cmd.NoteText(reply->check.columnCount, reply->check.columns);
  if ((a.dbinfo.flags & kFlagShowCondition) && rule) qvm::SetField(reply->condition, rule->condition);
  if (reply->result == QV_ERR_QORMASK) {
    // One job per table: a second session finding the same table waits for the first job.
    CTableWorker* worker = System().TableWorker();
    if (!worker || !worker->QueueMask(&a.dbinfo, cmd.Table())) reply->result = QV_ERR_BUSY;
  } else if (reply->result == QV_SUCCESS) {
    qvd::QVDTableChecked(AccountId(), cmd.Table(), TMTick.load());
  }
  cmd.Report(request.table, tagDBProgress{}, 0, 0, 1, 0, 0);
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnDbsModifyTable(qvm::BodyReader& in) {
  auto request = std::make_unique<tagDBModifyTableRequest>();
  std::memset(request.get(), 0, sizeof *request);
  in.Read(request.get());
  tagDBModifyTableReply reply{};
  auto answer = [&](uint32_t code) {
    reply.result = code;
    return Reply(&reply, sizeof reply);
  };
  // A statement that failed ends the command with its text: the client's
  // table would otherwise be compared with one that still differs.
  auto failed = [&](const char* text) {
    reply.result = QV_ERR_DBWRITE;
    const std::vector<char> out = WithFailureText(reply, text);
    return Reply(out.data(), out.size());
  };
  tagTableCheck& client = request->check;
  // The account as the preparation refreshed it decides the rights and the gather column.
  TableCommand cmd(*this);
  const uint32_t prepared = cmd.Prepare(request->table, true);
  if (prepared != QV_SUCCESS) return answer(prepared);
  tagAccountDBService* a = &cmd.Account();
  // The client's description is a peer's: every count bounded, every name ended.
  if (!qvd::TakeClientTable(client, BodyLength() < sizeof request->table ? 0 : BodyLength() - sizeof request->table,
                            GatherMode(*a) ? GatherColumn(*a) : nullptr))
    return answer(QV_ERR_DENIED);
  cmd.ForgetKeys();
  IQVDBCtrl& db = cmd.Db();
  CQVDBService& service = *System().DBService();
  const unsigned online = static_cast<unsigned>(OnlineId());
  std::vector<tagTableStru> server(kQVDBMaxColumns);
  unsigned long serverCount = 0;
  unsigned long result = db.GetTableStru(cmd.Table(), client.stampColumn, serverCount, server.data());
  if (result == QV_ERR_TABLENOTEXIST) {
    if (db.CreateTable(cmd.Table(), client.columnCount, client.columns, client.indexCount, client.indexes,
                       &service.Log(), UserName(), online, cmd.KeepsNotNull()) != 1)
      return answer(QV_ERR_CREATETABLE);
    serverCount = 0;
    result = db.GetTableStru(cmd.Table(), client.stampColumn, serverCount, server.data());
  }
  if (result != QV_SUCCESS && result != QV_ERR_TABLENOTEXIST && result != QV_ERR_QORMASK)
    return answer(static_cast<uint32_t>(result));
  serverCount = std::min<unsigned long>(serverCount, kQVDBMaxColumns);
  uint32_t stampType = static_cast<uint32_t>(client.stampType);
  for (unsigned long i = 0; i < serverCount; ++i)
    if (strncasecmp(server[i].name, client.stampColumn, 64) == 0) stampType = server[i].type;
  reply.stampType = stampType;
  const std::string condition = db.GetCondition();
  const long deleted = db.DeleteByStamp(cmd.Table(), client.stampColumn, stampType, client.minStamp, client.maxStamp,
                                        1, condition.c_str());
  if (deleted < 0) return failed(db.GetError());
  reply.deleted = static_cast<uint32_t>(deleted);
  // The count (a scan of the table) only where an alteration is needed.
  if (db.ModifyNeed(serverCount, server.data(), client.columnCount, client.columns) &&
      db.GetCount(cmd.Table()) > kAlterInPlaceRows) {
    CTableWorker* worker = System().TableWorker();
    const std::string earlier = worker ? worker->TakeAlterFailure(&a->dbinfo, cmd.Table()) : std::string();
    if (!earlier.empty()) {
      cmd.Report(request->table, tagDBProgress{}, 0, 0, 1, 0, 0);
      return failed(earlier.c_str());
    }
    if (worker) worker->QueueAlteration(&a->dbinfo, cmd.Table(), static_cast<uint32_t>(serverCount), server.data(),
                                        client.columnCount, client.columns);
    cmd.Report(request->table, tagDBProgress{}, 0, 0, 1, 0, 0);
    return answer(QV_ERR_BUSY);
  }
  db.ModifyTable(cmd.Table(), serverCount, server.data(), client.columnCount, client.columns, &service.Log(),
                 UserName(), online);
  std::string alterFailure = db.GetAlterFailure();
  if (alterFailure.empty() &&
      db.ModifyIndex(cmd.Table(), client.indexCount, client.indexes, &service.Log(), UserName(), online) != 0)
    alterFailure = db.GetAlterFailure();
  if (!alterFailure.empty()) {
    cmd.Report(request->table, tagDBProgress{}, 0, 0, 1, 0, 0);
    return failed(alterFailure.c_str());
  }
  unsigned long rows = 0;
  int64_t to = client.maxStamp;
  result = db.GetRecordInfo(cmd.Table(), client.stampColumn, stampType, rows, client.minStamp, to, reply.sum,
                            reply.squares, "");
  reply.rows = static_cast<uint32_t>(rows);
  reply.to = to;
  cmd.Report(request->table, tagDBProgress{}, 0, 0, 1, 0, 0);
  return answer(static_cast<uint32_t>(result));
}

bool CCmdSession::OnDbsErrorReport(qvm::BodyReader& in) {
  auto report = std::make_unique<tagDBErrorReport>();
  std::memset(report.get(), 0, sizeof *report);
  in.Read(report.get());
  qvm::TerminateField(report->table);
  qvm::TerminateField(report->text);
  if (!qvd::SafeTableFileName(report->table, sizeof report->table)) return ReplyCode(QV_ERR_DENIED);
  // Reports about the account's own tables only: each one is a file here.
  TableCommand cmd(*this);
  const uint32_t resolved = cmd.Resolve(report->table);
  if (resolved != QV_SUCCESS) return ReplyCode(resolved);
  if (CQVDBService* service = System().DBService()) {
    char r[32], s[32], d[32], e[32];
    QVPFormatLargeData(r, sizeof r, report->r);
    QVPFormatSizeInfo(s, sizeof s, report->s);
    QVPFormatLargeData(d, sizeof d, report->d);
    QVPFormatLargeData(e, sizeof e, report->e);
    std::snprintf(text_, kTextSize, "[%s] R[%s] S[%s] D[%s] E[%s]", report->table, r, s, d, e);
    const int flag = report->s + report->d + report->e > 0 ? 1 : 0;
    service->Log().Write(0, QV_LOG_TABLE, static_cast<unsigned>(OnlineId()), userName_, text_, flag);
  }
  const std::string path = ClientFile("errorupload", CardText(), AccountId(), cmd.Shown(), "error");
  const size_t length = ::strnlen(report->text, sizeof report->text);
  if (length > 0)
    qvplat::ReplaceFileContentUnsynced(path.c_str(), report->text, length, 0600);
  else
    qvplat::RemoveFile(path.c_str());
  return ReplyCode(QV_SUCCESS);
}
