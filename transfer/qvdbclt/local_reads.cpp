#include "qvdbclt/local_reads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "qvdbctrl/db_ctrl.h"
#include "qvmemory/data.h"
#include "qvplus/result_codes.h"

namespace {
constexpr unsigned long kConnectTimeout = 36000;
}

struct DBLocalReads::Read {
  DBLocalAsk ask;
  bool stamps = false;
  bool dropped = false;
  bool done = false;
  unsigned long result = 0;
  std::string error;
  DBRangePrint print;
  std::vector<DBStampCount> list;
};

struct DBLocalReads::Shared {
  explicit Shared(const tagDBConnInfo& i) : info(i) {}
  tagDBConnInfo info;
  IQVDBCtrl db;  // the helper's alone
  bool open = false;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Ticket> waiting;
  bool stop = false;

  void Perform(Read& r) {
    if (!open) {
      if (!db.ConnToServer(0, &info, kConnectTimeout)) {
        r.result = QV_ERR_DBCONN;
        r.error = db.GetError();
        return;
      }
      open = true;
    }
    const DBLocalAsk& a = r.ask;
    if (r.stamps) {
      QVMData data;
      if (db.GetTMStampInfo(a.table.c_str(), a.stampColumn.c_str(), a.stampType, a.from, a.to, &data, 0) != 0 ||
          !QVDBParseLocalStampList(data.Buffer(), data.Length(), &r.list)) {
        r.result = QV_ERR_DBREAD;
        r.error = db.GetError();
      }
      return;
    }
    r.print.rows = a.rows;
    r.print.max = a.to;
    if (db.GetRecordInfo(a.table.c_str(), a.stampColumn.c_str(), a.stampType, r.print.rows, a.from, r.print.max,
                         r.print.sum, r.print.squares, "") != 0) {
      r.result = QV_ERR_DBREAD;
      r.error = db.GetError();
    }
  }

  void Run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [&] { return stop || !waiting.empty(); });
      if (stop) return;
      Ticket read = std::move(waiting.front());
      waiting.pop_front();
      hold.unlock();
      try {
        Perform(*read);
      } catch (const std::bad_alloc&) {
        read->result = QV_ERR_MALLOC;
      } catch (...) {
        read->result = QV_ERR_UNKNOW;
      }
      hold.lock();
      read->done = true;
      changed.notify_all();
    }
  }
};

DBLocalReads::DBLocalReads(const tagDBConnInfo& info, int stopWaitMs)
    : shared_(std::make_shared<Shared>(info)), stopWaitMs_(stopWaitMs) {}

DBLocalReads::~DBLocalReads() {
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->stop = true;
  }
  shared_->changed.notify_all();
  helper_.Stop(stopWaitMs_);
}

DBLocalReads::Ticket DBLocalReads::Queue(const DBLocalAsk& ask, bool stamps) {
  if (!started_) {
    std::shared_ptr<Shared> shared = shared_;
    if (!helper_.Start([shared] { shared->Run(); })) throw std::bad_alloc();  // no thread to be had
    started_ = true;
  }
  auto read = std::make_shared<Read>();
  read->ask = ask;
  read->stamps = stamps;
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->waiting.push_back(read);
  }
  shared_->changed.notify_all();
  return read;
}

DBLocalReads::Ticket DBLocalReads::QueuePrint(const DBLocalAsk& ask) { return Queue(ask, false); }
DBLocalReads::Ticket DBLocalReads::QueueStamps(const DBLocalAsk& ask) { return Queue(ask, true); }

const DBLocalAsk& DBLocalReads::Asked(const Ticket& ticket) { return ticket->ask; }

void DBLocalReads::Await(const Ticket& ticket) {
  std::unique_lock<std::mutex> hold(shared_->lock);
  shared_->changed.wait(hold, [&] { return ticket->done || ticket->dropped; });
  if (!ticket->done) {
    ticket->result = QV_ERR_UNKNOW;
    ticket->error = "dropped";
  }
}

unsigned long DBLocalReads::TakePrint(const Ticket& ticket, DBRangePrint* out, std::string* error) {
  Await(ticket);
  *out = ticket->print;
  *error = ticket->error;
  return ticket->result;
}

unsigned long DBLocalReads::TakeStamps(const Ticket& ticket, std::vector<DBStampCount>* out, std::string* error) {
  Await(ticket);
  *out = std::move(ticket->list);
  *error = ticket->error;
  return ticket->result;
}

void DBLocalReads::Forget(const Ticket& ticket) {
  std::lock_guard<std::mutex> hold(shared_->lock);
  auto& waiting = shared_->waiting;
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (*it != ticket) continue;
    ticket->dropped = true;
    waiting.erase(it);
    shared_->changed.notify_all();
    return;
  }
}

void DBLocalReads::Drop() {
  std::lock_guard<std::mutex> hold(shared_->lock);
  for (const Ticket& t : shared_->waiting) t->dropped = true;
  shared_->waiting.clear();
  shared_->changed.notify_all();
}
