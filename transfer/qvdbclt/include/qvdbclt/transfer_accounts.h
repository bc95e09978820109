// qvtrans::TransferAccounts: the account list that both transfer clients keep
// (database and file): the accounts in list order, each with its day statistics
// and its running worker, the list file config/<kListName>.ini ([system] idmax;
// [iteminfo] item<i>=name|id) and one config/<kListName>/<name>.ini per account.
//
// The client's hidden state derives from it (CRTP) and names what differs
// between the two clients:
//   static constexpr const char* kListName          "dbtransfer" / "fltransfer"
//   static const char* AccountName(const Record&)   the name field of the record
//   static void Terminate(Record*)                  ends every text field
//   static std::string AccountFile(const char* name)
//   static void LoadAccount(const char* name, Record*, tagTransDayInfo*)
//   static bool SaveAccount(const Record&, const tagTransDayInfo*)
//   static uint32_t TotalKind(const Record&)        the kind column of total rows
//   Context WorkerContext(Node&)                    what a new worker works with
//   IQVLogCtrl& Log()
//   bool SaveListLocked()                           WriteListLocked with its [system] extras
//
// Not thread-safe by itself: "Locked" members expect `lock` held; the others
// take it.
#pragma once
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/files.h"
#include "qvdbclt/account_names.h"
#include "qvdbclt/db_worker.h"  // QVFoundPeer
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "qvplus/trans_stats.h"
#include "qvtimer/clock.h"

namespace qvtrans {

// Results of the account commands.
inline constexpr unsigned long kNoMemory = 101;
inline constexpr unsigned long kNameUsed = 201;
inline constexpr unsigned long kNoAccount = 202;
inline constexpr unsigned long kBadName = 209;

template <class Record, class Worker>
struct TransferAccountNode {
  Record account;
  tagTransDayInfo days[QVP_TRANS_DAYS];
  std::unique_ptr<Worker> worker;
  uint32_t id;
};

template <class Derived, class Record, class Worker, class Context>
class TransferAccounts {
 public:
  using Node = TransferAccountNode<Record, Worker>;
  using Factory = std::function<std::unique_ptr<Worker>(const Context&)>;

  explicit TransferAccounts(QVFoundPeer foundPeer) : foundPeer(foundPeer) {}

  Node* FindId(unsigned long id) {
    for (auto& n : accounts)
      if (n->id == id) return n.get();
    return nullptr;
  }

  Node* FindName(const char* name) {
    for (auto& n : accounts)
      if (SameAccountName(Derived::AccountName(n->account), name)) return n.get();
    return nullptr;
  }

  Node* FindOnline(int64_t onlineId) {
    for (auto& n : accounts)
      if (n->worker && static_cast<int64_t>(n->worker->OnlineId()) == onlineId) return n.get();
    return nullptr;
  }

  void StartWorkerLocked(Node& node) {
    if (!factory || node.account.disabled || node.worker) return;
    std::unique_ptr<Worker> worker = factory(self().WorkerContext(node));
    if (worker && worker->Start()) node.worker = std::move(worker);
  }

  void StopWorkerLocked(Node& node) {
    if (!node.worker) return;
    node.worker->Stop();
    node.worker.reset();
  }

  void SetFactory(Factory made) {
    std::lock_guard<std::mutex> hold(lock);
    factory = std::move(made);
  }

  void StartAll() {
    std::lock_guard<std::mutex> hold(lock);
    for (auto& node : accounts) StartWorkerLocked(*node);
  }

  void StopAll() {
    std::lock_guard<std::mutex> hold(lock);
    for (auto& node : accounts) StopWorkerLocked(*node);
  }

  // Reads idmax and the listed accounts with their files; the list ends at the
  // first missing or empty entry. loaded(node) sees each account as it is added.
  template <class Loaded>
  void LoadList(IQVIniCtrl& ini, Loaded&& loaded) {
    long max = ini.GetInt("system", "idmax", 1);
    idmax = max < 1 ? 1 : static_cast<uint32_t>(max);
    for (int i = 0; i <= kMaxListKeys; ++i) {
      char name[64] = {};
      uint32_t id = 0;
      if (!ini.GetKey("iteminfo", ini.KEY("item%d", i))) break;
      ini.GetInfo("iteminfo", ini.KEY("item%d", i), "", "S64|L", name, &id);
      if (!name[0] || id == 0) break;
      if (!IsStorableAccountName(name)) {
        self().Log().Error(QV_LOG_SERVICE, 209, Derived::kListName, "account name %s cannot name a file; skipped",
                           name);
        continue;
      }
      auto node = std::unique_ptr<Node>(new (std::nothrow) Node{});
      if (!node) break;
      Derived::LoadAccount(name, &node->account, node->days);
      node->account.id = id;
      node->id = id;
      if (id + 1 > idmax) idmax = id + 1;
      loaded(*node);
      accounts.push_back(std::move(node));
    }
  }

  // Writes idmax, then what extras(ini) adds to [system], then the accounts.
  // The derived SaveListLocked() calls it; the commands below call that.
  template <class Extras>
  bool WriteListLocked(Extras&& extras) {
    qvplat::MakeFolder((std::string(MAIN_PATH) + "config").c_str(), 0755);
    IQVIniCtrl ini("%sconfig/%s.ini", MAIN_PATH, Derived::kListName);
    ini.SetInfo("system", "idmax", "%u", idmax);
    extras(ini);
    int n = 0;
    for (auto& node : accounts) {
      ini.SetInfo("iteminfo", ini.KEY("item%d", n), "%s|%u", Derived::AccountName(node->account), node->id);
      ++n;
    }
    ini.RemoveOther("iteminfo", "item", 4, n, kMaxListKeys);
    return ini.Save() == 1;
  }

  // Rows of the console's account list; fill(row, node) adds the columns that
  // differ between the clients.
  template <class Fill>
  unsigned long UserList(tagUserList* rows, tagUserListEx* shortRows, unsigned long max, Fill&& fill) {
    std::lock_guard<std::mutex> hold(lock);
    unsigned long n = 0;
    for (auto& node : accounts) {
      if (n >= max) break;
      const Record& a = node->account;
      if (rows) {
        tagUserList& r = rows[n];
        std::memset(&r, 0, sizeof r);
        r.id = node->id;
        r.modified = a.modified;
        r.lastLogon = a.lastaccess;
        qvm::SetField(r.account, Derived::AccountName(a));
        r.disabled = a.disabled;
        fill(r, *node);
      }
      if (shortRows) {
        tagUserListEx& r = shortRows[n];
        std::memset(&r, 0, sizeof r);
        r.id = node->id;
        qvm::SetField(r.account, Derived::AccountName(a));
      }
      ++n;
    }
    return n;
  }

  // A new account (id 0) or a changed one. stored(record) runs under the lock
  // once the account is in the list, its file and the list written.
  template <class Stored>
  unsigned long StoreAccount(unsigned long id, Record* record, Stored&& stored) {
    Derived::Terminate(record);
    if (!IsStorableAccountName(Derived::AccountName(*record))) return kBadName;
    record->modified = TMTick.load();
    std::lock_guard<std::mutex> hold(lock);
    Node* node = FindName(Derived::AccountName(*record));
    if (node && (id == 0 || id != node->id)) return kNameUsed;
    if (!node && id == 0) {
      auto fresh = std::unique_ptr<Node>(new (std::nothrow) Node{});
      if (!fresh) return kNoMemory;
      fresh->id = idmax++;
      fresh->account = *record;
      fresh->account.id = fresh->id;
      node = fresh.get();
      accounts.push_back(std::move(fresh));
      Derived::SaveAccount(node->account, node->days);
    } else {
      if (!node) node = FindId(id);
      if (!node) return kNoAccount;
      StopWorkerLocked(*node);
      record->lastaccess = node->account.lastaccess;
      std::string oldName = Derived::AccountName(node->account);
      node->account = *record;
      node->account.id = node->id;
      // The new file first: a crash between the two steps leaves both, never neither.
      if (Derived::SaveAccount(node->account, node->days) && oldName != Derived::AccountName(node->account))
        qvplat::RemoveFile(Derived::AccountFile(oldName.c_str()).c_str());
    }
    self().SaveListLocked();
    StartWorkerLocked(*node);
    stored(*record);
    QVISetUpdate(1);
    return 0;
  }

  unsigned long DeleteAccount(unsigned long id) {
    std::lock_guard<std::mutex> hold(lock);
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
      if ((*it)->id != id) continue;
      StopWorkerLocked(**it);
      std::string file = Derived::AccountFile(Derived::AccountName((*it)->account));
      accounts.erase(it);
      // The list goes first, so that no saved list names an account whose file is gone.
      self().SaveListLocked();
      qvplat::RemoveFile(file.c_str());
      QVISetUpdate(1);
      return 0;
    }
    return kNoAccount;
  }

  void CopyDays(unsigned long id, tagTransDayInfo* const days) {
    std::lock_guard<std::mutex> hold(lock);
    if (Node* node = FindId(id)) std::memcpy(days, node->days, sizeof node->days);
  }

  // id 0xFFFFFFFF (or all bits set): every account.
  long TotalInfo(unsigned long id, unsigned long from, unsigned long to, unsigned long max, tagTotalInfo* rows) {
    std::lock_guard<std::mutex> hold(lock);
    const bool all = id == 0xFFFFFFFFUL || id == ULONG_MAX;
    unsigned long n = 0;
    for (auto& node : accounts) {
      if (!all && node->id != id) continue;
      for (const tagTransDayInfo& day : node->days) {
        if (n >= max) return static_cast<long>(n);
        if (day.date < from || day.date > to) continue;
        tagTotalInfo& r = rows[n++];
        std::memset(&r, 0, sizeof r);
        qvm::SetField(r.name, Derived::AccountName(node->account));
        r.kind = Derived::TotalKind(node->account);
        r.day = day;
      }
    }
    return static_cast<long>(n);
  }

  // 0/1 start/stop the run of the account online as onlineId; 2/3 of every account.
  unsigned long Control(unsigned long action, int64_t onlineId) {
    std::lock_guard<std::mutex> hold(lock);
    if (action == 0 || action == 1) {
      if (Node* node = FindOnline(onlineId)) node->worker->RunControl(action == 0);
    } else if (action == 2 || action == 3) {
      for (auto& node : accounts)
        if (node->worker) node->worker->RunControl(action == 2);
    }
    return 0;
  }

  QVFoundPeer foundPeer;
  Factory factory;
  std::mutex lock;
  uint32_t idmax = 1;
  std::list<std::unique_ptr<Node>> accounts;

 private:
  static constexpr int kMaxListKeys = 9999;

  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace qvtrans
