/*
 * Browses a server's folder tree for a remote-folder chooser. All items live in one vector: item 0
 * is the root "/", and each item keeps its parent's index and its children's indices. Fill appends
 * the entries of one GetSubDirs reply under a parent. Open lists the root and then walks the start
 * path one component at a time, expanding and selecting each folder it finds. PathOf rebuilds a
 * path from the parent links.
 */
#include "conforms/remote_dir_form.h"

#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "qvfile/file_find.h"

CDlgRemoteDirForm::CDlgRemoteDirForm(CSrvConnect* connection, std::string startPath, uint32_t listFiles)
    : connection_(connection), start_(std::move(startPath)), listFiles_(listFiles), path_(start_) {
  Item top;
  top.name = "/";
  items_.push_back(top);
}

bool CDlgRemoteDirForm::Fill(int parent, const std::string& path) {
  // Counts every request, including requests that fail.
  ++listings_;
  const ReplyView reply = connection_->GetSubDirs(path.c_str(), listFiles_);
  if (!reply) return false;
  for (const ListingEntry& e : ReadListing(reply)) {
    Item item;
    item.name = e.name;
    item.folder = (e.head.flags & QVF_FOLDER) != 0;
    item.parent = parent;
    items_.push_back(std::move(item));
    // The new item's id is its index just after push_back.
    items_[static_cast<size_t>(parent)].children.push_back(static_cast<int>(items_.size() - 1));
  }
  return true;
}

bool CDlgRemoteDirForm::Open(std::vector<int>* opened) {
  // Every item except the root is dropped, so ids from an earlier Open no longer apply.
  items_.resize(1);
  items_[kTop].children.clear();
  if (!Fill(kTop, "/")) return false;
  std::string path = start_;
  // Backslashes become slashes, so "a\b" and "a/b" walk the same way. Empty components, as from
  // "//" or a leading slash, are skipped.
  for (char& c : path)
    if (c == '\\') c = '/';
  int at = kTop;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    const std::string component = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (component.empty()) continue;
    const int child = FindChild(at, component);
    // The walk stops at the first name the listing lacks. The selection stays on the last folder
    // found, or path_ stays the start path when none was found.
    if (child < 0) break;
    Expand(child);
    Select(child);
    if (opened) opened->push_back(child);
    at = child;
  }
  return true;
}

int CDlgRemoteDirForm::FindChild(int parent, const std::string& name) const {
  for (int child : At(parent).children)
    if (At(child).name == name) return child;
  return -1;
}

void CDlgRemoteDirForm::Expand(int item) {
  // Ids out of range and items that are not folders are ignored. A failed Fill leaves the item
  // with no children.
  if (item < 0 || static_cast<size_t>(item) >= items_.size() || !At(item).folder) return;
  // Children listed before stay in the vector, unreachable: ids stay stable.
  items_[static_cast<size_t>(item)].children.clear();
  Fill(item, PathOf(item));
}

void CDlgRemoteDirForm::Select(int item) {
  if (item < 0 || static_cast<size_t>(item) >= items_.size()) return;
  selected_ = item;
  path_ = PathOf(item);
}

std::string CDlgRemoteDirForm::PathOf(int item) const {
  std::string path;
  // An item "b" under "a", which is under the root, gives "/a/b/". The root itself gives "/".
  for (int at = item; at > kTop; at = At(at).parent) path = At(at).name + "/" + path;
  return "/" + path;
}
