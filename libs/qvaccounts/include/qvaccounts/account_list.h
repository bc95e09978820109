// qvacc::AccountList: one list of accounts as every store keeps it:
//   [<section>] <prefix><i>=name|id   one line per account in a list file that
//                                     the store owns (it adds its own keys)
//   <folder><name>.ini                one file per account, in the store's form
// with the highest id, an index by name key, a dirty mark per account, and the
// files of renamed and deleted accounts, which go once the list that no longer
// names them is on disk (a crash in between never loses an account, and no
// account that no longer exists keeps a file).
//
// A line that cannot be loaded (bad name, id 0, a name or id used before it,
// over the store's maximum) is skipped, never the end of the list. A store that
// keeps such lines (KeepSkippedLines) has the next save write them back after
// the accounts, their ids reserved, so that a save loses nothing it could not read.
//
// Node is the store's: it holds `bool dirty` (its file lags behind) and Traits
// names it: static const char* Name(const Node&), static uint32_t Id(const Node&).
// Not thread-safe: the store's lock guards the list.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "qvaccounts/account_keys.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/ini_ctrl.h"

namespace qvacc {

// The suffix of the temporary file that a replacing write leaves when it is killed.
inline constexpr const char* kTempSuffix = ".tmp~";

// Removes the temporary file that a killed save of path left beside it.
inline void RemoveTempFileOf(const std::string& path) { qvplat::RemoveFile((path + kTempSuffix).c_str()); }

// Removes every "*.tmp~" file that killed saves left in folder.
inline void RemoveTempFilesIn(const std::string& folder) {
  qvplat::FolderReader reader;
  if (!reader.Open(folder.c_str())) return;
  std::vector<std::string> gone;
  std::string name;
  const size_t suffix = std::strlen(kTempSuffix);
  while (reader.Next(&name))
    if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kTempSuffix) == 0) gone.push_back(name);
  reader.Close();
  for (const auto& g : gone) qvplat::RemoveFile((folder + g).c_str());
}

template <class Node, class Traits>
class AccountList {
 public:
  using Nodes = std::list<std::unique_ptr<Node>>;

  // folder ends in '/'.
  AccountList(std::string folder, const char* section, const char* prefix)
      : folder_(std::move(folder)), section_(section), prefix_(prefix) {}
  AccountList(const AccountList&) = delete;
  AccountList& operator=(const AccountList&) = delete;

  // For a store that learns its folder only when it loads.
  void SetFolder(std::string folder) { folder_ = std::move(folder); }
  const std::string& Folder() const { return folder_; }
  std::string FileOf(const std::string& name) const { return folder_ + name + ".ini"; }
  Nodes& All() { return nodes_; }
  const Nodes& All() const { return nodes_; }
  size_t Size() const { return nodes_.size(); }
  void KeepSkippedLines() { keepSkipped_ = true; }
  bool HasKeptLines() const { return !kept_.empty(); }

  // The list's lines differ from what the list file holds.
  bool Changed() const { return changed_; }
  void MarkAllChanged() {
    changed_ = true;
    for (auto& n : nodes_) n->dirty = true;
  }

  Node* FindByName(const char* name) const {
    auto it = byName_.find(NameKey(name));
    return it == byName_.end() ? nullptr : it->second;
  }

  Node* FindById(uint32_t id) const {
    if (id == 0) return nullptr;
    for (auto& n : nodes_)
      if (Traits::Id(*n) == id) return n.get();
    return nullptr;
  }

  // Appends a node whose name and id the store has set; its file is written at
  // the next save.
  Node* Add(std::unique_ptr<Node> node) {
    node->dirty = true;
    Node* added = node.get();
    byName_[NameKey(Traits::Name(*added))] = added;
    nodes_.push_back(std::move(node));
    changed_ = true;
    return added;
  }

  // The store gave the node another name: the index follows, and the file of
  // the old name goes after the next save.
  void Renamed(Node* node, const std::string& oldName) {
    node->dirty = true;
    if (oldName == Traits::Name(*node)) return;
    byName_.erase(NameKey(oldName.c_str()));
    byName_[NameKey(Traits::Name(*node))] = node;
    stale_.push_back(oldName);
    changed_ = true;
  }

  // Takes the account out of the list; its file goes after the next save.
  std::unique_ptr<Node> Remove(uint32_t id) {
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](auto& n) { return Traits::Id(*n) == id; });
    if (it == nodes_.end()) return nullptr;
    std::unique_ptr<Node> gone = std::move(*it);
    nodes_.erase(it);
    byName_.erase(NameKey(Traits::Name(*gone)));
    stale_.emplace_back(Traits::Name(*gone));
    changed_ = true;
    return gone;
  }

  // Replaces the list with the section's lines in number order. make(name, id)
  // builds the node (reading its file) or returns null when the store refuses
  // it; idFree(id) tells whether another list of the same file uses the id.
  // Every line raises *idmax above its id. skipped(line) hears of each line
  // that is not loaded.
  template <class Make, class IdFree, class Skipped>
  void Load(const IQVIniCtrl& list, uint32_t* idmax, size_t max, Make&& make, IdFree&& idFree, Skipped&& skipped) {
    nodes_.clear();
    byName_.clear();
    stale_.clear();
    kept_.clear();
    for (const auto& key : NumberedKeys(list, section_, prefix_)) {
      const char* value = list.GetKey(section_, key.c_str());
      const std::string line = value ? value : "";
      char name[64] = {};
      uint32_t id = 0;
      list.GetInfo(section_, key.c_str(), "", "S64|L", name, &id);
      std::unique_ptr<Node> node;
      if (name[0] && id != 0 && ListableName(name) && !FindByName(name) && !FindById(id) && idFree(id) &&
          (max == 0 || nodes_.size() < max))
        node = make(static_cast<const char*>(name), id);
      if (!node) {
        if (keepSkipped_ && !line.empty()) {
          kept_.push_back(line);
          if (id != 0 && id >= *idmax) *idmax = id + 1;
        }
        skipped(line);
        continue;
      }
      if (id >= *idmax) *idmax = id + 1;
      node->dirty = false;
      byName_[NameKey(Traits::Name(*node))] = node.get();
      nodes_.push_back(std::move(node));
    }
    changed_ = false;
  }

  // Names of account files in the folder that no loaded account owns (at most
  // 64, the form of QVIGetUserList).
  std::vector<std::string> UnlistedFiles() const {
    char files[4096] = {};
    std::snprintf(files, sizeof files, "%s", folder_.c_str());
    const int count = QVIGetUserList(files);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      std::string name(files + i * 64, ::strnlen(files + i * 64, 64));
      if (!FindByName(name.c_str())) out.push_back(std::move(name));
    }
    return out;
  }

  // A kept line whose name now has an account is dropped.
  void ForgetKeptOf(const char* name) {
    const std::string key = NameKey(name);
    kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                               [&](const std::string& line) {
                                 return NameKey(line.substr(0, line.find('|')).c_str()) == key;
                               }),
                kept_.end());
  }

  // Writes the file of every changed account: write(node) is true once the
  // file is on disk. True when every file reached the disk.
  template <class Write>
  bool SaveFiles(Write&& write) {
    bool ok = QVFCreateDirectory(folder_.c_str()) != 0;
    for (auto& n : nodes_) {
      if (!n->dirty) continue;
      if (write(*n))
        n->dirty = false;
      else
        ok = false;
    }
    return ok;
  }

  // Writes the section: the accounts for which listed(node) holds, in list
  // order, then the kept lines; surplus keys up to 9999 go.
  template <class Listed>
  void WriteLines(IQVIniCtrl& list, Listed&& listed) const {
    long i = 0;
    for (auto& n : nodes_)
      if (listed(*n))
        list.SetInfo(section_, list.KEY("%s%ld", prefix_, i++), "%s|%d", Traits::Name(*n),
                     static_cast<int>(Traits::Id(*n)));
    for (const auto& line : kept_) list.SetString(section_, list.KEY("%s%ld", prefix_, i++), line.c_str());
    list.RemoveOther(section_, prefix_, static_cast<long>(std::strlen(prefix_)), i, 9999);
  }
  void WriteLines(IQVIniCtrl& list) const {
    WriteLines(list, [](const Node&) { return true; });
  }

  // The list file is on disk: files of names that no account holds now go.
  void ListSaved() {
    for (const auto& name : stale_) {
      const bool inUse =
          std::any_of(nodes_.begin(), nodes_.end(), [&](auto& n) { return name == Traits::Name(*n); });
      if (!inUse) qvplat::RemoveFile(FileOf(name).c_str());
    }
    stale_.clear();
    changed_ = false;
  }

  // Removes the temporary files that killed saves left in the folder.
  void RemoveTempFiles() const { RemoveTempFilesIn(folder_); }

 private:
  std::string folder_;
  const char* const section_;
  const char* const prefix_;
  Nodes nodes_;
  std::unordered_map<std::string, Node*> byName_;
  std::vector<std::string> stale_;  // old names whose files go after the next list save
  std::vector<std::string> kept_;   // lines that could not be loaded, written back as they were
  bool changed_ = false;
  bool keepSkipped_ = false;
};

}  // namespace qvacc
