/*
 * Keeps per-key path statistics as a tree of name nodes, each with a hit count and a last tick,
 * and saves and reloads it as a text day file. A path is split into names and walked from the
 * root, with siblings in a linked list and children below. Every update adds to each node it
 * passes, so a folder totals its descendants. Save writes key, depth, count, time and name per
 * line, and LoadInfo rebuilds the paths from the depths. One mutex guards the tree; the Locked
 * helpers expect it held.
 */
#include "qvplus/file_info.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvfile/paths.h"
#include "qvfile/safe_name.h"
#include "qvmemory/fields.h"
#include "qvtimer/clock.h"
#include "qvtimer/dates.h"

// Nodes of different keys share the same lists but never match each other in FindSibling.
struct QVPFileNode {
  unsigned long key;
  uint32_t tick;
  unsigned long count;
  std::string name;
  QVPFileNode* child = nullptr;
  QVPFileNode* next = nullptr;
};

namespace {

constexpr size_t kPathMax = 260;
constexpr size_t kLineMax = 258;
// Four numbers, four separators and a name: "0|0|0|5|/" is a whole line. Skipping
// shorter ones by a wider rule would drop a top node written just after midnight,
// and with it every node below.
constexpr size_t kShortestLine = 9;
constexpr unsigned long kLevels = 16;

void FreeTree(QVPFileNode* node) {
  // Siblings iteratively, children recursively: depth is bounded by the path length.
  while (node) {
    QVPFileNode* next = node->next;
    FreeTree(node->child);
    delete node;
    node = next;
  }
}

// Normalizes the separators, keeps a leading '/' as a name of its own and drops empty names, so
// '/a//b' gives '/', 'a', 'b'.
std::vector<std::string> SplitPath(const char* path) {
  std::vector<std::string> parts;
  if (!path) return parts;
  const std::string text = QVFSlashPath(std::string_view(path, ::strnlen(path, kPathMax)));
  size_t i = 0;
  if (!text.empty() && text[0] == '/') {
    parts.emplace_back("/");
    i = 1;
  }
  while (i < text.size()) {
    size_t end = text.find('/', i);
    if (end == std::string::npos) end = text.size();
    if (end > i) parts.emplace_back(text.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

// Names compare without regard to case, so 'Docs' and 'docs' under one key share a node.
QVPFileNode* FindSibling(QVPFileNode* first, unsigned long key, const std::string& name) {
  for (QVPFileNode* n = first; n; n = n->next)
    if (n->key == key && ::strcasecmp(n->name.c_str(), name.c_str()) == 0) return n;
  return nullptr;
}

void WriteNodes(const QVPFileNode* node, int depth, std::string* out) {
  for (; node; node = node->next) {
    char head[96];
    int hhmmss = QVTGetTimeFromTick(node->tick);
    // Inner nodes write count 0, because loading re-adds each leaf's count to every name on its
    // path; writing the totals as well would count them twice.
    std::snprintf(head, sizeof head, "%d|%d|%d|%d|", static_cast<int>(node->key), depth,
                  node->child ? 0 : static_cast<int>(node->count), hhmmss);
    out->append(head);
    out->append(node->name);
    out->append("\r\n");
    WriteNodes(node->child, depth + 1, out);
  }
}

bool ReadNumber(std::string_view* rest, unsigned long* out) {
  size_t bar = rest->find('|');
  // A field must be 1 to 11 characters before its '|', which leaves room for the terminator in
  // digits.
  if (bar == std::string_view::npos || bar == 0 || bar > 11) return false;
  char digits[12] = {};
  std::memcpy(digits, rest->data(), bar);
  char* end = nullptr;
  long value = std::strtol(digits, &end, 10);
  if (end != digits + bar) return false;  // a NUL or any other non-digit inside the field
  *out = static_cast<unsigned long>(static_cast<uint32_t>(value));
  rest->remove_prefix(bar + 1);
  return true;
}

}  // namespace

namespace qvplus {

bool ParseFileInfoLine(std::string_view line, FileInfoLine* out) {
  // Longer lines are cut rather than refused, so an overlong name loses its tail.
  if (line.size() > kLineMax) line = line.substr(0, kLineMax);
  if (line.size() < kShortestLine) return false;
  std::string_view rest = line;
  if (!ReadNumber(&rest, &out->key) || !ReadNumber(&rest, &out->depth) || !ReadNumber(&rest, &out->count) ||
      !ReadNumber(&rest, &out->time))
    return false;
  // The name must be non-empty and hold no NUL, CR or LF.
  if (rest.empty() || rest.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  qvm::SetField(out->name, rest);
  return out->depth < kLevels;
}

}  // namespace qvplus

QVPFileInfo::~QVPFileInfo() { Release(); }

void QVPFileInfo::FreeLocked() {
  FreeTree(root_);
  root_ = nullptr;
}

void QVPFileInfo::Release() {
  std::lock_guard<std::mutex> hold(lock_);
  FreeLocked();
}

void QVPFileInfo::Emypt() {
  std::lock_guard<std::mutex> hold(lock_);
  // Emptying a non-empty tree marks it changed, so the next Save writes the empty state.
  if (root_) changed_ = true;
  FreeLocked();
}

bool QVPFileInfo::Changed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return changed_;
}

void QVPFileInfo::UpdateLocked(unsigned long key, const char* path, unsigned long tick, unsigned long add) {
  if (tick == 0) tick = TMTick.load();
  QVPFileNode** level = &root_;
  for (const std::string& part : SplitPath(path)) {
    QVPFileNode* node = FindSibling(*level, key, part);
    if (!node) {
      node = new QVPFileNode{key, 0, 0, part};
      // New nodes go to the end of their list, so Save writes names in the order they were first
      // seen.
      QVPFileNode** tail = level;
      while (*tail) tail = &(*tail)->next;
      *tail = node;
    }
    // Every node on the path gets the count and the tick, so a folder's count is the sum of all
    // that was added below it.
    node->count += add;
    node->tick = static_cast<uint32_t>(tick);
    level = &node->child;
  }
}

void QVPFileInfo::UpdateInfo(unsigned long key, const char* path, unsigned long tick, unsigned long add,
                             int markChanged) {
  std::lock_guard<std::mutex> hold(lock_);
  UpdateLocked(key, path, tick, add);
  if (markChanged) changed_ = true;
}

void QVPFileInfo::GetInfo(unsigned long key, const char* path, unsigned long* tick, unsigned long* count) {
  std::lock_guard<std::mutex> hold(lock_);
  unsigned long t = 0, c = 0;
  QVPFileNode* level = root_;
  QVPFileNode* node = nullptr;
  std::vector<std::string> parts = SplitPath(path);
  for (const std::string& part : parts) {
    node = FindSibling(level, key, part);
    if (!node) break;
    level = node->child;
  }
  // If any name is not found, or the path is empty, both results are 0.
  if (node && !parts.empty()) {
    t = node->tick;
    c = node->count;
  }
  if (tick) *tick = t;
  if (count) *count = c;
}

int QVPFileInfo::Save(const char* fileFormat, ...) {
  char path[kPathMax + 40];
  va_list args;
  va_start(args, fileFormat);
  int n = std::vsnprintf(path, sizeof path, fileFormat, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  // With no change marked, success is reported without writing the file.
  if (!changed_) return 1;
  std::string text;
  WriteNodes(root_, 0, &text);
  return QVFReplaceFile(path, text.data(), text.size(), 0644);
}

int QVPFileInfo::LoadInfo(const char* folder, unsigned long date, int withCounts) {
  char path[kPathMax + 40];
  // Day files are named by the date padded to eight digits, such as 20240315.log, after the folder
  // text as given.
  int n = std::snprintf(path, sizeof path, "%s%08d.log", folder ? folder : "", static_cast<int>(date));
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
  std::string content;
  if (!QVFReadWholeFile(path, &content)) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  std::string names[kLevels];
  // known[d] says whether a line at depth d was accepted for the current key. A line whose parent
  // depth is unknown is dropped, and its whole subtree with it.
  bool known[kLevels] = {};
  unsigned long lastKey = 0;
  bool anyKey = false;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    qvplus::FileInfoLine parsed;
    if (!qvplus::ParseFileInfoLine(line, &parsed)) continue;
    // A new key starts a new tree, so depths known under the previous key no longer count.
    if (!anyKey || parsed.key != lastKey) {
      for (unsigned long i = 0; i < kLevels; ++i) known[i] = false;
      lastKey = parsed.key;
      anyKey = true;
    }
    if (parsed.depth > 0 && !known[parsed.depth - 1]) continue;
    names[parsed.depth] = parsed.name;
    known[parsed.depth] = true;
    for (unsigned long i = parsed.depth + 1; i < kLevels; ++i) known[i] = false;
    std::string joined;
    for (unsigned long i = 0; i <= parsed.depth; ++i) {
      // No '/' follows a root named '/', so '/', 'home' and 'a' join as '/home/a'.
      if (i > 0 && !(i == 1 && names[0] == "/")) joined += '/';
      joined += names[i];
    }
    uint32_t tick = QVTGetTMTick(static_cast<int>(date), static_cast<int>(parsed.time));
    // With counts off, the paths and ticks are rebuilt but no hits are added.
    UpdateLocked(parsed.key, joined.c_str(), tick, withCounts ? parsed.count : 0);
  }
  // Lines that fail to parse are skipped; 1 means the file was read, not that any line was kept.
  return 1;
}
