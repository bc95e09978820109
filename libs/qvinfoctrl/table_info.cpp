/*
 * Keeps per-table transfer statistics in memory as day lists: one for today and up to 366 earlier
 * ones, read from "<yyyymmdd>.log" files in the folder set by SetInfoPath. ReportInfo merges
 * figures into today's list, and SaveInfo rewrites today's file, reloading all lists when the
 * clock's date has moved on. GetInfo and GetLastAccess read across the days. One mutex guards all
 * of the state, and today's date comes from QVIClockDate, so that clock must have been updated
 * before loading.
 */
#include "qvinfoctrl/table_info.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/fields.h"
#include "qvtimer/dates.h"
#include "table_info_line.h"

namespace {

// At most 998 day files are taken from one folder scan.
constexpr size_t kMaxDayFiles = 998;
constexpr size_t kMaxEarlierDays = 366;
// Example: 20240315 - 10000 = 20230315, the same day a year earlier.
constexpr unsigned long kOneYear = 10000;  // on a yyyymmdd number

// A day's nodes, sorted case-insensitively by name; nodes of one name but different ids sit side
// by side. changed marks reports not yet written.
struct DayList {
  unsigned long date = 0;
  bool changed = false;
  std::vector<tagTBRPTInfo> nodes;  // by table name without regard to case
};

bool NameBefore(const tagTBRPTInfo& a, const char* name) {
  return ::strncasecmp(a.table, name, sizeof a.table) < 0;
}

// The node of (table, id), created in name order when asked to.
tagTBRPTInfo* FindNode(DayList& list, const char* table, uint32_t id, bool create) {
  // lower_bound finds the first node of this name, and its neighbours of the same name are
  // searched for the id. Inserting at that place keeps the order, and the returned pointer lasts
  // only until the next insert.
  auto it = std::lower_bound(list.nodes.begin(), list.nodes.end(), table, NameBefore);
  for (auto at = it; at != list.nodes.end() && ::strncasecmp(at->table, table, sizeof at->table) == 0; ++at)
    if (at->id == id) return &*at;
  if (!create) return nullptr;
  tagTBRPTInfo node{};
  qvm::SetField(node.table, table);
  node.id = id;
  return &*list.nodes.insert(it, node);
}

// Counts and totals add up, while the two times keep the later value.
void Merge(tagTBRPTInfo* into, const tagTBRPTInfo& from) {
  into->count1 += from.count1;
  into->count2 += from.count2;
  into->total1 += from.total1;
  into->total2 += from.total2;
  into->total3 += from.total3;
  into->total4 += from.total4;
  // Packed fields: compared as values, never bound to references.
  uint32_t report = from.lastReport, moved = from.lastMoved;
  if (report > into->lastReport) into->lastReport = report;
  if (moved > into->lastMoved) into->lastMoved = moved;
}

// A counter that went back, for example from 9 to 5, counts its whole value (5) as growth.
uint64_t Grown(uint64_t now, uint64_t last) { return now >= last ? now - last : now; }

}  // namespace

struct IQVTableInfo::State {
  char folder[260] = {};
  std::mutex lock;
  DayList today;
  std::vector<DayList> earlier;  // ascending dates

  // The folder is joined to the date directly, so it must end with a separator: "logs/" and
  // 20240315 give "logs/20240315.log".
  std::string DayFile(unsigned long date) const {
    char path[300];
    std::snprintf(path, sizeof path, "%s%d.log", folder, static_cast<int>(date));
    return path;
  }

  // A missing file leaves the list empty. Lines are split at LF, unreadable lines are skipped, and
  // repeated (table, id) lines are merged into one node.
  void ReadDay(unsigned long date, DayList* list) const {
    list->date = date;
    list->changed = false;
    list->nodes.clear();
    std::string content;
    if (!QVFReadWholeFile(DayFile(date).c_str(), &content)) return;
    size_t pos = 0;
    while (pos < content.size()) {
      size_t end = content.find('\n', pos);
      if (end == std::string::npos) end = content.size();
      tagTBRPTInfo line;
      if (qvi::ParseTableLine(std::string_view(content).substr(pos, end - pos), date, &line))
        Merge(FindNode(*list, line.table, line.id, true), line);
      pos = end + 1;
    }
  }

  // Replaces every list with what the files hold, today's included, so reports not yet written are
  // dropped.
  void LoadLocked() {
    unsigned long today = QVIClockDate();
    unsigned long oldest = today > kOneYear ? today - kOneYear : 0;
    std::vector<unsigned long> dates;
    QVFFileFind find;
    for (int more = find.FindFirst(folder, "*.log"); more && dates.size() < kMaxDayFiles; more = find.FindNext()) {
      // A name of 12 characters is 8 date digits plus ".log".
      if (find.IsFolder() || std::strlen(find.name) != 12) continue;
      char digits[9] = {};
      std::memcpy(digits, find.name, 8);
      char* end = nullptr;
      unsigned long date = std::strtoul(digits, &end, 10);
      // end stops at the first non-digit, so a name like "2024x315.log" is skipped; files over a
      // year old are skipped but kept on disk.
      if (*end != '\0' || date < oldest) continue;
      std::string path = std::string(folder) + find.name;
      // Empty day files are deleted, whatever their date within the year.
      if (find.size == 0) {
        QVFDeleteFile(path.c_str());
        continue;
      }
      // Files of dates after today are not read.
      if (date <= today) dates.push_back(date);
    }
    std::sort(dates.begin(), dates.end());
    earlier.clear();
    ReadDay(today, &this->today);
    // Today is read into its own list, so it must not appear again among the earlier days.
    dates.erase(std::remove(dates.begin(), dates.end(), today), dates.end());
    // Only the newest 366 earlier days are kept.
    if (dates.size() > kMaxEarlierDays) dates.erase(dates.begin(), dates.end() - kMaxEarlierDays);
    for (unsigned long date : dates) {
      earlier.emplace_back();
      ReadDay(date, &earlier.back());
    }
  }

  // Writes nothing when nothing changed. Otherwise the whole file is replaced with every node of
  // today's list, and changed is cleared only after success so that a failed write is retried.
  bool WriteToday() {
    if (!today.changed) return true;
    std::string text;
    for (const tagTBRPTInfo& n : today.nodes) text += qvi::FormatTableLine(n);
    if (!QVFReplaceFile(DayFile(today.date).c_str(), text.data(), text.size(), 0644)) return false;
    today.changed = false;
    return true;
  }

  void Report(const tagTBRPTInfo& add) {
    tagTBRPTInfo* node = FindNode(today, add.table, add.id, true);
    Merge(node, add);
    today.changed = true;
  }

};

IQVTableInfo::IQVTableInfo() : state_(new State) {}

IQVTableInfo::~IQVTableInfo() { delete state_; }

// A formatting error leaves the folder empty; longer results are cut to 259 characters.
void IQVTableInfo::SetInfoPath(const char* folderFormat, ...) {
  char folder[260];
  va_list args;
  va_start(args, folderFormat);
  int n = std::vsnprintf(folder, sizeof folder, folderFormat, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(state_->lock);
  qvm::SetField(state_->folder, n < 0 ? "" : folder);
}

void IQVTableInfo::LoadInfo() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->LoadLocked();
}

// After a date change the reload makes the new date today's list, and the day just written comes
// back from its file as an earlier day.
int IQVTableInfo::SaveInfo() {
  std::lock_guard<std::mutex> hold(state_->lock);
  bool written = state_->WriteToday();
  // A failed write keeps the old day's list (and its figures) for the next try.
  if (written && QVIClockDate() != state_->today.date) state_->LoadLocked();
  return written ? 1 : 0;
}

void IQVTableInfo::ReportInfo(const char* table, unsigned long id, unsigned long count1, unsigned long count2,
                              unsigned long tick, uint64_t total1, uint64_t total2, uint64_t total3,
                              uint64_t total4) {
  // The name is examined up to 64 characters; null names, id 0 and names a day file cannot hold
  // are dropped.
  if (!table || id == 0 || !qvi::TableNameOk(std::string_view(table, ::strnlen(table, 64)))) return;
  tagTBRPTInfo add{};
  qvm::SetField(add.table, table);
  add.id = static_cast<uint32_t>(id);
  add.count1 = static_cast<uint32_t>(count1);
  add.count2 = static_cast<uint32_t>(count2);
  add.lastReport = static_cast<uint32_t>(tick);
  // Only totals 1 to 3 mark data as moved; total4 alone does not.
  add.lastMoved = (total1 + total2 + total3) != 0 ? static_cast<uint32_t>(tick) : 0;
  add.total1 = total1;
  add.total2 = total2;
  add.total3 = total3;
  add.total4 = total4;
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->Report(add);
}

// Reports the growth since last and then copies now into last, even when the id or name is
// refused. Unchanged snapshots are skipped unless finished, and count1 counts finished runs.
void IQVTableInfo::ReportInfo(unsigned long id, tagTableInfo* now, tagTableInfo* last, int finished) {
  if (!now || !last) return;
  if (!finished && std::memcmp(now, last, sizeof *now) == 0) return;
  std::string name = qvm::GetField(now->name);
  if (id != 0 && qvi::TableNameOk(name)) {
    tagTBRPTInfo add{};
    qvm::SetField(add.table, name);
    add.id = static_cast<uint32_t>(id);
    add.count1 = finished ? 1 : 0;
    add.count2 = static_cast<uint32_t>(Grown(now->seconds, last->seconds));
    add.total1 = Grown(now->inserted, last->inserted);
    add.total2 = Grown(now->bytes, last->bytes);
    add.total3 = Grown(now->deleted, last->deleted);
    add.total4 = Grown(now->updated, last->updated);
    add.lastReport = now->lastAccess;
    add.lastMoved = (add.total1 + add.total2 + add.total3) != 0 ? now->lastAccess : 0;
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->Report(add);
  }
  std::memcpy(last, now, sizeof *now);
}

// Today is searched first, then earlier days from newest to oldest, so the latest day holding the
// node wins.
unsigned long IQVTableInfo::GetLastAccess(unsigned long id, const char* table) {
  if (!table) return 0;
  std::lock_guard<std::mutex> hold(state_->lock);
  if (tagTBRPTInfo* n = FindNode(state_->today, table, static_cast<uint32_t>(id), false)) return n->lastReport;
  for (auto day = state_->earlier.rbegin(); day != state_->earlier.rend(); ++day)
    if (tagTBRPTInfo* n = FindNode(*day, table, static_cast<uint32_t>(id), false)) return n->lastReport;
  return 0;
}

// Sums, for one id, every day whose date lies within firstDate..lastDate inclusive, with one node
// per table name. The array comes from new[] and is freed by ReleaseInfo; with no match the result
// is 0 and *out stays null.
unsigned long IQVTableInfo::GetInfo(unsigned long id, unsigned long firstDate, unsigned long lastDate,
                                    tagTBRPTInfo** out) {
  if (!out) return 0;
  *out = nullptr;
  DayList sum;
  std::lock_guard<std::mutex> hold(state_->lock);
  auto add = [&](const DayList& day) {
    if (day.date < firstDate || day.date > lastDate) return;
    for (const tagTBRPTInfo& n : day.nodes)
      if (n.id == id) Merge(FindNode(sum, n.table, n.id, true), n);
  };
  for (const DayList& day : state_->earlier) add(day);
  add(state_->today);
  if (sum.nodes.empty()) return 0;
  *out = new tagTBRPTInfo[sum.nodes.size()];
  std::copy(sum.nodes.begin(), sum.nodes.end(), *out);
  return static_cast<unsigned long>(sum.nodes.size());
}

// Frees an array from GetInfo and nulls the caller's pointer.
void IQVTableInfo::ReleaseInfo(tagTBRPTInfo** array) {
  if (!array) return;
  delete[] *array;
  *array = nullptr;
}
