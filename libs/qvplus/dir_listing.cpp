#include "qvplus/dir_listing.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvfile/safe_name.h"
#include "qvmemory/data.h"
#include "qvplus/digest.h"
#include "qvplus/file_info.h"
#include "qvplus/rule_checks.h"
#include "qvtimer/clock.h"
#include "qvtimer/dates.h"

namespace {

constexpr size_t kPathMax = 260;
constexpr uint32_t kDeepestLevel = 4;
constexpr uint32_t kWalkSeconds = 5;

struct Entry {
  std::string name;
  uint32_t flags;
  uint64_t size;
  uint32_t lastWrite;
  bool link;  // a link to a folder is listed, never walked: it may lead anywhere
};

// The folder as the system writes it: '/' separators, a trailing '/', at most 260 characters.
std::string FolderText(const char* folder) {
  std::string text(folder ? folder : "", folder ? ::strnlen(folder, kPathMax) : 0);
  return QVFAlterPath(text, 1);
}

unsigned long LocalDate(uint32_t seconds) {
  std::tm tm{};
  if (!QVTGetTM(static_cast<time_t>(seconds), &tm)) return 0;
  return static_cast<unsigned long>((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
}

// The entries of one folder without "." and "..", in byte order of their names.
bool ReadSorted(const std::string& folder, std::vector<Entry>* entries) {
  QVFFileFind find;
  if (!QVFIsExist(folder.c_str(), 1)) return false;
  // A folder that cannot be searched (its path too long), or that holds names
  // that cannot be carried, has no fingerprint: the pass lists it instead and
  // reports what it leaves out, never takes it for equal.
  if (!find.FindFirst(folder.c_str(), "*")) return false;
  do {
    if (QVFIsSelfDir(find.name) || find.IsOwnStage()) continue;
    bool isFolder = find.IsFolder();
    entries->push_back(
        {find.name, find.flags, isFolder ? 0 : find.size, isFolder ? 0 : find.lastWriteTime, find.isLink != 0});
  } while (find.FindNext());
  if (!find.LeftOut().empty()) return false;
  std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

struct Walk {
  char* buffer;
  unsigned long capacity;
  unsigned long* length;
  int* count;
  uint32_t startSecond;
};

bool WalkFolder(Walk& walk, const std::string& folder, uint32_t depth) {
  std::vector<Entry> entries;
  if (!ReadSorted(folder, &entries)) return false;
  for (const Entry& e : entries) {
    if (TMSecond.load() - walk.startSecond > kWalkSeconds) return false;
    unsigned long need = sizeof(tagQVPCheckHead) + e.name.size() + 1;
    if (*walk.length > walk.capacity || walk.capacity - *walk.length < need) return false;
    // Every byte is written, folders' size and time as zeros, so equal trees give equal digests.
    tagQVPCheckHead head{depth, e.flags, e.size, e.lastWrite};
    char* at = walk.buffer + *walk.length;
    std::memcpy(at, &head, sizeof head);
    std::memcpy(at + sizeof head, e.name.c_str(), e.name.size() + 1);
    *walk.length += need;
    ++*walk.count;
    if ((e.flags & QVF_FOLDER) && !e.link && depth < kDeepestLevel)
      if (!WalkFolder(walk, folder + e.name + "/", depth + 1)) return false;
  }
  return true;
}

}  // namespace

int QVPGetSubDir(const tagFileMask* masks, unsigned long maskCount, unsigned long key, const char* folder,
                 QVMData* out, int listFiles, QVPFileInfo* statistics, int showHiddenFolders, int showSystemFolders,
                 int showHiddenFiles, int showSystemFiles, int paced, unsigned long* leftOut,
                 std::vector<QVFFileFind::LeftOutName>* leftOutNames) {
  if (!out) return 0;
  if (!statistics) out->Clear();
  std::string base = FolderText(folder);
  // Whether the account may see an entry of these flags, whatever its name.
  auto hiddenFrom = [&](uint32_t flags) {
    const bool hidden = flags & QVF_HIDDEN, system = flags & QVF_SYSTEM;
    if (flags & QVF_FOLDER) return (system && !showSystemFolders) || (hidden && !showHiddenFolders);
    return !listFiles || (system && !showSystemFiles) || (hidden && !showHiddenFiles);
  };
  QVFFileFind find;
  int seen = 0;
  for (int more = find.FindFirst(base.c_str(), "*"); more; more = find.FindNext()) {
    // A file this process is still writing is no entry yet.
    if (QVFIsSelfDir(find.name) || find.IsOwnStage()) continue;
    // Large folders must not hog the disk while sessions wait.
    if (++seen % 10 == 0 && paced) qvplat::SleepMs(1);
    const bool isFolder = find.IsFolder();
    if (hiddenFrom(find.flags)) continue;
    if (masks && maskCount &&
        !QVPCheckFileMask(isFolder ? 0 : 1, 0, find.name, LocalDate(find.lastWriteTime),
                          static_cast<unsigned long>(find.size / 1024), masks, maskCount))
      continue;
    // Only now: a name the account may not see is not named to it either.
    if (QVFFindBackslash(find.name) != std::string_view::npos) {
      find.LeaveOut("holding '\\'");
      continue;
    }
    tagQVPListHead head{find.flags, isFolder ? 0 : find.size, find.lastWriteTime, 0, 0};
    if (statistics) {
      unsigned long tick = 0, hits = 0;
      statistics->GetInfo(key, (base + find.name).c_str(), &tick, &hits);
      head.statTick = static_cast<uint32_t>(tick);
      head.statCount = static_cast<uint32_t>(hits);
    }
    if (!out->Append(&head, sizeof head) || !out->Append(find.name, std::strlen(find.name)) ||
        !out->Append("\\", 1))
      return static_cast<int>(out->Length());
  }
  if (leftOut) *leftOut += static_cast<unsigned long>(find.LeftOut().size());
  // Names the search itself could not read are named only where the entry
  // itself would be listed (its kind, hidden or system, as the rules above
  // judge it), and under masks (which cannot judge a name that cannot be
  // read) none is.
  if (leftOutNames)
    for (const QVFFileFind::LeftOutName& left : find.LeftOut())
      if (std::strcmp(left.why, "holding '\\'") == 0 || (!QVPHasFileMasks(masks, maskCount) && !hiddenFrom(left.flags)))
        leftOutNames->push_back(left);
  out->Append("", 1);
  return static_cast<int>(out->Length());
}

int QVPDirCheck(char* md5, int* count, unsigned long* length, char* buffer, const char* folder,
                unsigned long capacity) {
  if (!md5 || !count || !length || !buffer || !folder) return 0;
  md5[0] = '\0';
  Walk walk{buffer, capacity, length, count, TMSecond.load()};
  if (!WalkFolder(walk, FolderText(folder), 0)) return 0;
  QVPMakeMd5(md5, 33, buffer, *length);
  return 1;
}
