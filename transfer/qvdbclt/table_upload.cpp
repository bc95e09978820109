// An upload table thread: keeps the peer's tables equal to local tables, one
// table at a time: the peer adapts its table to the local structure, then
// stamp chunks are compared, rows the local table no longer has are deleted
// on the peer and local rows it lacks are sent as record-set streams.
//
// A peer that takes the flags of the insert is changed grow-first: stamps it
// lacks or holds fewer rows of are sent at once (over its key, or replacing
// the stamp's rows in one transaction), stamps it holds more rows of are
// asked again after the pass and replaced only if they still differ, and
// stamps only it holds are deleted last. A reader of its table then never
// counts fewer rows than the local table holds, and a row that moved to
// another stamp is sent once. Older peers get a delete before each insert.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "qvrecords/daemon_records.h"
#include "qvrecords/db_command_records.h"
#include "db_worker_core.h"
#include "platform/clock.h"
#include "qvdbclt/fetch_sizing.h"
#include "qvdbclt/local_reads.h"
#include "qvdbclt/peer_replies.h"
#include "qvdbclt/row_refusals.h"
#include "qvdbclt/stamp_ranges.h"
#include "qvdbclt/upload_order.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/alloc.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/result_codes.h"
#include "qvplus/text.h"

namespace {

constexpr unsigned long kTableCheckCommand = 3552;
constexpr unsigned long kRecordInfoCommand = 3525;
constexpr unsigned long kStampListCommand = 3526;
constexpr unsigned long kPeerDeleteCommand = 3543;
constexpr unsigned long kUploadCommand = 3542;

using Print = DBRangePrint;

class TableUpload {
 public:
  TableUpload(DBWorkerCore& core, int slot) : c_(core), i_(slot), s_(core.slots[slot]) {}

  void Loop() {
    while (c_.Running()) {
      s_.netFailures = 0;
      if (s_.info) FinishTable();
      reached_ = false;
      if (!c_.NextTable(i_)) {
        qvplat::SleepMs(100);
        continue;
      }
      unsigned long result;
      try {
        result = Table();
      } catch (const std::bad_alloc&) {
        result = QV_ERR_MALLOC;
      } catch (...) {
        result = QV_ERR_UNKNOW;
      }
      if (result != 0) c_.Update(i_, [&](tagTableInfo& t) { t.result = static_cast<uint32_t>(result); });
      if (compared_) RecountPeer();
      NoteRefusals();
    }
    if (s_.info) FinishTable();
  }

 private:
  // Rows of this pass that the peer refused as lying outside the account's
  // rows: the log names them, and the table ends with their words.
  void NoteRefusals() {
    if (!refusedNow_.Count() && !refusedKnown_.Count()) return;
    if (refusedNow_.Count())
      c_.Info(1, QV_LOG_UPLOAD, i_, 1, "%s", QVDBRefusedLine(s_.table, refusedNow_).c_str());
    if (refusedKnown_.Count())
      c_.Info(1, QV_LOG_UPLOAD, i_, 1, "%s", QVDBKnownRefusedLine(s_.table, refusedKnown_).c_str());
    s_.warning = QVDBRefusalWarning(s_.table, refusedNow_, refusedKnown_);
    refusedNow_.Clear();
    refusedKnown_.Clear();
  }

  void FinishTable() {
    tagTableInfo t = c_.Snapshot(i_);
    c_.Report(i_, 0);
    if (t.bytes) {
      char rows[64], bytes[64];
      c_.Info(0, QV_LOG_TABLE, i_, 1, "[%s]:UPLOAD[%s] BYTE[%s]", t.name, QVPFormatLargeData(rows, sizeof rows, t.inserted),
              QVPFormatSizeInfo(bytes, sizeof bytes, t.bytes));
    }
    c_.EndTable(i_, reached_, nullptr);
  }

  // The peer's figure is the count it gives after the pass: rows stored over
  // its key and stamps replaced whole make a sum of the moves drift from it.
  // One attempt: a lost peer leaves the figure as the moves made it.
  void RecountPeer() {
    compared_ = false;
    if (!c_.Running()) return;
    Print all;
    if (PeerPrint(INT64_MIN, INT64_MAX, &all, 0) != 0) return;
    peerRows_ = static_cast<int64_t>(all.rows);
    c_.Update(i_, [&](tagTableInfo& t) { t.peerRows = peerRows_; });
  }

  void SetState(uint8_t state, uint16_t progress) {
    c_.Update(i_, [&](tagTableInfo& t) {
      t.state = state;
      t.progress = progress;
    });
  }
  void Progress(uint64_t base) {
    if (localRows_ <= 0) return;
    uint64_t p = std::min<uint64_t>(base * 10000 / static_cast<uint64_t>(localRows_), 10000);
    c_.Update(i_, [&](tagTableInfo& t) { t.progress = static_cast<uint16_t>(p); });
  }

  unsigned long Table() {
    char text[512];
    c_.Info(0, QV_LOG_LOGON, i_, 0, "%s", QVIDBScript(text, sizeof text, &c_.account.dbinfo));
    if (!dbOpen_) {
      if (!db_.ConnToServer(0, &c_.account.dbinfo, 36000)) {
        c_.Error(QV_LOG_LOGON, i_, "%s", db_.GetError());
        return QV_ERR_DBCONN;
      }
      dbOpen_ = true;
    }
    const char* table = s_.table;
    const char* stamp = c_.account.dbinfo.stampColumn;
    refusing_ = false;
    refused_ = 0;
    refusedText_.clear();
    refusedNow_.Clear();
    refusedKnown_.Clear();
    c_.refusedRows.BeginPass(table);
    keyFields_.clear();
    auto check = std::make_unique<tagDBModifyTableRequest>();
    std::memset(check.get(), 0, sizeof *check);
    qvm::SetField(check->table, table);
    unsigned long r = db_.CHKTable(table, stamp, &check->check);
    if (r == QV_ERR_QORMASK) {
      db_.CreateMask(table, stamp, c_.log, c_.name, i_);
      r = db_.CHKTable(table, stamp, &check->check);
    }
    if (r != 0) return r;
    const uint32_t columnCount = std::min<uint32_t>(check->check.columnCount, kQVDBMaxColumns);
    QVDBMarkTextAsRead(c_.account.dbinfo, columnCount, check->check.columns);
    // Its text is read in a character set that holds it, and the peer writes
    // it so, only where the peer reads the mark; an older peer gets the GBK
    // bytes of the account's own connection and column records without it.
    const bool textForms = c_.protocol.load() >= QVD_PROTOCOL_TEXT_FORMS;
    if (!textForms) QVDBClearTextMarks(columnCount, check->check.columns);
    const tagTableCheck& mine = check->check;
    if (!db_.UseCharsetOf(columnCount, mine.columns))
      return c_.Fail(i_, QV_ERR_DBREAD, QV_LOG_UPLOAD, "[%s]:Charset(l):%s", s_.table, db_.GetError());
    utf8Text_ = db_.Connection()->GetCharset() == QVDB_CHARSET_UTF8MB4;
    row_ = QVDBEstimateRow(mine.columns, std::min<uint32_t>(mine.columnCount, kQVDBMaxColumns));
    keyed_ = false;
    for (uint32_t k = 0; k < std::min<uint32_t>(mine.columnCount, kQVDBMaxColumns); ++k) {
      if (!(mine.columns[k].flags & QVDB_COL_PRIMARY)) continue;
      keyed_ = true;
      keyFields_.push_back(qvm::GetField(mine.columns[k].name));
    }
    // A table without a key names its rows by their stamps.
    if (keyFields_.empty()) keyFields_.push_back(qvm::GetField(mine.stampColumn));
    growFirst_ = c_.protocol.load() >= QVD_PROTOCOL_INSERT_FLAGS;
    later_ = DBUploadOrder();
    localRows_ = mine.rowCount;
    const Print local{mine.rowCount, mine.maxStamp, mine.stampSum, mine.stampSquareSum};
    int64_t cur = mine.minStamp;
    tagDBModifyTableReply reply{};
    std::string peerText;
    {
      std::lock_guard<std::mutex> hold(c_.commandLock);
      unsigned long n = c_.Command(kTableCheckCommand, check.get(), sizeof *check, sizeof reply, i_, 12);
      if (!n) {
        c_.Error(QV_LOG_UPLOAD, i_, "[%s]:TableCheck(r):%s", table, GetErrorMsg(QV_ERR_NETWORK));
        return QV_ERR_NETWORK;
      }
      std::memcpy(&reply, c_.Reply(), sizeof reply);
      peerText = QVDBPeerFailureText(c_.Reply(), n, sizeof reply);
    }
    if (reply.result != 0 && !peerText.empty())
      return c_.Fail(i_, reply.result, QV_LOG_UPLOAD, "[%s]:TableCheck(r):%s", table, peerText.c_str());
    if (reply.result != 0) return reply.result;
    peerRows_ = reply.rows;
    qvm::SetField(s_.stampColumn, mine.stampColumn);
    qvm::SetField(s_.forcedIndex, mine.forcedIndex);
    s_.peerStampType = reply.stampType;
    s_.localStampType = static_cast<uint32_t>(mine.stampType);
    c_.Update(i_, [&](tagTableInfo& t) {
      t.deleted += reply.deleted;
      t.peerRows = peerRows_;
      t.localRows = localRows_;
    });
    c_.Report(i_, 1);
    reached_ = true;
    const Print peer{reply.rows, reply.to, reply.sum, reply.squares};
    if (local == peer) {
      c_.refusedRows.EndPass(table);  // the peer holds every row: none is refused
      SetState(0, 10000);
      return 0;
    }
    compared_ = true;
    if (c_.Halted(i_)) return 0;
    uint64_t done = 0;
    if (peer.max != 0 && peer.max < local.max) {
      Print prefix;
      prefix.max = peer.max;
      if (db_.GetRecordInfo(table, s_.stampColumn, s_.localStampType, prefix.rows, mine.minStamp, prefix.max,
                            prefix.sum, prefix.squares, "") != 0) {
        c_.Error(QV_LOG_UPLOAD, i_, "[%s]:RecordInfo(l):%s", table, db_.GetError());
        return QV_ERR_DBREAD;
      }
      if (prefix == peer) {
        cur = peer.max + 1;
        done = peer.rows;
      }
    }
    if (c_.Halted(i_)) return 0;
    DBSizeRules rules;
    rules.download = false;
    rules.batch = c_.account.batch;
    rules.soap = c_.soap;
    rules.peerKind = c_.peerKind.load();
    rules.sqlServerPair = c_.account.dbinfo.kind == QV_DBMS_MSSQL && rules.peerKind == 0;
    sizer_ = std::make_unique<DBRangeSizer>(rules, row_);
    unsigned long bigStep = 100000, smallStep = 10000;
    if (localRows_ < 10000) {
      bigStep = smallStep = 1000;
    } else if (localRows_ < 200000) {
      bigStep = 10000;
      smallStep = 1000;
    }
    SetState(4, 0);
    int countdown = 0;
    int64_t savedBound = 0;
    std::vector<DBQueuedRange> peerDeletes;
    unsigned long result = 0;
    if (reads_) reads_->Drop();
    nextPrint_.reset();
    aheadFailed_ = false;
    while (cur <= peer.max && c_.Running()) {
      if (c_.Halted(i_)) return 0;
      const bool split = countdown > 0;
      Print chunk;
      result = LocalPrint(cur, split ? smallStep : bigStep, split ? savedBound : peer.max, &chunk);
      if (result != 0) break;
      if (countdown) {
        --countdown;
      } else if (chunk.rows == 0) {
        peerDeletes.push_back({cur, peer.max, 0, false});
        break;
      }
      if (chunk.rows == 0) {
        cur = savedBound + 1;
        countdown = 0;
        continue;
      }
      // Inside a split the chunk most likely differs and the next chunk's start
      // is known: both local reads run on the second connection while the peer
      // answers and this chunk's rows move.
      DBLocalReads::Ticket stamps;
      if (split && !aheadFailed_) {
        stamps = Reads().QueueStamps(Ask(cur, chunk.max, 0));
        if (chunk.max < peer.max)
          nextPrint_ = Reads().QueuePrint(
              Ask(chunk.max + 1, countdown ? savedBound : peer.max, countdown ? smallStep : bigStep));
      }
      Print peerChunk;
      result = PeerPrint(cur, chunk.max, &peerChunk);
      if (result != 0) break;
      if (!(peerChunk == chunk)) {
        if (!countdown && smallStep != bigStep && peerChunk.rows && chunk.rows > smallStep) {
          savedBound = chunk.max;
          countdown = 10;
          continue;
        }
        std::vector<DBStampCount> peerList, localList;
        if (peerChunk.rows) {
          result = PeerStamps(cur, chunk.max, &peerList);
          if (result != 0) break;
        }
        result = LocalStamps(stamps, cur, chunk.max, &localList);
        if (result != 0) break;
        DBRangeLists lists;
        QVDBMergeStampLists(localList, peerList, sizer_->CopySize(), &lists);
        if (growFirst_) {
          DBUploadOrder order;
          QVDBOrderUpload(lists, peerList, keyed_, &order);
          later_.settle.insert(later_.settle.end(), order.settle.begin(), order.settle.end());
          later_.remove.insert(later_.remove.end(), order.remove.begin(), order.remove.end());
          result = Upload(order.grow, &done, GrowFlags());
          if (result != 0) break;
        } else {
          // Stamps held on both sides with other rows are cleared on the peer first.
          for (const DBQueuedRange& c : lists.copy)
            if (c.replace) lists.remove.push_back({c.from, c.to, 0, false});
          result = DeleteOnPeer(lists.remove);
          if (result != 0) break;
          result = Upload(lists.copy, &done, 0);
          if (result != 0) break;
        }
      } else {
        if (stamps) reads_->Forget(stamps);  // the next chunk's read need not wait for it
        done += chunk.rows;
      }
      Progress(done);
      cur = chunk.max + 1;
    }
    if (result != 0) return result;
    if (growFirst_) {
      later_.remove.insert(later_.remove.end(), peerDeletes.begin(), peerDeletes.end());
    } else {
      result = DeleteOnPeer(peerDeletes);
      if (result != 0) return result;
    }
    if (cur <= local.max) {
      long count = 0;
      int64_t* stamps = nullptr;
      if (db_.GetTMStamp(table, s_.stampColumn, s_.localStampType, cur, local.max, count, stamps) != 0) {
        c_.Error(QV_LOG_UPLOAD, i_, "[%s]:StampInfo(l):%s", table, db_.GetError());
        return QV_ERR_DBREAD;
      }
      // The estimate counts every large value at its worst: until a record
      // set has measured the rows, one range goes, and the rest is cut again.
      long at = 0;
      while (result == 0 && at < count && !c_.Halted(i_)) {
        std::vector<DBQueuedRange> rest;
        QVDBQueueStamps(stamps + at, count - at, sizer_->CopySize(), &rest);
        if (!sizer_->Measured()) rest.resize(1);
        for (const DBQueuedRange& r : rest) at += r.count;
        result = Upload(rest, &done, GrowFlags());
      }
      if (stamps) {
        char* block = reinterpret_cast<char*>(stamps);
        QVMFree(block);
      }
      if (result != 0) return result;
    }
    if (growFirst_) {
      result = Settle(&done);
      if (result != 0) return result;
      result = DeleteOnPeer(later_.remove);
      if (result != 0) return result;
    }
    if (c_.Halted(i_)) return 0;
    c_.refusedRows.EndPass(table);
    // Rows the peer did not take leave its table different: the table ends
    // failed, and is taken again, instead of showing done. Rows it refused as
    // lying outside the account's rows are not such: they end it idle.
    if (refusing_)
      return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_UPLOAD, "[%s]:Upload(r):%llu rows not stored: %s", table,
                     static_cast<unsigned long long>(refused_), refusedText_.c_str());
    SetState(0, 10000);
    return 0;
  }

  // Stamps the peer lacks or holds fewer rows of: over its key, so that a row
  // that moved here from another stamp is not refused as a duplicate, or, on
  // a table without one, replacing the stamp's rows (a range sent again after
  // a lost reply then holds its rows once).
  uint8_t GrowFlags() const {
    if (!growFirst_) return 0;
    return keyed_ ? QVD_INSERT_BY_KEY : QVD_INSERT_REPLACE;
  }

  // The stamps kept for after the pass: those that hold as many rows on both
  // sides now are done; the others are replaced in one step each.
  unsigned long Settle(uint64_t* done) {
    const uint8_t flags = QVD_INSERT_REPLACE | (keyed_ ? QVD_INSERT_BY_KEY : 0);
    for (const DBQueuedRange& r : later_.settle) {
      if (c_.Halted(i_)) return 0;
      Print mine;
      mine.max = r.to;
      if (db_.GetRecordInfo(s_.table, s_.stampColumn, s_.localStampType, mine.rows, r.from, mine.max, mine.sum,
                            mine.squares, "") != 0) {
        c_.Error(QV_LOG_UPLOAD, i_, "[%s]:RecordInfo(l):%s", s_.table, db_.GetError());
        return QV_ERR_DBREAD;
      }
      Print peer;
      if (unsigned long failed = PeerPrint(r.from, r.to, &peer)) return failed;
      if (peer.rows == mine.rows) {
        *done += mine.rows;
        Progress(*done);
        continue;
      }
      if (unsigned long failed = Upload({r}, done, flags)) return failed;
      peerRows_ -= peer.rows;
    }
    return 0;
  }

  DBLocalReads& Reads() {
    if (!reads_) reads_ = std::make_unique<DBLocalReads>(c_.account.dbinfo);
    return *reads_;
  }
  DBLocalAsk Ask(int64_t from, int64_t to, unsigned long rows) const {
    DBLocalAsk a;
    a.table = s_.table;
    a.stampColumn = s_.stampColumn;
    a.stampType = s_.localStampType;
    a.from = from;
    a.to = to;
    a.rows = rows;
    return a;
  }

  // The local fingerprint of the first rows rows of [from, bound]: the one read
  // ahead when it asked the same, else read here.
  unsigned long LocalPrint(int64_t from, unsigned long rows, int64_t bound, Print* out) {
    DBLocalReads::Ticket ahead = std::move(nextPrint_);
    nextPrint_.reset();
    std::string error;
    unsigned long r = 1;
    const bool taken = ahead && DBLocalReads::Asked(ahead) == Ask(from, bound, rows);
    if (taken) r = reads_->TakePrint(ahead, out, &error);
    if (ahead && !taken) reads_->Forget(ahead);
    aheadFailed_ = aheadFailed_ || (taken && r != 0);
    // A read ahead that failed (the second connection refused, say) is read here.
    if (r != 0) {
      out->rows = rows;
      out->max = bound;
      r = db_.GetRecordInfo(s_.table, s_.stampColumn, s_.localStampType, out->rows, from, out->max, out->sum,
                            out->squares, "");
      if (r != 0) error = db_.GetError();
    }
    if (r == 0) return 0;
    c_.Error(QV_LOG_UPLOAD, i_, "[%s]:RecordInfo(l):%s", s_.table, error.c_str());
    return QV_ERR_DBREAD;
  }

  // The local stamps of [from, to]: those read ahead, else read here.
  unsigned long LocalStamps(const DBLocalReads::Ticket& ahead, int64_t from, int64_t to,
                            std::vector<DBStampCount>* out) {
    std::string error;
    unsigned long r = 1;
    const bool taken = ahead && DBLocalReads::Asked(ahead) == Ask(from, to, 0);
    if (taken) r = reads_->TakeStamps(ahead, out, &error);
    if (ahead && !taken) reads_->Forget(ahead);
    aheadFailed_ = aheadFailed_ || (taken && r != 0);
    if (r != 0) {
      r = 0;
      out->clear();
      QVMData data;
      if (db_.GetTMStampInfo(s_.table, s_.stampColumn, s_.localStampType, from, to, &data, 0) != 0 ||
          !QVDBParseLocalStampList(data.Buffer(), data.Length(), out)) {
        r = QV_ERR_DBREAD;
        error = db_.GetError();
      }
    }
    if (r == 0) return 0;
    c_.Error(QV_LOG_UPLOAD, i_, "[%s]:StampInfo(l):%s", s_.table, error.c_str());
    return QV_ERR_DBREAD;
  }

  unsigned long PeerPrint(int64_t from, int64_t to, Print* out, int retries = 12) {
    tagDBRecordInfoRequest request{};
    qvm::SetField(request.table, s_.table);
    qvm::SetField(request.stampColumn, s_.stampColumn);
    request.stampType = s_.peerStampType;
    request.from = from;
    request.to = to;
    request.progress.done = static_cast<uint64_t>(peerRows_);
    request.progress.total = static_cast<uint64_t>(localRows_);
    std::lock_guard<std::mutex> hold(c_.commandLock);
    unsigned long n = c_.Command(kRecordInfoCommand, &request, sizeof request, sizeof(tagDBRecordInfoReply), i_, retries);
    if (!n) return QV_ERR_NETWORK;
    tagDBRecordInfoReply reply;
    std::memcpy(&reply, c_.Reply(), sizeof reply);
    if (reply.result != 0) return reply.result;
    out->rows = reply.rows;
    out->max = reply.to;
    out->sum = reply.sum;
    out->squares = reply.squares;
    return 0;
  }

  unsigned long PeerStamps(int64_t from, int64_t to, std::vector<DBStampCount>* out) {
    tagDBStampInfoRequest request{};
    qvm::SetField(request.table, s_.table);
    qvm::SetField(request.stampColumn, s_.stampColumn);
    request.stampType = s_.peerStampType;
    request.from = from;
    request.to = to;
    request.progress.done = static_cast<uint64_t>(peerRows_);
    request.progress.total = static_cast<uint64_t>(localRows_);
    std::lock_guard<std::mutex> hold(c_.commandLock);
    unsigned long n = c_.Command(kStampListCommand, &request, sizeof request, 20, i_, 12);
    if (!n) return QV_ERR_NETWORK;
    uint32_t result = 0;
    if (!QVDBParseStampList(c_.Reply(), n, &result, out)) return QV_ERR_DBREAD;
    return result;
  }

  unsigned long DeleteOnPeer(const std::vector<DBQueuedRange>& ranges) {
    for (const DBQueuedRange& r : ranges) {
      if (c_.Halted(i_)) return 0;
      char a[24], b[24];
      QVDBGetStampInfo(a, s_.peerStampType, r.from);
      QVDBGetStampInfo(b, s_.peerStampType, r.to);
      c_.Info(0, QV_LOG_UPLOAD, i_, 0, "[%s]:Delete(r):[%s,%s]", s_.table, a, b);
      tagDBDeleteRequest request{};
      qvm::SetField(request.table, s_.table);
      qvm::SetField(request.stampColumn, s_.stampColumn);
      request.stampType = s_.peerStampType;
      request.from = r.from;
      request.to = r.to;
      request.progress.done = static_cast<uint64_t>(peerRows_);
      request.progress.total = static_cast<uint64_t>(localRows_);
      tagDBRowsReply reply{};
      std::string peerText;
      {
        std::lock_guard<std::mutex> hold(c_.commandLock);
        unsigned long n = c_.Command(kPeerDeleteCommand, &request, sizeof request, sizeof reply, i_, 12);
        if (!n) {
          c_.Error(QV_LOG_UPLOAD, i_, "[%s]:Delete(r):%s", s_.table, GetErrorMsg(QV_ERR_NETWORK));
          return QV_ERR_NETWORK;
        }
        std::memcpy(&reply, c_.Reply(), sizeof reply);
        peerText = QVDBPeerFailureText(c_.Reply(), n, sizeof reply);
      }
      if (reply.result != 0)
        return c_.Fail(i_, reply.result, QV_LOG_UPLOAD, "[%s]:Delete(r):%s", s_.table,
                       peerText.empty() ? GetErrorMsg(static_cast<int>(reply.result)) : peerText.c_str());
      peerRows_ -= reply.rows;
      c_.Update(i_, [&](tagTableInfo& t) {
        t.deleted += reply.rows;
        t.peerRows = peerRows_;
      });
      c_.Info(0, QV_LOG_UPLOAD, i_, 0, "[%s]:Delete(r):[%s,%s]=>[%d]", s_.table, a, b, static_cast<int>(reply.rows));
    }
    return 0;
  }

  // Sends the local rows of each range as one 3542 of the given flags. A
  // replace whose stamp column the stream lacks, or of a range left without
  // rows, is a delete and an insert as for older peers.
  unsigned long Upload(const std::vector<DBQueuedRange>& ranges, uint64_t* base, uint8_t flags) {
    const char* table = s_.table;
    for (const DBQueuedRange& r : ranges) {
      if (c_.Halted(i_)) return 0;
      char a[24], b[24];
      QVDBGetStampInfo(a, s_.localStampType, r.from);
      QVDBGetStampInfo(b, s_.localStampType, r.to);
      c_.Info(0, QV_LOG_UPLOAD, i_, 0, "[%s]:[%s,%s]", table, a, b);
      IQVDBRecords records;
      unsigned long rr = db_.ReadRecordSet(table, s_.stampColumn, s_.localStampType, r.from, r.to, records, s_.forcedIndex);
      if (rr != 0) {
        c_.Error(QV_LOG_UPLOAD, i_, "[%s]:Select(l):[%s,%s][%s]", table, a, b, GetErrorMsg(static_cast<int>(rr)));
        return rr;
      }
      const uint64_t read = static_cast<uint64_t>(records.RecordCount());
      // Rows the peer refused before, unchanged since, are not sent again.
      LeaveKnownRefused(&records);
      const long stampField = records.GetFieldID(s_.stampColumn);
      if (records.RecordCount() == 0 && read > 0 && !(flags & QVD_INSERT_REPLACE)) {
        *base += read;
        Progress(*base);
        continue;
      }
      uint8_t form = flags;
      if ((flags & QVD_INSERT_REPLACE) && (stampField < 0 || records.RecordCount() == 0)) {
        if (unsigned long failed = DeleteOnPeer({r})) return failed;
        if (records.RecordCount() == 0) continue;
        form = static_cast<uint8_t>(flags & ~QVD_INSERT_REPLACE);
      }
      const uint32_t streamSize = records.TotalSize();
      const size_t length = sizeof(tagDBInsertHead) + streamSize + 1;
      std::unique_ptr<char[]> buffer(new (std::nothrow) char[length]);
      if (!buffer) {
        c_.Error(QV_LOG_UPLOAD, i_, "Malloc(l):[%d]", static_cast<int>(length));
        return QV_ERR_MALLOC;
      }
      std::memset(buffer.get(), 0, sizeof(tagDBInsertHead));
      buffer[length - 1] = 0;
      tagDBInsertHead head{};
      qvm::SetField(head.table, table);
      head.streamLength = streamSize;
      head.stampType = s_.peerStampType;
      head.from = r.from;
      head.to = r.to;
      head.progress.done = static_cast<uint64_t>(peerRows_);
      head.progress.total = static_cast<uint64_t>(localRows_);
      head.progress.step = c_.Snapshot(i_).progress;
      head.flags = static_cast<uint8_t>(form | (utf8Text_ ? QVD_INSERT_UTF8_TEXT : 0));
      if (form & QVD_INSERT_REPLACE) head.stampField = static_cast<uint16_t>(stampField);
      std::memcpy(buffer.get(), &head, sizeof head);
      if (!records.WriteToStream(buffer.get() + sizeof head)) {
        c_.Error(QV_LOG_UPLOAD, i_, "[%s]:WriteToStream(l):[%d]", table, static_cast<int>(streamSize));
        return QV_ERR_DBREAD;
      }
      const uint64_t sent = static_cast<uint64_t>(records.RecordCount());
      DBInsertAnswer reply;
      {
        std::lock_guard<std::mutex> hold(c_.commandLock);
        unsigned long n = c_.Command(kUploadCommand, buffer.get(), static_cast<unsigned long>(length),
                                     sizeof(tagDBRowsReply), i_, 12);
        if (!n) {
          c_.Error(QV_LOG_UPLOAD, i_, "[%s]:Upload(l):%s", table, GetErrorMsg(QV_ERR_NETWORK));
          return QV_ERR_NETWORK;
        }
        QVDBParseInsertReply(c_.Reply(), n, sent, &reply);
      }
      // Fewer rows than sent (result 0, or 403 when none was stored): the
      // peer stored what it could and names why the rest failed.
      if (reply.result != 0 && reply.result != QV_ERR_DBWRITE) {
        c_.Error(QV_LOG_UPLOAD, i_, "[%s]:Upload(l):%s", table, GetErrorMsg(static_cast<int>(reply.result)));
        return reply.result;
      }
      const uint64_t size = records.GetDataSize();
      const uint64_t notStored = sent > reply.stored ? sent - reply.stored : 0;
      // Of those, rows the peer refused as lying outside the account's rows:
      // storing them cannot succeed however often they are sent.
      const uint64_t outside = std::min<uint64_t>(reply.refused, notStored);
      const uint64_t failed = notStored - outside;  // rows the peer could not store otherwise
      sizer_->Measure(size, sent);
      peerRows_ += reply.stored;
      c_.Update(i_, [&](tagTableInfo& t) {
        t.inserted += reply.stored;
        t.bytes += size;
        t.peerRows = peerRows_;
        t.updated += notStored;
      });
      c_.CountBatch(size, reply.stored, notStored);
      c_.Info(0, QV_LOG_UPLOAD, i_, 0, "[%s]:[%s,%s][%d]", table, a, b, static_cast<int>(reply.stored));
      NoteRefused(records, reply, outside);
      // Rows of the range the peer did not store and did not list: the range and the peer's words, so
      // that the operator finds which rows stayed behind when the table goes on past them.
      if (failed > 0)
        c_.Info(1, QV_LOG_UPLOAD, i_, 1, "[%s]:Upload(r):[%s,%s] %llu rows not stored: %s", table, a, b,
                static_cast<unsigned long long>(failed),
                reply.words.empty() ? GetErrorMsg(QV_ERR_DBWRITE) : reply.words.c_str());
      // A 403 that only tells refused rows is no failure of the batch.
      const bool onlyOutside = reply.result == QV_ERR_DBWRITE && outside > 0 && reply.stored == 0;
      if ((failed > 0 || (reply.result != 0 && !onlyOutside)) && !refusing_) {
        refusing_ = true;
        refusedText_ = reply.words.empty() ? GetErrorMsg(QV_ERR_DBWRITE) : reply.words;
      }
      refused_ += failed;
      *base += read;
      Progress(*base);
      qvplat::SleepMs(1);
    }
    return 0;
  }

  // Takes the rows known refused out of records (they still count as not
  // stored, and the log names them).
  void LeaveKnownRefused(IQVDBRecords* records) {
    const std::string table = s_.table;
    if (!c_.refusedRows.Holds(table) || records->RecordCount() == 0) return;
    const std::vector<long> keys = KeyFields(*records);
    std::vector<size_t> known;
    for (size_t row = 0; records->MoveTo(row); ++row) {
      if (!c_.refusedRows.Known(table, QVDBRowPrint(*records))) continue;
      known.push_back(row);
      refusedKnown_.Named(QVDBRowKeyText(*records, keys, utf8Text_));
    }
    records->DropRows(known);
    records->MoveFirst();
    if (known.empty()) return;
    refusedKnown_.Add(known.size());
    c_.Update(i_, [&](tagTableInfo& t) { t.updated += known.size(); });
  }

  // The rows of a sent batch that the peer refused: named for the log and
  // remembered, so that the next pass leaves them out while they stay as they are.
  void NoteRefused(IQVDBRecords& records, const DBInsertAnswer& reply, uint64_t outside) {
    if (!outside) return;
    refusedNow_.Add(outside);
    const std::string table = s_.table;
    const std::vector<long> keys = KeyFields(records);
    for (uint32_t at : reply.positions) {
      if (!records.MoveTo(at)) continue;
      refusedNow_.Named(QVDBRowKeyText(records, keys, utf8Text_));
      c_.refusedRows.Remember(table, QVDBRowPrint(records));
    }
    records.MoveFirst();
  }

  std::vector<long> KeyFields(const IQVDBRecords& records) const {
    std::vector<long> out;
    for (const std::string& name : keyFields_) out.push_back(records.GetFieldID(name.c_str()));
    return out;
  }

  DBWorkerCore& c_;
  const int i_;
  DBTableSlot& s_;
  IQVDBCtrl db_;
  bool dbOpen_ = false;
  bool reached_ = false;
  bool compared_ = false;  // this table's pass went past the check: its peer figure is counted again
  DBRowEstimate row_;
  std::unique_ptr<DBRangeSizer> sizer_;
  // The second local connection, made at the first split and kept from table to table.
  std::unique_ptr<DBLocalReads> reads_;
  DBLocalReads::Ticket nextPrint_;
  bool aheadFailed_ = false;  // this table's local reads stay on the own connection
  bool keyed_ = false;        // the local table has a primary key
  bool growFirst_ = false;    // the peer takes the insert's flags
  bool utf8Text_ = false;     // the table's text is read, and sent, in utf8mb4
  DBUploadOrder later_;       // this pass's stamps to settle and to delete, after its other ranges
  bool refusing_ = false;     // the peer could not store rows of this pass (other than rows outside its account's)
  uint64_t refused_ = 0;      // how many
  std::string refusedText_;   // the peer's words for the first of them
  DBRefusalNote refusedNow_;   // rows of this pass the peer refused as outside the account's rows
  DBRefusalNote refusedKnown_; // rows of this pass known refused so, not sent
  std::vector<std::string> keyFields_;  // what the log names a row by: the key columns, else the stamp
  int64_t peerRows_ = -1;
  int64_t localRows_ = -1;
};

}  // namespace

void QVDBUploadThread(const std::shared_ptr<DBWorkerCore>& core, int slot) {
  auto work = std::make_unique<TableUpload>(*core, slot);
  work->Loop();
}
