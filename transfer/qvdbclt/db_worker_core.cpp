/*
 * Holds the shared state of one account's transfer and the steps its threads use: logon and
 * commands on the single peer connection, the table list, claiming and finishing tables, and
 * logging. Table threads call NextTable to claim a table, send commands through Command under
 * commandLock, and call EndTable to record the result; Fail keeps the slot's first error on the
 * way. Traffic and logon counts gather in pending under tableLock and reach the day record only
 * through HandOverDays. Failure and refused-row texts are kept per table name, so they outlast a
 * reload of the table list.
 */
#include "db_worker_core.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvrecords/daemon_records.h"
#include "qvrecords/db_command_records.h"
#include "platform/clock.h"
#include "qvdbclt/peer_replies.h"
#include "qvfile/file64.h"
#include "qvfile/safe_name.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvinfoctrl/table_info.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "qvplus/online.h"
#include "qvplus/system.h"
#include "qvrecords/daemon_records.h"
#include "qvtimer/clock.h"

namespace {
constexpr unsigned long kLogonCommand = 2041;
constexpr unsigned long kTableListCommand = 3522;
constexpr unsigned long kTableEndCommand = 3553;
}  // namespace

DBWorkerCore::DBWorkerCore(const DBWorkerContext& ctx)
    : account(*ctx.account), storedAccount(ctx.account), days(ctx.days), log(ctx.log), online(ctx.online),
      tableStats(ctx.tables), foundPeer(ctx.foundPeer), tableArray(QVDB_TABLES), client(&account.srvconn) {
  qvm::SetField(name, account.srvconn.name);
  QVPGetNetcard(cards);
  soap = (account.srvconn.flags & QV_CONN_SOAP) != 0;
  RefreshSpeed();
}

void DBWorkerCore::RefreshSpeed() {
  unsigned long down = 0, up = 0;
  // QVICHKSpeed gives the current down and up limits from the speed schedule; busy tables take the
  // one for this account's direction.
  QVICHKSpeed(account.netspeed, QVDB_SPEEDS, &down, &up);
  downLimit = down;
  upLimit = up;
  std::lock_guard<std::mutex> hold(tableLock);
  for (int i = 0; i < tableCount; ++i)
    if (tableArray[i].busy) tableArray[i].speed = static_cast<uint32_t>(DirectionLimit());
}

void DBWorkerCore::HandOverDays() {
  std::lock_guard<std::mutex> hold(tableLock);
  if (detached) return;
  // Each pending logon becomes one logon report and the other counters are added once, then
  // pending is cleared so nothing counts twice. Returns at once after the worker detached.
  for (; pending.logons; --pending.logons) QVPRptTranslogin(days);
  if (pending.onlineSeconds) QVPRptTransonline(days, pending.onlineSeconds);
  if (pending.rows) QVPSetTransInfoDownload(days, pending.bytes, pending.rows, 0);
  if (pending.extra) QVPSetTransInfoUpload(days, 0, pending.extra, 0);
  if (pending.lastAccess) storedAccount->lastaccess = pending.lastAccess;
  pending = PendingDays{};
}

// ---- logs

void DBWorkerCore::Info(unsigned type, unsigned event, unsigned value, int force, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log->Write(type, event, value, name, text, force);
  // Logout events skip the remark, so the online record keeps its last text.
  if (event != QV_LOG_LOGOUT) online->SetRemark(onlineId.load(), text);
}

void DBWorkerCore::Error(unsigned event, unsigned value, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log->Write(QV_LOG_ERROR, event, value, name, text, 1);
  online->SetRemark(onlineId.load(), text);
}

unsigned long DBWorkerCore::Fail(int slot, unsigned long result, unsigned event, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Error(event, static_cast<unsigned>(slot), "%s", text);
  DBTableSlot& s = slots[slot];
  // Only the first failure text is kept, and the table result is set only while still 0, so the
  // first error wins.
  if (s.failure.empty()) s.failure = text;
  Update(slot, [&](tagTableInfo& t) {
    if (t.result == 0) t.result = static_cast<uint32_t>(result);
  });
  return result;
}

void DBWorkerCore::AppendFailuresLocked(std::vector<char>* out) const {
  std::vector<tagTableFailure> rows;
  for (int i = 0; i < tableCount; ++i) {
    const tagTableInfo& t = tableArray[i];
    // Failed tables (state 5) use the failure text and idle tables with refused rows use the
    // warning text; tables with no stored text are left out.
    const bool failed = t.state == 5, warned = t.state == 0 && t.result == kDBRefusedResult;
    if (!failed && !warned) continue;
    const auto& texts = failed ? failures : warnings;
    auto at = texts.find(qvm::GetField(t.name));
    if (at == texts.end()) continue;
    tagTableFailure f{};
    f.index = static_cast<uint32_t>(i);
    qvm::SetField(f.text, at->second);
    rows.push_back(f);
  }
  const uint32_t n = static_cast<uint32_t>(rows.size());
  const size_t at = out->size();
  // Appends a 4-byte count and that many tagTableFailure rows after whatever out already holds.
  out->resize(at + 4 + n * sizeof(tagTableFailure));
  std::memcpy(out->data() + at, &n, 4);
  if (n) std::memcpy(out->data() + at + 4, rows.data(), n * sizeof(tagTableFailure));
}

std::string DBWorkerCore::FailedRunText() {
  std::lock_guard<std::mutex> hold(tableLock);
  int count = 0;
  std::string first;
  for (int i = 0; i < tableCount; ++i) {
    const tagTableInfo& t = tableArray[i];
    if (t.state != 5) continue;
    if (count++ == 0) {
      const std::string name = qvm::GetField(t.name);
      auto at = failures.find(name);
      first = at != failures.end() ? at->second : GetErrorMsg(static_cast<int>(t.result));
      // Prefixes "[name]:" unless the text already starts with "[name]". Example: table t failing
      // with "timeout" gives "[t]:timeout"; with three failed tables it becomes "3 tables failed;
      // [t]:timeout".
      if (first.compare(0, name.size() + 2, "[" + name + "]") != 0) first = "[" + name + "]:" + first;
    }
  }
  if (count > 1) first = std::to_string(count) + " tables failed; " + first;
  return first;
}

std::string DBWorkerCore::WarnedRunText() {
  std::lock_guard<std::mutex> hold(tableLock);
  int count = 0;
  std::string first;
  for (int i = 0; i < tableCount; ++i) {
    const tagTableInfo& t = tableArray[i];
    if (t.state != 0 || t.result != kDBRefusedResult) continue;
    auto at = warnings.find(qvm::GetField(t.name));
    if (at == warnings.end()) continue;
    if (count++ == 0) first = at->second;
  }
  if (count > 1) first = std::to_string(count) + " tables with refused rows; " + first;
  return first;
}

void DBWorkerCore::Status(unsigned long status, const char* text) { online->SetStatus(onlineId.load(), status, text); }

// ---- the peer

bool DBWorkerCore::Connect(char* errText) {
  errText[0] = 0;
  if (client.NETConnect(MAIN_PATH, errText)) return true;
  if (!errText[0]) {
    char where[320];
    // Without an error text from the client, the peer description stands in its place.
    std::snprintf(errText, 512, "%s", INETClient::GetSrvString(&account.srvconn, where, 9981));
  }
  return false;
}

unsigned long DBWorkerCore::Logon() {
  tagLogonBlock block{};
  qvm::SetField(block.user, account.srvconn.user);
  qvm::SetField(block.password, account.srvconn.password);
  std::memcpy(block.cards, cards, sizeof block.cards);
  block.type = account.direction;
  block.kind = QVD_CLIENT_DB;
  block.buildDate = QVD_CLIENT_BUILD;
  // Older daemons read zeros there and ignore it.
  block.zero[0] = QVD_LOGON_TEXT_FORMS | QVD_LOGON_ROW_REFUSALS;
  QVISetInfo(&block, sizeof block);
  unsigned long n = client.NETCommand(kLogonCommand, &block, sizeof block, sizeof(tagDBLogonReply));
  // Clears the block, password included, as soon as it is sent.
  std::memset(&block, 0, sizeof block);
  if (!n) return QV_ERR_NETWORK;
  tagDBLogonReply reply;
  std::memcpy(&reply, client.GetRecv(), sizeof reply);
  // A nonzero peer result is returned as the logon error; only success stores the session key,
  // protocol and peer kind.
  if (reply.result != 0) return reply.result;
  sessionKey = reply.accountId;
  protocol = reply.protocol;
  peerKind = reply.dbKind;
  if (foundPeer) {
    unsigned long versions[4];
    for (int i = 0; i < 4; ++i) versions[i] = reply.versions[i];
    foundPeer(account.direction, versions, &account.srvconn);
  }
  return 0;
}

unsigned long DBWorkerCore::Command(unsigned long command, const void* request, unsigned long length,
                                    unsigned long least, int slot, int retries) {
  unsigned long n = client.NETCommand(command, request, length, least);
  // With no reply, retries up to retries times: shut the link, wait up to 5 s, reconnect, log on
  // again and resend. A logon refused for a reason other than the network ends the retries, as
  // does a stop. Example: retries 12 allows up to 12 reconnects, about a minute of waiting.
  for (int attempt = 0; !n && attempt < retries && Running();) {
    client.NETShutdown();
    for (int tick = 0; tick < 50 && Running(); ++tick) qvplat::SleepMs(100);
    if (!Running()) break;
    char err[512];
    if (Connect(err) && Running()) {
      unsigned long r = Logon();
      if (r == 0) {
        n = client.NETCommand(command, request, length, least);
        if (n) break;
      } else if (r != QV_ERR_NETWORK) {
        break;
      }
    }
    ++attempt;
  }
  // A nonzero slot also reports the table's progress to the statistics, whether or not the command
  // got a reply.
  if (slot) Report(slot, 0);
  return n;
}

void DBWorkerCore::Report(int slot, int finished) {
  std::lock_guard<std::mutex> hold(tableLock);
  if (slots[slot].info) tableStats->ReportInfo(account.id, slots[slot].info, &slots[slot].start, finished);
}

void DBWorkerCore::FetchTableList(uint8_t state) {
  tagDBTableListRequest request{};
  request.accountId = sessionKey;
  std::vector<std::string> names;
  uint8_t flag = 0;
  {
    // Callers must not hold commandLock, since the list request takes it here.
    std::lock_guard<std::mutex> hold(commandLock);
    unsigned long n = Command(kTableListCommand, &request, sizeof request, 131073, 0, 12);
    if (!n) return;
    if (!QVDBParseTableNames(Reply(), n, &flag, &names)) return;
  }
  std::vector<std::string> wanted;
  std::vector<std::string> own;
  for (const auto& entry : account.tablelist) {
    if (!entry[0]) break;
    own.emplace_back(entry, ::strnlen(entry, 63));
  }
  auto sameName = [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; };
  // Uploads with the peer flag set use the account's own list, downloads with alltables use the
  // peer's list, and otherwise only peer names matching an own name, ignoring case, are kept in
  // the peer's order.
  if (account.direction == 1 && flag) {
    wanted = own;
  } else if (account.direction == 0 && account.alltables) {
    wanted = names;
  } else {
    for (const auto& n : names)
      for (const auto& o : own)
        if (sameName(n, o)) {
          wanted.push_back(n);
          break;
        }
  }
  std::vector<std::string> kept;
  for (const auto& n : wanted) {
    bool repeat = false;
    // Names that differ only in case are kept once.
    for (const auto& k : kept) repeat = repeat || sameName(n, k);
    if (repeat) continue;
    // The name becomes a local table name and part of file names.
    if (!QVFIsSafeName(n.c_str(), 64)) {
      Error(QV_LOG_SERVICE, 0, "[%s]:skipped, not a usable table name", n.c_str());
      continue;
    }
    kept.push_back(n);
  }
  std::vector<uint32_t> last(kept.size());
  // Last access times are read before tableLock is taken.
  for (size_t i = 0; i < kept.size(); ++i) last[i] = tableStats->GetLastAccess(account.id, kept[i].c_str());
  std::lock_guard<std::mutex> hold(tableLock);
  // Tables a detached thread still works on keep their place (the array is never reallocated).
  for (int i = 0; i < tableCount; ++i)
    if (!tableArray[i].busy) std::memset(&tableArray[i], 0, sizeof tableArray[i]);
  tableCount = 0;
  std::vector<tagTableInfo> fresh;
  for (size_t i = 0; i < kept.size(); ++i) {
    tagTableInfo t{};
    qvm::SetField(t.name, kept[i]);
    t.state = state;
    t.peerRows = -1;
    t.localRows = -1;
    t.lastAccess = last[i];
    fresh.push_back(t);
  }
  for (auto& t : fresh) {
    // A table still busy in a detached slot stays where its slot points.
    bool busyElsewhere = false;
    for (int i = 0; i < QVDB_TABLES && !busyElsewhere; ++i)
      busyElsewhere = tableArray[i].busy && ::strcasecmp(tableArray[i].name, t.name) == 0;
    if (busyElsewhere) continue;
    while (tableCount < QVDB_TABLES && tableArray[tableCount].busy) ++tableCount;
    if (tableCount >= QVDB_TABLES) break;
    tableArray[tableCount++] = t;
  }
}

// ---- tables of the run

bool DBWorkerCore::NextTable(int slot) {
  tagTableInfo* chosen = nullptr;
  {
    std::lock_guard<std::mutex> hold(tableLock);
    auto pick = [&](auto&& test) {
      for (int i = 0; i < tableCount && !chosen; ++i)
        if (!tableArray[i].busy && test(tableArray[i])) chosen = &tableArray[i];
    };
    // Order of choice: a table asked for by the console (stop 2), then waiting tables never tried,
    // then other waiting ones, then failed tables with 0, 1, then 2 retries; failed tables with
    // more retries are not taken.
    pick([](const tagTableInfo& t) { return t.stop == 2; });
    if (!chosen) pick([](const tagTableInfo& t) { return t.state == 1 && t.retries == 0; });
    if (!chosen) pick([](const tagTableInfo& t) { return t.state == 1; });
    for (uint8_t r = 0; r <= 2 && !chosen; ++r) pick([r](const tagTableInfo& t) { return t.state == 5 && t.retries == r; });
    if (!chosen) return false;
    chosen->stop = 0;
    chosen->busy = 1;
    chosen->state = 2;
    chosen->lastAccess = TMTick.load();
    chosen->speed = static_cast<uint32_t>(DirectionLimit());
    // Claiming resets the counters and result, and s.start keeps a copy of the table as claimed
    // for the statistics reports.
    chosen->deleted = chosen->updated = chosen->inserted = chosen->bytes = 0;
    chosen->progress = 0;
    chosen->result = 0;
    DBTableSlot& s = slots[slot];
    s.info = chosen;
    s.start = *chosen;
    qvm::SetField(s.table, chosen->name);
  }
  DBTableSlot& s = slots[slot];
  s.stampColumn[0] = s.forcedIndex[0] = 0;
  s.keyColumns[0] = 0;
  s.peerStampType = s.localStampType = 0;
  s.immediateDelete = 0;
  return true;
}

void DBWorkerCore::EndTable(int slot, bool reachedPeer, const char* errorFile) {
  DBTableSlot& s = slots[slot];
  if (!s.info) return;
  if (reachedPeer) {
    // Only a table that reached the peer sends the end report, with its counts and up to 1000
    // bytes of the error file.
    tagTableInfo t = Snapshot(slot);
    tagDBErrorReport request{};
    qvm::SetField(request.table, t.name);
    request.r = t.inserted;
    request.s = t.bytes;
    request.d = t.deleted;
    request.e = t.updated;  // rows that could not be stored
    if (errorFile && errorFile[0]) {
      QVFFile64 file;
      unsigned long done = 0;
      if (file.Open(errorFile, "rb")) file.Read(request.text, 1000, &done);
    }
    std::lock_guard<std::mutex> hold(commandLock);
    Command(kTableEndCommand, &request, sizeof request, 0, 0, 12);
  }
  std::lock_guard<std::mutex> hold(tableLock);
  tagTableInfo& t = *s.info;
  const std::string tableName = qvm::GetField(t.name);
  // A nonzero result fails the table and adds a retry, keeping the slot's first text or else the
  // message for the result code.
  if (t.result != 0) {
    t.state = 5;
    ++t.retries;
    failures[tableName] = s.failure.empty() ? GetErrorMsg(static_cast<int>(t.result)) : s.failure;
  } else if (t.state >= 2 && t.state <= 4) {
    // Stopped before its end: a console offers "stop" for these states, and
    // no thread works on the table any more.
    t.state = 0;
  }
  // Success clears any earlier failure text for this name.
  if (t.result == 0) failures.erase(tableName);
  // Rows the peer refused leave the table idle, with their words where a
  // failure's would be, instead of failed: taking it again would not store them.
  if (t.result == 0 && t.state == 0 && !s.warning.empty()) {
    t.result = kDBRefusedResult;
    warnings[tableName] = s.warning;
  } else {
    warnings.erase(tableName);
  }
  s.failure.clear();
  s.warning.clear();
  t.busy = 0;
  t.stop = 0;
  s.info = nullptr;
}

void DBWorkerCore::CountBatch(uint64_t bytes, uint64_t rows, uint64_t extra) {
  // Batches with no rows count nothing, not even their bytes.
  if (rows == 0) return;
  {
    std::lock_guard<std::mutex> hold(tableLock);
    pending.bytes += bytes;
    pending.rows += rows;
    pending.extra += extra;
  }
  // Upload accounts count rows and bytes as sent, others as received.
  if (account.direction == 1) {
    online->AddTransCount(onlineId.load(), static_cast<unsigned long>(rows), 0);
    online->AddTransInfo(onlineId.load(), bytes, 0);
  } else {
    online->AddTransCount(onlineId.load(), 0, static_cast<unsigned long>(rows));
    online->AddTransInfo(onlineId.load(), 0, bytes);
  }
}

bool DBWorkerCore::Halted(int slot) {
  if (!Running()) return true;
  std::lock_guard<std::mutex> hold(tableLock);
  // A table is halted when the worker stops or the console set stop 1 on it.
  return slots[slot].info && slots[slot].info->stop == 1;
}
