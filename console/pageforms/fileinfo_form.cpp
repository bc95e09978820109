/*
 * Turns daemon replies into the rows of the remote file page. Account replies become drop-down
 * items, optionally prefixed by group or user, with a fixed first item as the fallback for
 * lookups. A folder listing becomes a parent entry followed by folders and then files, each group
 * kept in case-insensitive name order. Each entry is then turned into its cells, a text colour and
 * a sort key. Path helpers work on paths that start and end with "/". No state is kept between
 * calls.
 */
#include "pageforms/fileinfo_form.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "concore/console_helpers.h"
#include "qvmemory/fields.h"

namespace {
constexpr uint32_t kFolderFlag = 0x01, kHiddenFlag = 0x04, kSystemFlag = 0x08;
// Names are compared without regard to case. Because it is used with upper_bound, equal names stay
// in arrival order.
bool NameLess(const FileEntry& a, const FileEntry& b) { return ReportNoCaseCompare(a.name, b.name) < 0; }
}  // namespace

std::vector<AccountItem> AccountItems(const std::vector<tagUserListEx>& accounts, const std::string& first,
                                      int64_t firstId, bool ftpPrefix) {
  // The caller's item always sits at index 0, which is where AccountIndex falls back. A nonzero
  // zero field adds "G:" and any other adds "U:", so user "bob" becomes "U:bob".
  std::vector<AccountItem> items = {{first, firstId}};
  for (const tagUserListEx& a : accounts) {
    std::string text = qvm::GetField(a.account);
    if (ftpPrefix) text = (a.zero ? "G:" : "U:") + text;
    items.push_back({std::move(text), static_cast<int64_t>(a.id)});
  }
  return items;
}

// Scans linearly and returns the first match, so with duplicate ids the earlier item wins. An
// unknown id gives 0, the caller's first item.
int AccountIndex(const std::vector<AccountItem>& items, int64_t id) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].id == id) return static_cast<int>(i);
  return 0;
}

std::vector<FileEntry> FolderEntries(const std::vector<ListingEntry>& listing, const std::string& path) {
  std::vector<FileEntry> folders, files;
  // The parent entry gathers the latest write time, the latest access time and the sum of all
  // counts over the listing.
  FileEntry parent;
  parent.kind = 0;
  parent.icon = 0;
  parent.name = "..";
  for (const ListingEntry& l : listing) {
    FileEntry e;
    // The folder bit makes an entry kind 1, whose size is forced to 0; anything else is a file of
    // kind 2.
    e.kind = (l.head.flags & kFolderFlag) ? 1 : 2;
    e.icon = e.kind;
    e.name = l.name;
    e.writeTime = l.head.lastWrite;
    e.size = e.kind == 1 ? 0 : l.head.size;
    e.lastAccess = l.head.statTick;
    e.count = l.head.statCount;
    e.flags = l.head.flags;
    parent.writeTime = std::max(parent.writeTime, e.writeTime);
    parent.lastAccess = std::max(parent.lastAccess, e.lastAccess);
    parent.count += e.count;
    auto& list = e.kind == 1 ? folders : files;
    // Each entry is inserted after every entry that compares equal to it, so each list stays
    // sorted as it grows. For example, "b", "A", "a" end up as "A", "a", "b".
    list.insert(std::upper_bound(list.begin(), list.end(), e, NameLess), std::move(e));
  }
  std::vector<FileEntry> rows;
  // At the root there is no parent entry to go up to, so no ".." row is added.
  if (path != "/") rows.push_back(parent);
  rows.insert(rows.end(), folders.begin(), folders.end());
  rows.insert(rows.end(), files.begin(), files.end());
  return rows;
}

const std::vector<PageColumn>& FileInfoColumns() {
  static const std::vector<PageColumn> columns = {
      {"NAME", 0, 160}, {"SIZE", 2, 70}, {"MODIFIED", 1, 126}, {"LAST ACCESS", 1, 126}, {"COUNT", 2, 80}};
  return columns;
}

// The seconds are converted to the machine's local time; the year and month are then adjusted from
// tm's offsets (1900 and 0-based).
std::string LocalTimeText(uint32_t seconds) {
  const time_t t = seconds;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::vector<std::string> FileEntryCells(const FileEntry& e) {
  // A zero lastAccess counts as never accessed, so the access and count cells stay empty. Write
  // times are seconds and go through LocalTimeText, while lastAccess is a packed date-time and
  // goes through ListTimeText.
  const bool accessed = e.lastAccess != 0;
  return {e.name, e.kind == 2 ? FormatByteSize(e.size) : std::string("<DIR>"), LocalTimeText(e.writeTime),
          accessed ? ListTimeText(e.lastAccess) : std::string(),
          accessed ? FormatLargeNumber(e.count) : std::string()};
}

// The system flag is tested first, so an entry that is both system and hidden is shown red. -1
// keeps the list's default colour.
int64_t FileEntryColour(const FileEntry& e) {
  if (e.flags & kSystemFlag) return 0x0000FF;
  if (e.flags & kHiddenFlag) return 0x808080;
  return -1;
}

ReportFileKey FileEntryKey(const FileEntry& e) {
  ReportFileKey k;
  k.kind = static_cast<uint32_t>(e.kind);
  k.size = e.size;
  k.writeTime = e.writeTime;
  k.accessTick = e.lastAccess;
  k.count = e.count;
  return k;
}

// Searches for the last "/" before the trailing one. "/a/b/" finds index 2 and gives "/a/"; "/a/"
// finds index 0 and gives "/"; "" and "/" give "/".
std::string ParentPath(const std::string& path) {
  if (path.size() <= 1) return "/";
  const size_t slash = path.rfind('/', path.size() - 2);
  return slash == std::string::npos ? "/" : path.substr(0, slash + 1);
}

// The parent entry goes up one level, and a folder appends its name and a slash ("/a/" + "b" gives
// "/a/b/"). A file leaves the path as it is.
std::string OpenEntryPath(const std::string& path, const FileEntry& e) {
  if (e.kind == 0) return ParentPath(path);
  if (e.kind == 1) return path + e.name + "/";
  return path;
}
