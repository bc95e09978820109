// qvacc::ServiceAccounts: the account list that the database and the file
// service keep alike. Accounts in list order, each with its 30 day records and
// a dirty mark, kept by the account-list engine (account_list.h); the
// configuration version that every change steps; the files
//   <root><kListFile>              [system] idmax; [accounts] account<i>=name|id
//   <root><kAccountFolder><name>.ini   one account, written only when it changed
//
// A store derives from it (CRTP) with its account record as Record and names
// what differs between the services:
//   static constexpr const char* kListFile, kAccountFolder, kLogTag ("qvdbsrv")
//   static bool NameAllowed(const Record&)               may the name be stored
//   void LoadAccountFile(Node*), bool WriteAccountFile(const Node&)
//   static uint32_t TotalKind(const Record&)             kind column of total rows
// One lock (lock_) guards the list, the counters and the day records.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qvaccounts/account_keys.h"
#include "qvaccounts/account_list.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/command_string.h"
#include "qvmemory/fields.h"
#include "qvplus/digest.h"
#include "qvplus/result_codes.h"
#include "qvplus/rule_checks.h"
#include "qvplus/trans_stats.h"
#include "qvtimer/clock.h"

class IQVOnline;

namespace qvacc {

// Removes every key, so that the file is written from empty in our order.
inline void ClearIni(IQVIniCtrl& ini) {
  for (const auto& section : ini.Sections())
    for (const auto& key : ini.Keys(section.c_str())) ini.Remove(section.c_str(), key.c_str());
}

template <class Record>
struct AccountNode {
  Record account{};
  tagTransDayInfo days[QVP_TRANS_DAYS]{};
  bool dirty = true;  // the file does not hold the account yet
};

// How the engine reads a node whose record has name and id fields.
template <class Node>
struct RecordKeys {
  static const char* Name(const Node& n) { return n.account.name; }
  static uint32_t Id(const Node& n) { return n.account.id; }
};

template <class Derived, class Record>
class ServiceAccounts {
 public:
  using Node = AccountNode<Record>;

  ServiceAccounts(std::string root, uint32_t maxAccounts, IQVOnline* online)
      : root_(std::move(root)),
        maxAccounts_(maxAccounts),
        online_(online),
        list_(root_ + Derived::kAccountFolder, "accounts", "account") {}
  ServiceAccounts(const ServiceAccounts&) = delete;
  ServiceAccounts& operator=(const ServiceAccounts&) = delete;

  // Marks every account changed so that the next Save rewrites every file.
  void MarkAllChanged() {
    std::lock_guard<std::mutex> hold(lock_);
    list_.MarkAllChanged();
  }

  uint32_t DelAccount(uint32_t id) {
    std::unique_ptr<Node> gone;  // freed after the lock is let go
    std::lock_guard<std::mutex> hold(lock_);
    gone = list_.Remove(id);
    if (!gone) return QV_ERR_ACCOUNTNOTEXIST;
    Changed();
    return QV_SUCCESS;
  }

  uint32_t SetPasswd(uint32_t id, const char* password) {
    std::lock_guard<std::mutex> hold(lock_);
    Node* n = FindById(id);
    if (!n) return QV_ERR_ACCOUNTNOTEXIST;
    const char* text = password ? password : "";
    if (n->account.passwordKind == QVP_PASSWD_MD5)
      QVPMakeMd5(n->account.password, sizeof n->account.password, text, std::strlen(text));
    else
      qvm::SetField(n->account.password, text);
    n->dirty = true;
    Changed();
    return QV_SUCCESS;
  }

  void GetTransInfo(uint32_t id, tagTransDayInfo days[QVP_TRANS_DAYS]) {
    std::lock_guard<std::mutex> hold(lock_);
    if (Node* n = FindById(id)) std::copy(n->days, n->days + QVP_TRANS_DAYS, days);
  }

  int32_t GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows) {
    std::lock_guard<std::mutex> hold(lock_);
    uint32_t n = 0;
    for (auto& node : list_.All()) {
      if (id != 0xFFFFFFFFu && node->account.id != id) continue;
      for (const auto& day : node->days) {
        if (n >= count) return static_cast<int32_t>(n);
        if (day.date == 0 || day.date < from || day.date > to) continue;
        rows[n] = tagTotalInfo{};
        qvm::SetField(rows[n].name, node->account.name);
        rows[n].kind = Derived::TotalKind(node->account);
        rows[n].day = day;
        ++n;
      }
    }
    return static_cast<int32_t>(n);
  }

  uint32_t Version() const {
    std::lock_guard<std::mutex> hold(lock_);
    return version_;
  }

  uint32_t Count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<uint32_t>(list_.Size());
  }

  const std::string& Root() const { return root_; }
  std::string AccountFile(const char* name) const { return list_.FileOf(name); }

 protected:
  Node* FindByName(const char* name) { return list_.FindByName(name); }
  Node* FindById(uint32_t id) { return list_.FindById(id); }

  void Changed() {
    ++version_;
    QVISetUpdate(1);
  }

  // Replaces the accounts with those of the list and the account folder.
  // Account files that no line names are taken in with new ids. Returns the
  // account added last, or null.
  Node* LoadLocked(IQVIniCtrl& list) {
    idmax_ = static_cast<uint32_t>(std::max<long>(1, list.GetInt("system", "idmax", 1)));
    Node* last = nullptr;
    auto make = [&](const char* name, uint32_t id) {
      auto node = std::make_unique<Node>();
      qvm::SetField(node->account.name, name);
      node->account.id = id;
      if (!Derived::NameAllowed(node->account)) return std::unique_ptr<Node>();
      self().LoadAccountFile(node.get());
      last = node.get();
      return node;
    };
    list_.Load(
        list, &idmax_, maxAccounts_, make, [](uint32_t) { return true; },
        [](const std::string& line) { std::fprintf(stderr, "%s: account entry skipped: %s\n", Derived::kLogTag, line.c_str()); });
    for (const auto& name : list_.UnlistedFiles()) {
      if (maxAccounts_ && list_.Size() >= maxAccounts_) break;
      if (auto node = make(name.c_str(), idmax_)) {
        ++idmax_;
        list_.ForgetKeptOf(name.c_str());
        list_.Add(std::move(node));  // the list must name it now
      }
    }
    return last;
  }

  // Writes the changed accounts and the list (idmax, what extras(list) adds to
  // [system], the accounts); then the old files go. True when all reached the disk.
  template <class Extras>
  bool SaveLocked(Extras&& extras) {
    bool ok = list_.SaveFiles([&](const Node& n) { return self().WriteAccountFile(n); });
    IQVIniCtrl list("%s%s", root_.c_str(), Derived::kListFile);
    list.SetInfo("system", "idmax", "%d", static_cast<int>(idmax_));
    extras(list);
    list_.WriteLines(list);
    ok = (list.Save() == 1) && ok;
    // Old files go only once the list and the new files are on disk.
    if (ok) list_.ListSaved();
    return ok;
  }

  // The temporary files of killed saves (list file and account files).
  void RemoveTempFilesLocked() {
    RemoveTempFileOf(root_ + Derived::kListFile);
    list_.RemoveTempFiles();
  }

  // Rows of the console's account list; fill(row, record) adds the columns
  // that differ between the services.
  template <class Fill>
  uint32_t UserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count, Fill&& fill) {
    std::lock_guard<std::mutex> hold(lock_);
    uint32_t n = 0;
    for (auto& node : list_.All()) {
      if (n >= count) break;
      const Record& a = node->account;
      if (rows) {
        tagUserList& r = rows[n];
        r = tagUserList{};
        r.id = a.id;
        r.expiry = a.expiry;
        r.modified = a.modified;
        r.lastLogon = a.lastLogon;
        qvm::SetField(r.account, a.name);
        qvm::SetField(r.user, a.username);
        qvm::SetField(r.memo, a.memo);
        r.disabled = a.disabled;
        fill(r, a);
        QVPFillUserListToday(&r, node->days);
      }
      if (shortRows) {
        shortRows[n] = tagUserListEx{};
        shortRows[n].id = a.id;
        qvm::SetField(shortRows[n].account, a.name);
      }
      ++n;
    }
    return n;
  }

  // Version-gated copies for the peers: copy(record) runs only while version
  // differs from the store's, and version then takes the store's.
  template <class Copy>
  uint32_t CopyIfChanged(uint32_t id, uint32_t& version, Copy&& copy) {
    std::lock_guard<std::mutex> hold(lock_);
    if (version == version_) return QV_SUCCESS;
    version = version_;
    Node* n = FindById(id);
    if (!n) return QV_ERR_ACCOUNTNOTEXIST;
    copy(n->account);
    return QV_SUCCESS;
  }

  // Puts a checked record (fresh->account) in the list: over the account of
  // the same name, which must have the id, or over the account of the id, or
  // as a new account. keep(record, old) carries over, when an account is
  // replaced, what the console does not send. Under the lock. On success
  // *stored is the record as kept.
  template <class Keep>
  uint32_t PlaceLocked(uint32_t id, std::unique_ptr<Node> fresh, Keep&& keep, const Record** stored) {
    Record& a = fresh->account;
    Node* target = FindByName(a.name);
    if (target) {
      if (id == 0 || target->account.id != id) return QV_ERR_ACCOUNTEXIST;
    } else if (id != 0) {
      target = FindById(id);
      if (!target) return QV_ERR_ACCOUNTNOTEXIST;
    }
    if (target) {
      a.id = target->account.id;
      a.lastLogon = target->account.lastLogon;
      keep(a, target->account);
      const std::string oldName = target->account.name;
      target->account = a;
      list_.Renamed(target, oldName);
      *stored = &target->account;
    } else {
      if (maxAccounts_ && list_.Size() >= maxAccounts_) return QV_ERR_OVERMAX;
      a.id = idmax_++;
      *stored = &list_.Add(std::move(fresh))->account;
    }
    Changed();
    return QV_SUCCESS;
  }

  // A peer's logon: the checks that both services make, in their order (the
  // account, its type, disabled, expiry, network card, the address rules,
  // password), then admit(record, &entry) for the online registry's entry
  // and the session limits, then the logon is counted and admitted(record)
  // sees the account as stored. The card and address rules come before the
  // password, so that their refusal answers alike whatever the password and
  // tells nothing of it. id and onlineId stay zero unless it succeeds.
  template <class Block, class Admit, class Admitted>
  uint32_t Logon(const Block& block, const uint8_t address[4], uint32_t& id, uint64_t& onlineId, Admit&& admit,
                 Admitted&& admitted) {
    id = 0;
    onlineId = 0;
    const std::string user(block.user, ::strnlen(block.user, sizeof block.user));
    const std::string password(block.password, ::strnlen(block.password, sizeof block.password));
    std::lock_guard<std::mutex> hold(lock_);
    Node* n = FindByName(user.c_str());
    if (!n) return QV_ERR_ACCOUNTNOTEXIST;
    Record& a = n->account;
    if (a.type != block.type) return QV_ERR_DENIED;
    if (a.disabled) return QV_ERR_DISABLED;
    if (static_cast<uint32_t>(YYYYMMDD.load()) >= a.expiry) return QV_ERR_EXPIRED;
    if (QVICHKNetcard(block.mac, a.netcard, 64, a.cardPolicy) == 0) return QV_ERR_NETWORKCARD;
    if (QVPAddressRefused(address, a.ipaccess, 64)) return QV_ERR_IPADDRESS;
    if (QVPChkpasswd(a.passwordKind, password.c_str(), qvm::GetField(a.password).c_str()) != 0)
      return QV_ERR_PASSWORD;
    uint64_t entry = 0;
    if (uint32_t refused = admit(static_cast<const Record&>(a), &entry)) return refused;
    id = a.id;
    onlineId = entry;
    a.lastLogon = TMTick.load();
    QVPRptTranslogin(n->days);
    n->dirty = true;
    admitted(static_cast<const Record&>(a));
    return QV_SUCCESS;
  }

  const std::string root_;
  const uint32_t maxAccounts_;
  IQVOnline* online_;
  mutable std::mutex lock_;
  uint32_t version_ = 1;
  uint32_t idmax_ = 1;
  AccountList<Node, RecordKeys<Node>> list_;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace qvacc
