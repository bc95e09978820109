// qvtrans::TransferAccounts: the account list that both transfer clients keep
// (database and file): the accounts in list order, each with its day statistics
// and its running worker, the list file config/<kListName>.ini ([system] idmax;
// [iteminfo] item<i>=name|id) and one config/<kListName>/<name>.ini per account,
// kept by the account-list engine (account_list.h). An account's file is read
// and written only when the account or its day records changed since the last
// write: workers change the day records themselves, so a digest of both tells.
//
// The client's hidden state derives from it (CRTP) and names what differs
// between the two clients:
//   static constexpr const char* kListName          "dbtransfer" / "fltransfer"
//   static const char* AccountName(const Record&)   the name field of the record
//   static void Terminate(Record*)                  ends every text field
//   static void LoadAccount(const char* name, Record*, tagTransDayInfo*)
//   static bool SaveAccount(const Record&, const tagTransDayInfo*)
//   static uint32_t TotalKind(const Record&)        the kind column of total rows
//   Context WorkerContext(Node&)                    what a new worker works with
//   IQVLogCtrl& Log()
//   void ListExtras(IQVIniCtrl&)                    its own keys of [system]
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
#include "qvaccounts/account_list.h"
#include "qvaccounts/found_peer.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "qvplus/trans_stats.h"
#include "qvtimer/clock.h"

namespace qvtrans {

using qvacc::ListableName;
using qvacc::RemoveTempFileOf;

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
  bool dirty;
  uint64_t written;  // digest of account and days as last read or written
};

// FNV-1a over the account and its day records.
template <class Node>
uint64_t NodeDigest(const Node& node) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&](const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  add(&node.account, sizeof node.account);
  add(node.days, sizeof node.days);
  return h;
}

template <class Derived, class Record, class Worker, class Context>
class TransferAccounts {
 public:
  using Node = TransferAccountNode<Record, Worker>;
  using Factory = std::function<std::unique_ptr<Worker>(const Context&)>;

  struct Keys {
    static const char* Name(const Node& n) { return Derived::AccountName(n.account); }
    static uint32_t Id(const Node& n) { return n.id; }
  };

  explicit TransferAccounts(QVFoundPeer foundPeer)
      : foundPeer(foundPeer),
        accounts(std::string(MAIN_PATH) + "config/" + Derived::kListName + "/", "iteminfo", "item") {}

  Node* FindId(unsigned long id) { return id > UINT32_MAX ? nullptr : accounts.FindById(static_cast<uint32_t>(id)); }
  Node* FindName(const char* name) { return accounts.FindByName(name); }

  Node* FindOnline(int64_t onlineId) {
    for (auto& n : accounts.All())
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
    for (auto& node : accounts.All()) StartWorkerLocked(*node);
  }

  void StopAll() {
    std::lock_guard<std::mutex> hold(lock);
    for (auto& node : accounts.All()) StopWorkerLocked(*node);
  }

  // Reads idmax and the listed accounts with their files (a bad line is
  // skipped and logged); loaded(node) sees each account as it is added. Then
  // the temporary files of killed saves go.
  template <class Loaded>
  void LoadList(IQVIniCtrl& ini, Loaded&& loaded) {
    long max = ini.GetInt("system", "idmax", 1);
    idmax = max < 1 ? 1 : static_cast<uint32_t>(max);
    auto make = [&](const char* name, uint32_t id) {
      auto node = std::unique_ptr<Node>(new (std::nothrow) Node{});
      if (!node) return node;
      Derived::LoadAccount(name, &node->account, node->days);
      node->account.id = id;
      node->id = id;
      node->written = NodeDigest(*node);
      loaded(*node);
      return node;
    };
    accounts.Load(
        ini, &idmax, 0, make, [](uint32_t) { return true; },
        [&](const std::string& line) {
          self().Log().Error(QV_LOG_SERVICE, 209, Derived::kListName, "account entry %s cannot be loaded; skipped",
                             line.c_str());
        });
    RemoveTempFileOf(ListFile());
    accounts.RemoveTempFiles();
  }

  // Writes the accounts that changed since their last write, then the list
  // file when withList or when the list changed; then the old files go. A file
  // that went missing is written again.
  bool SaveLocked(bool withList) {
    auto missing = [](const std::string& path) { return !QVFIsExist(path.c_str(), 2); };
    for (auto& node : accounts.All())
      if (NodeDigest(*node) != node->written || missing(accounts.FileOf(Derived::AccountName(node->account))))
        node->dirty = true;
    bool ok = accounts.SaveFiles([](Node& n) {
      if (!Derived::SaveAccount(n.account, n.days)) return false;
      n.written = NodeDigest(n);
      return true;
    });
    if (!withList && !accounts.Changed() && !missing(ListFile())) return ok;
    qvplat::MakeFolder((std::string(MAIN_PATH) + "config").c_str(), 0755);
    IQVIniCtrl ini("%s", ListFile().c_str());
    ini.SetInfo("system", "idmax", "%u", idmax);
    self().ListExtras(ini);
    accounts.WriteLines(ini);
    ok = ini.Save() == 1 && ok;
    if (ok) accounts.ListSaved();
    return ok;
  }

  static std::string ListFile() { return std::string(MAIN_PATH) + "config/" + Derived::kListName + ".ini"; }

  // Rows of the console's account list; fill(row, node) adds the columns that
  // differ between the clients.
  template <class Fill>
  unsigned long UserList(tagUserList* rows, tagUserListEx* shortRows, unsigned long max, Fill&& fill) {
    std::lock_guard<std::mutex> hold(lock);
    unsigned long n = 0;
    for (auto& node : accounts.All()) {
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
    if (!ListableName(Derived::AccountName(*record), 64)) return kBadName;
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
      node = accounts.Add(std::move(fresh));
    } else {
      if (!node) node = FindId(id);
      if (!node) return kNoAccount;
      StopWorkerLocked(*node);
      record->lastaccess = node->account.lastaccess;
      const std::string oldName = Derived::AccountName(node->account);
      node->account = *record;
      node->account.id = node->id;
      accounts.Renamed(node, oldName);
    }
    // The new file and the list first; the old file goes once no list names it.
    SaveLocked(true);
    StartWorkerLocked(*node);
    stored(*record);
    QVISetUpdate(1);
    return 0;
  }

  unsigned long DeleteAccount(unsigned long id) {
    std::lock_guard<std::mutex> hold(lock);
    Node* node = FindId(id);
    if (!node) return kNoAccount;
    StopWorkerLocked(*node);
    accounts.Remove(node->id);
    // The list goes first, so that no saved list names an account whose file is gone.
    SaveLocked(true);
    QVISetUpdate(1);
    return 0;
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
    for (auto& node : accounts.All()) {
      if (!all && node->id != id) continue;
      for (const tagTransDayInfo& day : node->days) {
        if (n >= max) return static_cast<long>(n);
        if (day.date == 0 || day.date < from || day.date > to) continue;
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
      for (auto& node : accounts.All())
        if (node->worker) node->worker->RunControl(action == 2);
    }
    return 0;
  }

  QVFoundPeer foundPeer;
  Factory factory;
  std::mutex lock;
  uint32_t idmax = 1;
  qvacc::AccountList<Node, Keys> accounts;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace qvtrans
