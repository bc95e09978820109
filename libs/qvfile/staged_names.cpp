/*
 * Records each staged upload file so that one left by a crash can be removed later. An entry pairs
 * a file identity (device, inode, birth) with its path. Add keeps the entry in memory and appends
 * a line to the journal file; Forget and Remove drop it from memory only, and a later rewrite from
 * memory drops the line. Open replays the file, and IsOwn lets a folder listing recognise a staged
 * file. All state is under lock_, and count_ serves as a lock-free hint.
 */
#include "qvfile/staged_names.h"

#include <cinttypes>
#include <cstdio>

#include "platform/files.h"

namespace {

// Rewritten once this many lines were appended beyond those on record: each
// stage adds a line and none is taken out, so the file stays short.
constexpr size_t kRewriteAfter = 4096;

// Lowercase hex, two digits per byte: "/a" becomes "2f61".
std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Accepts only the lowercase digits Hex writes. Odd length, any other character or an empty result
// gives false.
bool FromHex(std::string_view hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  out->clear();
  for (size_t at = 0; at < hex.size(); at += 2) {
    const int high = value(hex[at]), low = value(hex[at + 1]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
  }
  return !out->empty();
}

// One line: device, inode, birth and the path in hexadecimal (a path may hold any byte but '\0').
std::string Line(const qvplat::FileIdentity& id, const std::string& path) {
  // Three 64-bit numbers take at most 20 digits each, so the head and its spaces fit in 80 bytes.
  char head[80];
  std::snprintf(head, sizeof head, "%" PRIu64 " %" PRIu64 " %" PRIu64 " ", id.device, id.inode, id.born);
  return head + Hex(path) + '\n';
}

// Takes 1 to 20 decimal digits, with no sign, space or other character.
bool Number(std::string_view text, uint64_t* out) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = value;
  return true;
}

// A line cut short by a crash, or anything else that does not parse, is skipped.
bool ParseLine(std::string_view line, qvplat::FileIdentity* id, std::string* path) {
  // Splits at the first three spaces; the hex path, which holds no space, is the rest.
  std::string_view field[4];
  for (int k = 0; k < 3; ++k) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    field[k] = line.substr(0, space);
    line.remove_prefix(space + 1);
  }
  field[3] = line;
  // Inode 0 is what a failed Add returns, so it is refused. The path must also be absolute.
  return Number(field[0], &id->device) && Number(field[1], &id->inode) && id->inode != 0 &&
         Number(field[2], &id->born) && FromHex(field[3], path) && path->front() == '/';
}

// A file that cannot be opened gives empty text, so Open then starts with an empty journal.
std::string ReadAll(const std::string& file) {
  std::string text;
  const int fd = qvplat::OpenFile(file.c_str(), qvplat::OpenMode::kReadExisting);
  if (fd < 0) return text;
  char buffer[65536];
  for (long n; (n = qvplat::ReadFile(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  qvplat::CloseFile(fd);
  return text;
}

}  // namespace

QVFStageJournal::~QVFStageJournal() { Close(); }

// Entries already in memory stay, and lines for them are skipped. Each other line is acted on at
// once: a path still holding that identity is deleted and reported, a path not there is dropped,
// and an unreachable one is kept as left over. The file is then rewritten from memory.
bool QVFStageJournal::Open(const std::string& file, std::vector<std::string>* removed) {
  std::lock_guard<std::mutex> hold(lock_);
  if (fd_ >= 0) qvplat::CloseFile(fd_);
  fd_ = -1;
  file_ = file;
  const std::string text = ReadAll(file);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // A last line without its newline is the one a crash may have cut.
    if (end == std::string::npos) break;  // cut short
    qvplat::FileIdentity id;
    std::string path;
    if (ParseLine(std::string_view(text).substr(at, end - at), &id, &path) && !entries_.count(KeyOf(id))) {
      switch (qvplat::RemoveIfIdentity(path.c_str(), id)) {
        case qvplat::IdentityRemoval::kRemoved:
          if (removed) removed->push_back(path);
          break;
        case qvplat::IdentityRemoval::kNotThere: break;
        case qvplat::IdentityRemoval::kUnreachable: entries_[KeyOf(id)] = Entry{id, path, true}; break;
      }
    }
    at = end + 1;
  }
  // count_ mirrors the size after every change under lock_, for IsOwn's quick check.
  count_.store(entries_.size());
  return RewriteLocked();
}

void QVFStageJournal::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  if (fd_ >= 0) qvplat::CloseFile(fd_);
  fd_ = -1;
  file_.clear();
}

// With no file set, only memory is kept. The content is replaced whole, with mode 0600, before the
// file is reopened for appending.
bool QVFStageJournal::RewriteLocked() {
  if (file_.empty()) return true;
  if (fd_ >= 0) qvplat::CloseFile(fd_);
  fd_ = -1;
  std::string text;
  for (const auto& [key, entry] : entries_) text += Line(entry.id, entry.path);
  if (!qvplat::ReplaceFileContent(file_.c_str(), text.data(), text.size(), 0600)) return false;
  fd_ = qvplat::OpenFile(file_.c_str(), qvplat::OpenMode::kAppendExisting);
  appended_ = 0;
  return fd_ >= 0;
}

void QVFStageJournal::AppendLocked(const qvplat::FileIdentity& id, const std::string& path) {
  if (file_.empty()) return;
  // Example: with 10 entries, lines are appended until appended_ passes 4106; after that the file
  // is rewritten from memory.
  if (appended_ > kRewriteAfter + entries_.size()) {
    RewriteLocked();  // holds the new entry already
    return;
  }
  // One write of one line: a crash leaves at most the last line cut short.
  const std::string line = Line(id, path);
  if (fd_ >= 0 && qvplat::WriteFile(fd_, line.data(), line.size())) ++appended_;
}

qvplat::FileIdentity QVFStageJournal::Add(int fd, const std::string& path) {
  qvplat::FileIdentity id;
  if (!qvplat::IdentityOf(fd, &id)) return {};
  std::lock_guard<std::mutex> hold(lock_);
  // Stored before the append, so a rewrite there already includes it.
  entries_[KeyOf(id)] = Entry{id, path, false};
  count_.store(entries_.size());
  AppendLocked(id, path);
  return id;
}

// Memory only. The line stays in the file until a rewrite, and a later Open removes nothing unless
// the path still holds this same file.
void QVFStageJournal::Forget(const qvplat::FileIdentity& id) {
  if (id.inode == 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  auto at = entries_.find(KeyOf(id));
  if (at != entries_.end() && at->second.id == id) entries_.erase(at);
  count_.store(entries_.size());
}

void QVFStageJournal::Remove(const qvplat::FileIdentity& id, const std::string& path) {
  if (id.inode == 0) return;
  // The file goes only if the path still holds this identity. The entry is forgotten whatever the
  // result.
  qvplat::RemoveIfIdentity(path.c_str(), id);
  Forget(id);
}

bool QVFStageJournal::IsOwn(std::string_view name, uint64_t device, uint64_t inode) const {
  // Most folders are listed while nothing is staged anywhere.
  if (count_.load(std::memory_order_relaxed) == 0 || inode == 0) return false;
  std::lock_guard<std::mutex> hold(lock_);
  // The name must also equal the last component of the recorded path, so a matching identity under
  // another name is not hidden.
  auto at = entries_.find(qvplat::FileIdentity{device, inode, 0});
  if (at == entries_.end()) return false;
  const std::string& path = at->second.path;
  const size_t slash = path.rfind('/');
  return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1) == name;
}

// Retries only the left-over entries from Open. Unreachable ones stay for a later sweep, and the
// file is rewritten only when something was erased.
void QVFStageJournal::Sweep(std::vector<std::string>* removed) {
  std::lock_guard<std::mutex> hold(lock_);
  bool changed = false;
  for (auto at = entries_.begin(); at != entries_.end();) {
    if (!at->second.leftOver) {
      ++at;
      continue;
    }
    const auto result = qvplat::RemoveIfIdentity(at->second.path.c_str(), at->second.id);
    if (result == qvplat::IdentityRemoval::kUnreachable) {
      ++at;
      continue;
    }
    if (result == qvplat::IdentityRemoval::kRemoved && removed) removed->push_back(at->second.path);
    at = entries_.erase(at);
    changed = true;
  }
  count_.store(entries_.size());
  if (changed) RewriteLocked();
}

size_t QVFStageJournal::Size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

QVFStageJournal& QVFStages() {
  // Never destroyed: a connection thread may still stage while the process ends.
  static QVFStageJournal* journal = new QVFStageJournal;
  return *journal;
}
