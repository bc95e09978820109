// A download table thread: brings local tables in line with the peer's, one
// table at a time, by fingerprints of stamp chunks, stamp lists where a chunk
// differs, local deletes and fetched record sets.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "qvrecords/daemon_records.h"
#include "qvrecords/db_command_records.h"
#include "db_worker_core.h"
#include "platform/clock.h"
#include "record_fetch.h"
#include "qvdbclt/fetch_sizing.h"
#include "qvdbclt/peer_condition.h"
#include "qvdbclt/peer_replies.h"
#include "qvdbclt/range_prefetch.h"
#include "qvdbclt/stamp_ranges.h"
#include "qvdbclt/table_figures.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/command_string.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/frame.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "qvplus/text.h"

namespace {

constexpr unsigned long kStructCommand = 3551;
constexpr unsigned long kRecordInfoCommand = 3525;
constexpr unsigned long kStampListCommand = 3526;
constexpr unsigned long kStampRangesCommand = 3544;
// Record sets loaded ahead of the inserts: one is stored while the next ones
// wait and another comes over the wire.
constexpr size_t kFetchAhead = 3;
// The next 3544 reply is asked for while this many of the last one's ranges
// are still to be stored, so the fetching never runs dry.
constexpr size_t kAskAhead = 2;
// Ranges one 3544 request should bring: its read on the peer is short enough
// for the record sets loaded ahead to keep the inserts busy meanwhile.
constexpr uint64_t kAskRanges = 4;

struct Print {
  unsigned long rows = 0;
  int64_t max = 0;
  int64_t sum = 0;
  bool operator==(const Print& o) const { return rows == o.rows && max == o.max && sum == o.sum; }
};

class TableDownload {
 public:
  TableDownload(const std::shared_ptr<DBWorkerCore>& core, int slot)
      : core_(core), c_(*core), i_(slot), s_(core->slots[slot]), local_(kQVDBMaxColumns) {}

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
      prefetch_.reset();
      if (result != 0) c_.Update(i_, [&](tagTableInfo& t) { t.result = static_cast<uint32_t>(result); });
    }
    if (s_.info) FinishTable();
  }

 private:
  void FinishTable() {
    tagTableInfo t = c_.Snapshot(i_);
    QVDBKeepTableFigures(c_.account.id, t.name, t);
    c_.Report(i_, 0);
    if (t.bytes) {
      char rows[64], bytes[64];
      c_.Info(0, QV_LOG_TABLE, i_, 1, "[%s]:DOWNLOAD[%s] BYTE[%s]", t.name, QVPFormatLargeData(rows, sizeof rows, t.inserted),
              QVPFormatSizeInfo(bytes, sizeof bytes, t.bytes));
    }
    c_.EndTable(i_, reached_, errorFile_);
  }

  void SetState(uint8_t state, uint16_t progress) {
    c_.Update(i_, [&](tagTableInfo& t) {
      t.state = state;
      t.progress = progress;
    });
  }
  void Progress(uint64_t done) {
    if (peerRows_ <= 0) return;
    uint64_t p = std::min<uint64_t>(done * 10000 / static_cast<uint64_t>(peerRows_), 10000);
    c_.Update(i_, [&](tagTableInfo& t) { t.progress = static_cast<uint16_t>(p); });
  }
  void AddDeleted(long n) {
    if (n <= 0) return;
    c_.Update(i_, [&](tagTableInfo& t) { t.deleted += static_cast<uint64_t>(n); });
  }
  void PublishRows() {
    c_.Update(i_, [&](tagTableInfo& t) {
      t.peerRows = peerRows_;
      t.localRows = ShownRows();
    });
  }
  // An upsert counts the rows it updated as written too, so the count may run past the peer's: it is shown
  // no higher. Kept whole inside, so that a row stored before its old stamp is settled stays counted.
  int64_t ShownRows() const { return peerRows_ >= 0 && localRows_ > peerRows_ ? peerRows_ : localRows_; }

  // The end of a pass that stored every range it could: rows the table would
  // not take leave it unlike the peer's, so it ends failed (the error file
  // names them) instead of done.
  unsigned long Done() {
    if (refused_ > 0)
      return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_DOWNLOAD, "[%s]:Insert(l):%lld rows not stored: %s", s_.table,
                     static_cast<long long>(refused_), refusedText_.c_str());
    SetState(0, 10000);
    return 0;
  }

  unsigned long Table() {
    missed_ = false;
    keyed_ = false;
    replaced_.clear();
    refused_ = 0;
    refusedText_.clear();
    condition_.clear();
    peerRows_ = localRows_ = -1;
    localCount_ = 0;
    char text[512];
    c_.Info(0, QV_LOG_LOGON, i_, 0, "%s", QVIDBScript(text, sizeof text, &c_.account.dbinfo));
    std::snprintf(errorFile_, sizeof errorFile_, "%sclterror/%s_%s.txt", MAIN_PATH, c_.name, s_.table);
    if (!dbOpen_) {
      if (!db_.ConnToServer(0, &c_.account.dbinfo, 36000)) {
        c_.Error(QV_LOG_LOGON, i_, "%s", db_.GetError());
        return QV_ERR_DBCONN;
      }
      dbOpen_ = true;
    }
    unsigned long result = Structure();
    if (result == QV_ERR_WINDOWCLOSED) {
      c_.Update(i_, [&](tagTableInfo& t) {
        QVDBRestoreTableFigures(c_.account.id, t.name, &t);
        t.state = 0;
        t.progress = 10000;
        t.result = 0;
      });
      return 0;
    }
    if (result != 0) return result;
    QVFDeleteFile(errorFile_);
    c_.Report(i_, 1);
    if (c_.Halted(i_)) return 0;

    const char* table = s_.table;
    Print local;
    local.max = peer_->check.maxStamp;
    int64_t squares = 0;
    if (db_.GetRecordInfo(table, s_.stampColumn, s_.localStampType, local.rows, peer_->check.minStamp, local.max,
                          local.sum, squares, condition_.c_str()) != 0) {
      c_.Error(QV_LOG_DOWNLOAD, i_, "[%s]:RecordInfo(l):%s", table, db_.GetError());
      return QV_ERR_DBREAD;
    }
    localRows_ = static_cast<int64_t>(local.rows);
    PublishRows();
    reached_ = true;
    const Print peerPrint{peer_->check.rowCount, peer_->check.maxStamp, peer_->check.stampSum};
    const int64_t peerMin = peer_->check.minStamp, peerMax = peer_->check.maxStamp;
    if (local == peerPrint) {
      if (unsigned long r = DeleteOutside(peerMin, peerMax)) return r;
      SetState(0, 10000);
      return 0;
    }
    if (c_.Halted(i_)) return 0;

    int64_t cur = peerMin;
    uint64_t done = 0;
    if (local.max != 0 && local.max < peerMax) {
      Print prefix;
      unsigned long r = PeerPrint(peerMin, local.max, 0, &prefix);
      if (r != 0) return r;
      if (prefix == local) {
        cur = local.max + 1;
        done = local.rows;
      }
    }
    DBSizeRules rules;
    rules.download = true;
    rules.batch = c_.account.batch;
    rules.soap = c_.soap;
    rules.peerKind = c_.peerKind.load();
    rules.sqlServerPair = c_.account.dbinfo.kind == QV_DBMS_MSSQL && rules.peerKind == 0;
    sizer_ = std::make_unique<DBRangeSizer>(rules, row_);
    prefetch_ = std::make_unique<DBRangePrefetch>(
        [core = core_, slot = i_](const tagDBReadRequest& request, IQVDBRecords* records) {
          char a[24], b[24];
          core->Info(0, QV_LOG_DOWNLOAD, slot, 0, "[%s]:[%s,%s]", request.table,
                     QVDBGetStampInfo(a, request.stampType, request.from),
                     QVDBGetStampInfo(b, request.stampType, request.to));
          return QVDBLoadRecords(*core, slot, request, records);
        },
        kFetchAhead);
    const unsigned long chunkRows = peerRows_ < 200000 ? 10000 : 43000;
    SetState(3, 0);

    // Stamps to shrink and stamps to remove wait for every growing range of the pass: the rows that left
    // them may arrive in any later range, and a reader must never see the table short of them.
    std::vector<DBQueuedRange> removeLater, shrinkLater;
    unsigned long result2 = 0;
    // Without local rows in the peer's range every chunk would only list the
    // peer's stamps to fetch them all: the peer's ranges do that at once.
    const bool nothingLocal = local.rows == 0;
    while (!nothingLocal && cur <= peerMax && c_.Running()) {
      if (c_.Halted(i_)) return 0;
      Print peerChunk;
      result2 = PeerPrint(cur, peerMax, chunkRows, &peerChunk);
      if (result2 != 0) break;
      if (peerChunk.rows == 0) {
        removeLater.push_back({cur, peerMax, 0, false});
        break;
      }
      // The chunk must move on inside what was asked, or the loop would never end.
      if (peerChunk.max < cur || peerChunk.max > peerMax || peerChunk.max == INT64_MAX) {
        c_.Error(QV_LOG_DOWNLOAD, i_, "[%s]:RecordInfo(r):out of range", table);
        result2 = QV_ERR_DBREAD;
        break;
      }
      Print localChunk;
      localChunk.max = peerChunk.max;
      if (db_.GetRecordInfo(table, s_.stampColumn, s_.localStampType, localChunk.rows, cur, localChunk.max,
                            localChunk.sum, squares, condition_.c_str()) != 0) {
        c_.Error(QV_LOG_DOWNLOAD, i_, "[%s]:RecordInfo(l):%s", table, db_.GetError());
        result2 = QV_ERR_DBREAD;
        break;
      }
      if (!(localChunk == peerChunk)) {
        std::vector<DBStampCount> localList, peerList;
        if (localChunk.rows) {
          QVMData data;
          if (db_.GetTMStampInfo(table, s_.stampColumn, s_.localStampType, cur, peerChunk.max, &data, 0) != 0 ||
              !QVDBParseLocalStampList(data.Buffer(), data.Length(), &localList)) {
            c_.Error(QV_LOG_DOWNLOAD, i_, "[%s]:StampInfo(l):%s", table, db_.GetError());
            result2 = QV_ERR_DBREAD;
            break;
          }
        }
        result2 = PeerStamps(cur, peerChunk.max, &peerList);
        if (result2 != 0) break;
        DBRangeLists lists;
        QVDBMergeStampLists(peerList, localList, sizer_->CopySize(), &lists);
        const size_t shrinking = shrinkLater.size();
        QVDBKeepShrinking(localList, &lists.copy, &shrinkLater);
        // A stamp whose rows differ in number is stored over the local rows by key, never emptied first;
        // rows of stamps still to shrink or remove are here too, so no row may be inserted blindly.
        if (s_.keyColumns[0]) {
          keyed_ = keyed_ || !lists.remove.empty() || shrinkLater.size() > shrinking;
          for (const DBQueuedRange& r : lists.copy) keyed_ = keyed_ || r.replace;
        }
        removeLater.insert(removeLater.end(), lists.remove.begin(), lists.remove.end());
        std::vector<DBQueuedRange> copy = std::move(lists.copy);
        // The estimate counts every large value at its worst, so before the table's first record set
        // has measured its rows the ranges may be a stamp each: the first one measures, the rest of the
        // chunk is cut again by that measure.
        unsigned long fetched = 0;
        if (!sizer_->Measured() && copy.size() > 1) {
          const int64_t first = copy.front().to;
          fetched = FetchRanges({copy.front()}, done);
          DBRangeLists again;
          QVDBMergeStampLists(peerList, localList, sizer_->CopySize(), &again);
          std::vector<DBQueuedRange> kept;  // already in shrinkLater
          QVDBKeepShrinking(localList, &again.copy, &kept);
          copy.clear();
          for (DBQueuedRange r : again.copy) {
            if (r.to <= first) continue;
            if (r.from <= first) r.from = first + 1;  // no stamp of either side lies between
            copy.push_back(r);
          }
        }
        if (fetched == 0 && !c_.Halted(i_)) fetched = FetchRanges(copy, done);
        // A failing range ends the table's pass: the rows fetched so far are incomplete, and the delete
        // passes after the loop must not run over them.
        if (fetched != 0) {
          result2 = fetched;
          break;
        }
      }
      done += peerChunk.rows;
      Progress(done);
      cur = peerChunk.max + 1;
    }
    if (result2 != 0) return result2;
    if (c_.Halted(i_)) return 0;
    if (cur <= peerMax) {
      unsigned long r = FetchRest(cur, peerMax);
      if (r != 0 || c_.Halted(i_)) return r;
    }
    // Ranges passed over leave the fetch incomplete: the table is taken again before anything is deleted.
    if (missed_) return QV_ERR_NETWORK;
    if (unsigned long r = Settle(std::move(shrinkLater), false)) return r;
    if (unsigned long r = Settle(std::exchange(replaced_, {}), true)) return r;
    if (!s_.immediateDelete)
      if (unsigned long r = DeleteOutside(peerMin, peerMax)) return r;
    if (unsigned long r = DeleteRanges(removeLater)) return r;
    return Done();
  }

  // ---- structure

  unsigned long ReadColumns() {
    localCount_ = 0;
    return db_.GetTableStru(s_.table, s_.stampColumn, localCount_, local_.data());
  }

  uint32_t LocalStampType() const {
    for (unsigned long k = 0; k < localCount_; ++k)
      if (::strcasecmp(local_[k].name, s_.stampColumn) == 0) return local_[k].type;
    return 0;
  }

  unsigned long Structure() {
    const char* table = s_.table;
    tagDBCheckTableRequest request{};
    qvm::SetField(request.table, table);
    request.checkPeriod = 1;
    if (!peer_) peer_ = std::make_unique<DBStructReply>();
    {
      std::lock_guard<std::mutex> hold(c_.commandLock);
      unsigned long n = c_.Command(kStructCommand, &request, sizeof request, kQVDBStructReply, i_, 12);
      if (!n) return QV_ERR_NETWORK;
      if (!QVDBParseStructReply(c_.Reply(), n, peer_.get())) return QV_ERR_DBREAD;
    }
    if (peer_->result != 0) return peer_->result;
    // A peer of an older word sends GBK bytes and empty texts as NULL: its
    // values are written over the account's own connection, whatever a column
    // record says, into a table whose columns beyond the key take NULL.
    const bool textForms = c_.protocol.load() >= QVD_PROTOCOL_TEXT_FORMS;
    if (!textForms) QVDBClearTextMarks(std::min<uint32_t>(peer_->check.columnCount, kQVDBMaxColumns), peer_->check.columns);
    const tagTableCheck& check = peer_->check;
    // A condition that cannot be taken ends the table before anything is
    // deleted: compared without it, the table would lose the local rows that
    // lie outside it.
    const bool conditioned = peer_->condition[0] != 0;
    if (conditioned)
      if (unsigned long refused = TakeCondition()) return refused;
    qvm::SetField(s_.stampColumn, check.stampColumn);
    qvm::SetField(s_.forcedIndex, check.forcedIndex);
    s_.peerStampType = s_.localStampType = static_cast<uint32_t>(check.stampType);
    peerRows_ = check.rowCount;
    PublishRows();
    if (c_.Halted(i_)) return 0;

    unsigned long r = ReadColumns();
    if (r == QV_ERR_TABLENOTEXIST) {
      if (db_.CreateTable(table, check.columnCount, check.columns, check.indexCount, check.indexes, c_.log, c_.name,
                          i_, textForms) != 1)
        return QV_ERR_CREATETABLE;
      r = ReadColumns();
    }
    if (r != 0 && r != QV_ERR_QORMASK) return r;
    s_.localStampType = LocalStampType();
    // Without its stamp column the table holds no stamps, NULL or other, to delete.
    if (peer_->deleteNullStamps && r == 0) {
      const long n = db_.DeleteNullStamp(table, s_.stampColumn);
      if (n < 0) return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_DELETE, "[%s]:Delete(l):%s", table, db_.GetError());
      AddDeleted(n);
    }
    row_ = QVDBEstimateRow(check.columns, check.columnCount);
    db_.SetMethod(&c_.account.dbinfo, conditioned ? peer_->condition : "");
    if (c_.Halted(i_)) return 0;

    s_.immediateDelete = db_.CheckTableStruct(localCount_, local_.data(), check.columnCount, check.columns) ? 1 : 0;
    if (conditioned) s_.immediateDelete = 0;
    if (s_.immediateDelete && r == 0) {
      if (unsigned long failed = DeleteOutside(check.minStamp, check.maxStamp)) return failed;
    }
    if (c_.Halted(i_)) return 0;

    const bool addedStamp = r == QV_ERR_QORMASK;
    const long changed =
        db_.ModifyTable(table, localCount_, local_.data(), check.columnCount, check.columns, c_.log, c_.name, i_);
    // A table still unlike the peer's would be compared and filled as if it matched.
    if (db_.GetAlterFailure()[0])
      return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_DOWNLOAD, "[%s]:Struct(l):%s", table, db_.GetAlterFailure());
    if (changed > 0 || r != 0) {
      r = ReadColumns();
      if (r != 0) {
        c_.Error(QV_LOG_UPLOAD, i_, "[%s]:Struct(l):%s", table, db_.GetError());
        return r;
      }
    }
    s_.localStampType = LocalStampType();
    // A stamp column added just now holds no stamps yet: what lies outside the peer's range goes now too.
    if (s_.immediateDelete && addedStamp) {
      if (unsigned long failed = DeleteOutside(check.minStamp, check.maxStamp)) return failed;
    }
    std::string keys;
    for (unsigned long k = 0; k < check.columnCount; ++k)
      if (check.columns[k].flags & QVDB_COL_PRIMARY) keys += "|" + qvm::GetField(check.columns[k].name) + "|";
    qvm::SetField(s_.keyColumns, keys);
    QMVMakeUpper(s_.keyColumns);
    if (c_.Halted(i_)) return 0;
    if (db_.ModifyIndex(table, check.indexCount, check.indexes, c_.log, c_.name, i_) != 0)
      return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_DOWNLOAD, "[%s]:Index(l):%s", table, db_.GetAlterFailure());
    // The peer's values are written in the character set it read them in: a
    // value this table cannot hold is refused by the database, never stored as '?'.
    if (!db_.UseCharsetOf(std::min<uint32_t>(check.columnCount, kQVDBMaxColumns), check.columns))
      return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_DOWNLOAD, "[%s]:Charset(l):%s", table, db_.GetError());
    // Written for the connection's set as it now stands, the one the table's statements go in.
    if (conditioned) return TakeCondition();
    return 0;
  }

  // The peer's condition in the form the local connection takes (condition_):
  // 0, or the failure that ends the table, its words saying why.
  unsigned long TakeCondition() {
    IQVDBControl& connection = *db_.Connection();
    const int form = connection.OutsideTextForm();
    const char* why = nullptr;
    if (form < 0)
      why = connection.GetError();
    else if (QVDBMakePeerCondition(peer_->condition, sizeof peer_->condition, connection.GetDBMS(), form, &condition_))
      why = "it is no plain filter of columns, numbers and texts";
    if (!why) return 0;
    condition_.clear();
    return c_.Fail(i_, QV_ERR_NOTSUPPORT, QV_LOG_DOWNLOAD,
                   "[%s]:condition of the peer not taken, the table is not compared and no local row deleted: %s",
                   s_.table, why);
  }

  // ---- peer requests

  unsigned long PeerPrint(int64_t from, int64_t to, unsigned long limit, Print* out) {
    tagDBRecordInfoRequest request{};
    qvm::SetField(request.table, s_.table);
    qvm::SetField(request.stampColumn, s_.stampColumn);
    request.stampType = s_.peerStampType;
    request.rows = static_cast<uint32_t>(limit);
    request.from = from;
    request.to = to;
    request.progress.done = static_cast<uint64_t>(peerRows_);
    request.progress.total = static_cast<uint64_t>(ShownRows());
    std::lock_guard<std::mutex> hold(c_.commandLock);
    unsigned long n = c_.Command(kRecordInfoCommand, &request, sizeof request, sizeof(tagDBRecordInfoReply), i_, 12);
    if (!n) return QV_ERR_NETWORK;
    tagDBRecordInfoReply reply;
    std::memcpy(&reply, c_.Reply(), sizeof reply);
    if (reply.result != 0) return reply.result;
    out->rows = reply.rows;
    out->max = reply.to;
    out->sum = reply.sum;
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
    request.progress.total = static_cast<uint64_t>(ShownRows());
    std::lock_guard<std::mutex> hold(c_.commandLock);
    unsigned long n = c_.Command(kStampListCommand, &request, sizeof request, 20, i_, 12);
    if (!n) return QV_ERR_NETWORK;
    uint32_t result = 0;
    if (!QVDBParseStampList(c_.Reply(), n, &result, out)) return QV_ERR_DBREAD;
    return result;
  }

  unsigned long PeerRanges(int64_t from, int64_t to, std::vector<DBStampRange>* out) {
    tagDBStampRangeRequest request{};
    qvm::SetField(request.table, s_.table);
    qvm::SetField(request.stampColumn, s_.stampColumn);
    request.stampType = s_.peerStampType;
    request.blockRows = static_cast<uint32_t>(sizer_->CopySize());
    request.from = from;
    request.to = to;
    std::lock_guard<std::mutex> hold(c_.commandLock);
    unsigned long n = c_.Command(kStampRangesCommand, &request, sizeof request, 4104, i_, 12);
    if (!n) return QV_ERR_NETWORK;
    uint32_t result = 0;
    if (!QVDBParseStampRanges(c_.Reply(), n, &result, out)) return QV_ERR_DBREAD;
    // Ranges ascend inside what was asked, so that the next request moves on.
    int64_t next = from;
    for (const DBStampRange& r : *out) {
      if (r.from < next || r.to < r.from || r.to > to || r.to == INT64_MAX) return QV_ERR_DBREAD;
      next = r.to + 1;
    }
    return result;
  }

  // ---- local deletes

  // The local rows outside [from, to] deleted and counted: 0, or the failure that ends the table.
  unsigned long DeleteOutside(int64_t from, int64_t to) {
    const long n = db_.DeleteByStamp(s_.table, s_.stampColumn, s_.localStampType, from, to, 1, condition_.c_str());
    if (n < 0) return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_DELETE, "[%s]:Delete(l):%s", s_.table, db_.GetError());
    AddDeleted(n);
    return 0;
  }

  // The local rows of [from, to] deleted: 0, or the failure that ends the table.
  unsigned long DeleteRange(int64_t from, int64_t to) {
    long n = db_.DeleteByStamp(s_.table, s_.stampColumn, s_.localStampType, from, to, 0, condition_.c_str());
    if (n < 0) {
      char a[32], b[32];
      return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_DELETE, "[%s]:Delete(l):[%s,%s]:%s", s_.table,
                     QVPStringLargeData(a, sizeof a, from), QVPStringLargeData(b, sizeof b, to), db_.GetError());
    }
    AddDeleted(n);
    if (n > 0 && localRows_ - n >= 0) localRows_ -= n;
    PublishRows();
    char a[32], b[32];
    c_.Info(0, QV_LOG_DELETE, i_, 0, "[%s]:Delete(l):[%s,%s]=>[%d]", s_.table, QVPStringLargeData(a, sizeof a, from),
            QVPStringLargeData(b, sizeof b, to), static_cast<int>(n));
    return 0;
  }

  unsigned long DeleteRanges(const std::vector<DBQueuedRange>& ranges) {
    for (const DBQueuedRange& r : ranges) {
      if (c_.Halted(i_)) return 0;
      if (unsigned long failed = DeleteRange(r.from, r.to)) return failed;
    }
    return 0;
  }

  // ---- fetching ranges

  tagDBReadRequest Request(const DBQueuedRange& range) {
    tagDBReadRequest request{};
    qvm::SetField(request.table, s_.table);
    qvm::SetField(request.stampColumn, s_.stampColumn);
    request.stampType = s_.peerStampType;
    request.from = range.from;
    request.to = range.to;
    qvm::SetField(request.index, s_.forcedIndex);
    request.progress.done = static_cast<uint64_t>(peerRows_);
    request.progress.total = static_cast<uint64_t>(ShownRows());
    request.progress.step = c_.Snapshot(i_).progress;
    return request;
  }

  // Fetches ranges in order, the helper loading ahead: 0 when each was stored
  // or the table was halted, else the result of the range that failed. The
  // ranges after a halt or a failure are dropped.
  unsigned long FetchRanges(const std::vector<DBQueuedRange>& ranges, uint64_t done) {
    for (const DBQueuedRange& r : ranges) prefetch_->Queue(r, Request(r));
    DBFetchedRange got;
    while (prefetch_->Next(&got)) {
      const unsigned long r = c_.Halted(i_) ? 0 : Store(&got);
      if (r != 0 || c_.Halted(i_)) {
        prefetch_->Drop();
        return r;
      }
      Progress(done + got.range.count);
    }
    return 0;
  }

  // The rest of the table by the peer's ranges. The next reply is asked for
  // while the ranges of the last one are still being fetched, so that the
  // fetching never waits for it. 0 or the result that ends the table.
  unsigned long FetchRest(int64_t cur, int64_t peerMax) {
    bool more = true;
    unsigned grow = 0;  // the span doubles after each ask in a row that found no stamp
    auto ask = [&]() -> unsigned long {
      std::vector<DBStampRange> ranges;
      const uint64_t rows = uint64_t{sizer_->CopySize()} * kAskRanges << std::min(grow, 40u);
      const int64_t to = QVDBAskEnd(cur, peer_->check.minStamp, peerMax, peer_->check.rowCount, rows);
      unsigned long r = PeerRanges(cur, to, &ranges);
      if (r != 0) return r;
      if (ranges.empty()) {
        more = to < peerMax;
        if (more) cur = to + 1;
        ++grow;
        return 0;
      }
      grow = 0;
      // Until a record set has measured the rows, one range: the later ones are sized from it.
      if (!sizer_->Measured()) ranges.erase(ranges.begin() + 1, ranges.end());
      // The ask's end may cut its last range short: that one comes again at the head of the next ask.
      if (to < peerMax && ranges.size() > 1) ranges.pop_back();
      for (const DBStampRange& range : ranges) {
        const DBQueuedRange q{range.from, range.to, 0, false};
        prefetch_->Queue(q, Request(q));
      }
      cur = ranges.back().to + 1;
      more = ranges.back().to < peerMax;
      return 0;
    };
    for (;;) {
      const size_t pending = prefetch_->Pending();
      if (more && (pending == 0 || (sizer_->Measured() && pending <= kAskAhead))) {
        unsigned long r = ask();
        if (r != 0) {
          prefetch_->Drop();
          return r;
        }
      }
      DBFetchedRange got;
      if (!prefetch_->Next(&got)) {
        if (more) continue;
        return 0;
      }
      if (c_.Halted(i_)) {
        prefetch_->Drop();
        return 0;
      }
      unsigned long r = Store(&got);
      if (r != 0) {
        prefetch_->Drop();
        return r;
      }
      Progress(static_cast<uint64_t>(std::max<int64_t>(ShownRows(), 0)));
    }
  }

  // Stamps whose local rows differed in number from the peer's (r.count),
  // counted again after every growing range was stored: one that now holds as
  // many rows as the peer's is done, one that holds more has rows the peer no
  // longer has there and is emptied and filled again (in one transaction where
  // the table has them), and one that holds fewer and was not fetched yet is
  // fetched (stored by key where the table has one). A stamp fetched already
  // and still short lacks rows the table refused: fetching it again would only
  // count them twice. 0 or the failure that ends the table.
  unsigned long Settle(std::vector<DBQueuedRange> stamps, bool fetched) {
    for (DBQueuedRange r : stamps) {
      if (c_.Halted(i_)) return 0;
      unsigned long rows = 0;
      int64_t to = r.to, sum = 0, squares = 0;
      if (db_.GetRecordInfo(s_.table, s_.stampColumn, s_.localStampType, rows, r.from, to, sum, squares,
                            condition_.c_str()) != 0) {
        c_.Error(QV_LOG_DOWNLOAD, i_, "[%s]:RecordInfo(l):%s", s_.table, db_.GetError());
        return QV_ERR_DBREAD;
      }
      if (rows == r.count || (rows < r.count && fetched)) continue;
      r.replace = rows > r.count || !s_.keyColumns[0];
      redoing_ = true;
      const unsigned long failed = FetchRanges({r}, static_cast<uint64_t>(std::max<int64_t>(ShownRows(), 0)));
      redoing_ = false;
      if (failed != 0) return failed;
    }
    return 0;
  }

  // Stores a fetched range. A replaced stamp of a keyed table is stored over
  // by key (and settled after the pass); one without keys is emptied first,
  // the delete and the rows in one transaction, so that a reader never sees
  // the table without them.
  unsigned long Store(DBFetchedRange* got) {
    const char* table = s_.table;
    const unsigned long result = got->result;
    struct Work {
      IQVDBControl* connection = nullptr;
      ~Work() {
        if (connection) connection->EndWork(false);
      }
      // False when the work was lost (a reconnect rolled the delete back) or would not commit.
      bool Commit() {
        IQVDBControl* c = std::exchange(connection, nullptr);
        return !c || c->EndWork(true);
      }
    } work;
    // The local rows of a replaced stamp go only when the peer's came.
    if (result == 0 && got->range.replace) {
      if (s_.keyColumns[0] && !redoing_) {
        replaced_.push_back(got->range);
      } else {
        if (db_.Connection()->BeginWork()) work.connection = db_.Connection();
        if (unsigned long failed = DeleteRange(got->range.from, got->range.to)) return failed;
      }
    }
    if (result == QV_ERR_NETWORK && ++s_.netFailures < 10) {
      // Go on with the other ranges; the table ends failed so that it is taken again.
      missed_ = true;
      return 0;
    }
    if (result != 0) {
      c_.Info(0, QV_LOG_DOWNLOAD, i_, 1, "[%s]:%s", table, GetErrorMsg(static_cast<int>(result)));
      c_.Update(i_, [&](tagTableInfo& t) { t.result = static_cast<uint32_t>(result); });
      return result;
    }
    IQVDBRecords& records = *got->records;
    if (records.RecordCount() == 0) {
      if (!work.Commit()) return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_DELETE, "[%s]:Delete(l):%s", table, db_.GetError());
      return 0;
    }
    if (!s_.immediateDelete || keyed_) records.SetKeyInfo(s_.keyColumns);
    int64_t before = ShownRows(), inserted = 0, failed = 0;
    if (db_.InsertRecordSet(table, records, nullptr, &localRows_, &inserted, &failed, s_.localStampType, errorFile_,
                            local_.data(), nullptr, 0) != 0)
      return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_DOWNLOAD, "[%s]:%s", table, db_.GetError());
    if (!work.Commit()) return c_.Fail(i_, QV_ERR_DBWRITE, QV_LOG_DOWNLOAD, "[%s]:%s", table, db_.GetError());
    const uint64_t size = records.GetDataSize();
    sizer_->Measure(size, static_cast<uint64_t>(records.RecordCount()));
    c_.Update(i_, [&](tagTableInfo& t) {
      t.inserted += static_cast<uint64_t>(inserted);
      t.updated += static_cast<uint64_t>(failed);  // rows the upsert could not store
      t.bytes += size;
      t.localRows = ShownRows();
    });
    c_.CountBatch(size, static_cast<uint64_t>(std::max<int64_t>(ShownRows() - before, 0)), 0);
    if (failed > 0) {
      if (refused_ == 0) refusedText_ = db_.GetError();
      refused_ += failed;
    }
    return 0;
  }

  const std::shared_ptr<DBWorkerCore> core_;
  DBWorkerCore& c_;
  const int i_;
  DBTableSlot& s_;
  IQVDBCtrl db_;
  bool dbOpen_ = false;
  bool reached_ = false;
  bool missed_ = false;
  bool keyed_ = false;    // this pass stores by key: a replaced stamp's rows were not emptied
  bool redoing_ = false;  // Settle fetches a stamp again
  std::vector<DBQueuedRange> replaced_;  // stamps stored over by key, with the peer's row counts
  int64_t refused_ = 0;      // rows of this pass the local table would not take
  std::string refusedText_;  // the database's words for the first of them
  std::string condition_;  // the peer's condition as the local statements take it
  char errorFile_[700] = {};  // the install folder may use its whole 512 bytes
  std::vector<tagTableStru> local_;
  unsigned long localCount_ = 0;
  std::unique_ptr<DBStructReply> peer_;
  DBRowEstimate row_;
  std::unique_ptr<DBRangeSizer> sizer_;
  std::unique_ptr<DBRangePrefetch> prefetch_;  // the table's; its helper holds core_ only
  int64_t peerRows_ = -1;
  int64_t localRows_ = -1;
};

}  // namespace

void QVDBDownloadThread(const std::shared_ptr<DBWorkerCore>& core, int slot) {
  auto work = std::make_unique<TableDownload>(core, slot);
  work->Loop();
}
