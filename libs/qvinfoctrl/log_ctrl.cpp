/*
 * Keeps an in-memory log whose entries Write appends to entries_. Each entry is stamped with local
 * date and time and numbered by a rising sequence, so entries_ stays sorted by sequence. Flush
 * appends the unflushed range to per-day files named yyyymmdd.log, and LoadLocal rebuilds the list
 * from those files with fresh numbering. Read copies entries by sequence and date, and Clean wipes
 * both files and memory. list_ guards entries_ and the counters, while flush_ serializes flushing,
 * reloading, cleaning and destruction. Every path that takes both locks takes flush_ before list_.
 * LOGSqlError and QVISetLogEnv stand apart: the first writes SQL error text to a per-second file,
 * the second sets process-wide settings.
 */
#include "qvinfoctrl/log_ctrl.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "log_line.h"
#include "platform/files.h"
#include "platform/install_path.h"
#include "platform/wall_clock.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/alloc.h"
#include "qvmemory/fields.h"

// An entry takes exactly the room its texts need: the header, then who and
// text, each terminated.
struct QVILogEntry {
  // Write numbers entries from counter_ and LoadLocal from 1. Flushing and Read binary-search
  // entries_ on this field.
  uint32_t sequence;
  // Decimal yyyymmdd built from local time. Beside it, time is hhmmss, so 9:05:03 is 90503.
  uint32_t date;
  uint32_t time;
  uint32_t value;
  uint8_t type;
  uint8_t event;
  // Byte counts of who and text, without terminators, which is how every reader takes them.
  uint8_t whoLength;
  uint8_t textLength;
  char texts[1];

  const char* Who() const { return texts; }
  // The text starts one byte past the end of who.
  const char* Text() const { return texts + whoLength + 1; }
};

namespace {

// LoadLocal skips day files dated before this value, and 0 keeps every one.
std::atomic<long> g_keepFromDate{0};
// At 0, Write drops every entry not forced, while Error always forces.
std::atomic<long> g_verbose{1};

constexpr unsigned kDayFileMode = 0640;
// LoadLocal reloads at most this many of the newest day files.
constexpr size_t kMaxDayFiles = 998;

// Blanks for the bytes that would end a line, and for '|' where it would shift
// the fields of a reload.
std::string Defuse(const char* text, size_t max, bool barToo) {
  // The copy is cut at max bytes. Write defuses who with barToo and the text without it, so a '|'
  // survives only in the text.
  std::string s(text, ::strnlen(text, max));
  for (char& c : s)
    if (c == '\r' || c == '\n' || (barToo && c == '|')) c = ' ';
  return s;
}

QVILogEntry* NewEntry(const std::string& who, const std::string& text) {
  // sizeof already counts texts[1], so the extra byte gives room for both texts plus a byte after
  // each.
  unsigned long size = sizeof(QVILogEntry) + who.size() + text.size() + 1;
  // A failed allocation returns nullptr. Header fields other than the two lengths are left for the
  // caller to set.
  auto* e = reinterpret_cast<QVILogEntry*>(QVMAlloc(size));
  if (!e) return nullptr;
  e->whoLength = static_cast<uint8_t>(who.size());
  e->textLength = static_cast<uint8_t>(text.size());
  std::memcpy(e->texts, who.data(), who.size());
  std::memcpy(e->texts + who.size() + 1, text.data(), text.size());
  return e;
}

void FreeEntry(QVILogEntry* e) {
  char* block = reinterpret_cast<char*>(e);
  QVMFree(block);
}

// "yyyymmdd.log": the date, or 0 for any other name.
uint32_t DayFileDate(const std::string& name) {
  // For example, "12345678.log" gives 12345678 and "1234567x.log" gives 0. Only digits are
  // checked, not month or day ranges, and "00000000.log" also reads as 0.
  if (name.size() != 12 || name.compare(8, 4, ".log") != 0) return 0;
  uint32_t date = 0;
  for (int i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    date = date * 10 + uint32_t(name[i] - '0');
  }
  return date;
}

std::string DayFilePath(const std::string& folder, uint32_t date) {
  if (folder.empty()) return std::string();
  char name[16];
  // %08u keeps eight digits, and the name is appended to folder with no separator added.
  std::snprintf(name, sizeof(name), "%08u.log", date);
  return folder + name;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
  int fd = qvplat::OpenFile(path.c_str(), qvplat::OpenMode::kReadExisting);
  if (fd < 0) return false;
  char buf[65536];
  long n;
  while ((n = qvplat::ReadFile(fd, buf, sizeof(buf))) > 0) content->append(buf, static_cast<size_t>(n));
  qvplat::CloseFile(fd);
  // True only when reading stopped at end of file. On a read error the partial content is kept,
  // but false makes LoadLocal skip that day.
  return n == 0;
}

}  // namespace

void QVISetLogEnv(long keepFromDate, long verbose) {
  // Relaxed stores: the values only steer later Write and LoadLocal calls and order nothing else.
  g_keepFromDate.store(keepFromDate, std::memory_order_relaxed);
  g_verbose.store(verbose, std::memory_order_relaxed);
}

void LOGSqlError(const char* text) {
  if (!text) return;
  std::tm tm{};
  // Nothing is written for null text or when the local time cannot be read.
  if (!qvplat::LocalTime(qvplat::WallClockSeconds(), &tm)) return;
  std::string folder = qvplat::InstallFolder() + "sqlerror";
  qvplat::MakeFolder(folder.c_str(), 0750);
  char name[48];
  // The time half is not zero-padded, so 9:05:03 yields "_90503.txt".
  std::snprintf(name, sizeof(name), "/%d_%d.txt", (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday,
                tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec);
  // Appended, and in one write: a second failure of the same second joins the
  // first instead of replacing it.
  std::string record = std::string(text) + "\r\n\r\n";
  int fd = qvplat::OpenFile((folder + name).c_str(), qvplat::OpenMode::kAppendCreate, 0640);
  if (fd < 0) return;
  qvplat::WriteFile(fd, record.data(), record.size());
  qvplat::CloseFile(fd);
}

IQVLogCtrl::IQVLogCtrl(int loadOld, const char* folderFormat, ...) {
  if (folderFormat) {
    va_list args;
    va_start(args, folderFormat);
    // vsnprintf truncates a longer folder to folder_'s size.
    std::vsnprintf(folder_, sizeof(folder_), folderFormat, args);
    va_end(args);
  }
  // The folder is GBK text like every path of the system; the file system sees
  // its converted form. A folder that cannot be converted stays empty, so
  // flushes fail and keep their entries.
  std::string native;
  if (folder_[0] && QVFNativePath(folder_, &native)) nativeFolder_ = native;
  if (loadOld) LoadLocal();
}

IQVLogCtrl::~IQVLogCtrl() {
  // Both locks are then taken in the usual flush_-then-list_ order. Entries the flush could not
  // write are freed with the rest.
  Flush();
  std::lock_guard<std::mutex> hold(flush_);
  std::lock_guard<std::mutex> list(list_);
  FreeAllLocked();
}

int IQVLogCtrl::Write(unsigned type, unsigned event, unsigned value, const char* who, const char* text, int force) {
  // A dropped entry still reports success. Only an allocation failure returns 0.
  if (!force && g_verbose.load(std::memory_order_relaxed) == 0) return 1;
  // A null or empty who is stored as "N/A".
  std::string cleanWho = (who && *who) ? Defuse(who, qvinfo::kLogWhoMax, true) : std::string("N/A");
  std::string cleanText = Defuse(text ? text : "", qvinfo::kLogTextMax, false);
  QVILogEntry* e = NewEntry(cleanWho, cleanText);
  if (!e) return 0;
  e->type = static_cast<uint8_t>(type);
  e->event = static_cast<uint8_t>(event);
  e->value = value;

  std::lock_guard<std::mutex> hold(list_);
  // The time is taken under the lock so that dates never fall while numbers
  // rise; Read and the day files depend on that order.
  int64_t now = qvplat::WallClockSeconds();
  // Local time is converted at most once per clock second. If LocalTime fails, the last cached
  // date and time are reused.
  if (now != clockSecond_) {
    std::tm tm{};
    if (qvplat::LocalTime(now, &tm)) {
      clockSecond_ = now;
      clockDate_ = uint32_t((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
      clockTime_ = uint32_t(tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec);
    }
  }
  e->date = clockDate_;
  e->time = clockTime_;
  try {
    entries_.push_back(e);
  } catch (const std::bad_alloc&) {
    FreeEntry(e);
    return 0;
  }
  // The number is taken only after push_back succeeded, so a failed push uses up no sequence
  // number.
  e->sequence = ++counter_;
  return 1;
}

int IQVLogCtrl::Error(unsigned event, unsigned value, const char* who, const char* format, ...) {
  char text[512] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    // The text is cut at 511 bytes. Forcing the write keeps errors even when verbose is 0.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
  }
  return Write(QV_LOG_ERROR, event, value, who, text, 1);
}

void IQVLogCtrl::Flush() {
  std::lock_guard<std::mutex> hold(flush_);
  std::unique_lock<std::mutex> list(list_);
  // Releasing list_ during disk writes lets Write go on meanwhile. New entries land past the
  // collected range and wait for the next flush.
  FlushWithListHeld(list, true);
}

// Collects the unflushed range under the list lock and writes it, releasing the
// lock meanwhile when asked to. Entries are freed only under flush_, which the
// caller holds, so the collected pointers stay valid either way.
void IQVLogCtrl::FlushWithListHeld(std::unique_lock<std::mutex>& list, bool releaseWhileWriting) {
  std::vector<QVILogEntry*> pending;
  // upper_bound finds the first entry numbered above flushed_, relying on entries_ being sorted.
  // With flushed_ 5 and sequences 3 to 9, pending holds 6 to 9.
  if (!entries_.empty() && entries_.back()->sequence > flushed_) {
    auto first = std::upper_bound(entries_.begin(), entries_.end(), flushed_,
                                  [](uint32_t seq, const QVILogEntry* e) { return seq < e->sequence; });
    pending.assign(first, entries_.end());
  }
  if (pending.empty()) return;
  if (releaseWhileWriting) list.unlock();

  std::string lines;
  qvinfo::LogLine line;
  size_t i = 0;
  while (i < pending.size()) {
    uint32_t date = pending[i]->date;
    lines.clear();
    size_t j = i;
    // Each run of consecutive entries with one date becomes one append to that day's file.
    for (; j < pending.size() && pending[j]->date == date; ++j) {
      const QVILogEntry* e = pending[j];
      line.time = e->time;
      line.type = e->type;
      line.event = e->event;
      line.value = e->value;
      line.who.assign(e->Who(), e->whoLength);
      line.text.assign(e->Text(), e->textLength);
      qvinfo::FormatLogLine(line, &lines);
    }
    int fd = qvplat::OpenFile(DayFilePath(nativeFolder_, date).c_str(), qvplat::OpenMode::kAppendCreate, kDayFileMode);
    // On an open or write failure the loop stops. flushed_ then stays at the last run fully
    // written, so the next flush starts again from there.
    if (fd < 0) break;
    bool ok = qvplat::WriteFile(fd, lines.data(), lines.size());
    qvplat::CloseFile(fd);
    if (!ok) break;
    // For example, if day A's run (6 to 7) is written and day B's open fails, flushed_ becomes 7.
    flushed_ = pending[j - 1]->sequence;
    i = j;
  }
  // The lock is taken back so the caller's unique_lock ends in the state it came in.
  if (releaseWhileWriting) list.lock();
}

void IQVLogCtrl::FreeAllLocked() {
  // Every caller holds both flush_ and list_, so no flush can still be reading these entries.
  for (QVILogEntry* e : entries_) FreeEntry(e);
  entries_.clear();
}

void IQVLogCtrl::LoadLocal() {
  std::lock_guard<std::mutex> hold(flush_);
  // 1. The day files worth reloading.
  std::vector<uint32_t> dates;
  qvplat::FolderReader reader;
  if (reader.Open(nativeFolder_.c_str())) {
    uint32_t keepFrom = static_cast<uint32_t>(g_keepFromDate.load(std::memory_order_relaxed));
    uint32_t today = static_cast<uint32_t>(QVIClockDate());
    std::string name;
    while (reader.Next(&name)) {
      uint32_t date = DayFileDate(name);
      // Names that are not day files, and days before the keep-from date, are ignored and left on
      // disk.
      if (date == 0 || date < keepFrom) continue;
      std::string path = nativeFolder_ + name;
      qvplat::PathInfo info;
      if (!qvplat::StatPath(path.c_str(), false, &info) || info.kind != qvplat::PathKind::kFile) continue;
      // Empty day files are removed rather than loaded. Their permissions are set first.
      if (info.size == 0) {
        qvplat::SetPermissions(path.c_str(), kDayFileMode);
        qvplat::RemoveFile(path.c_str());
        continue;
      }
      // Days after today stay on disk but are not reloaded.
      if (date <= today) dates.push_back(date);
    }
    reader.Close();
  }
  std::sort(dates.begin(), dates.end());
  // The most recent days are the ones worth showing.
  if (dates.size() > kMaxDayFiles) dates.erase(dates.begin(), dates.end() - kMaxDayFiles);

  // 2. and 3. Flush and replace under one hold of the list, so that no entry
  // written meanwhile is freed before it reached its file.
  std::unique_lock<std::mutex> list(list_);
  // Flushing without releasing the lock means no entry can arrive between this flush and the free
  // that follows.
  FlushWithListHeld(list, false);
  FreeAllLocked();
  uint32_t n = 0;
  std::string content;
  qvinfo::LogLine line;
  for (uint32_t date : dates) {
    content.clear();
    if (!ReadWholeFile(DayFilePath(nativeFolder_, date), &content)) continue;
    size_t pos = 0;
    while (pos < content.size()) {
      size_t end = content.find('\n', pos);
      if (end == std::string::npos) end = content.size();
      std::string_view text(content.data() + pos, end - pos);
      pos = end + 1;
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      // The first line that does not parse ends the reload of that file, and the remaining lines
      // of that day are skipped.
      if (!qvinfo::ParseLogLine(text, &line)) break;
      QVILogEntry* e = NewEntry(line.who, line.text);
      if (!e) break;
      // Numbering restarts at 1 and runs across the reloaded days in date order.
      e->sequence = n + 1;
      e->date = date;
      e->time = line.time;
      e->type = line.type;
      e->event = line.event;
      e->value = line.value;
      try {
        entries_.push_back(e);
      } catch (const std::bad_alloc&) {
        FreeEntry(e);
        break;
      }
      ++n;
    }
  }
  // 4. Reloaded entries are on disk already; the first new entry is numbered n + 2.
  flushed_ = n;
  counter_ = n + 1;
  // Sequence numbers restart on every reload, so a changed ReloadCount marks numbers taken earlier
  // as referring to other entries.
  ++reloads_;
}

unsigned long IQVLogCtrl::Read(unsigned long fromDate, unsigned long toDate, unsigned long fromSequence,
                               unsigned long max, tagQvpLogInfo* out) {
  if (!out || max == 0) return 0;
  std::lock_guard<std::mutex> hold(list_);
  // lower_bound finds the first entry numbered at least fromSequence, so 0 starts from the
  // beginning.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), fromSequence,
                             [](const QVILogEntry* e, unsigned long seq) { return e->sequence < seq; });
  unsigned long copied = 0;
  for (; it != entries_.end() && copied < max; ++it) {
    const QVILogEntry* e = *it;
    // Entries outside the inclusive date range are skipped without counting toward max.
    if (e->date < fromDate || e->date > toDate) continue;
    tagQvpLogInfo& info = out[copied++];
    std::memset(&info, 0, sizeof(info));
    info.sequence = e->sequence;
    info.date = e->date;
    info.time = e->time;
    info.type = e->type;
    info.event = e->event;
    info.value = e->value;
    qvm::SetField(info.who, std::string_view(e->Who(), e->whoLength));
    qvm::SetField(info.text, std::string_view(e->Text(), e->textLength));
  }
  return copied;
}

void IQVLogCtrl::Clean() {
  std::lock_guard<std::mutex> hold(flush_);
  std::lock_guard<std::mutex> list(list_);
  qvplat::FolderReader reader;
  if (reader.Open(nativeFolder_.c_str())) {
    std::string name;
    while (reader.Next(&name))
      if (DayFileDate(name)) qvplat::RemoveFile((nativeFolder_ + name).c_str());
  }
  FreeAllLocked();
  // Nothing is left pending, and counter_ is kept, so numbering continues after a clean. Entries
  // not yet flushed are lost.
  flushed_ = counter_;
}

unsigned long IQVLogCtrl::ReloadCount() const {
  std::lock_guard<std::mutex> hold(list_);
  return reloads_;
}
