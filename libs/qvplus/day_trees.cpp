/*
 * Rebuilds two path-statistics trees from a folder of daily log files: today's file with its
 * counts, and a year of files in which only those newer than a week add counts.
 */
#include "qvplus/day_trees.h"

#include <cstdlib>

#include "platform/files.h"
#include "qvfile/paths.h"
#include "qvtimer/dates.h"

void QVPLoadDayTrees(const std::string& folder, unsigned long today, QVPFileInfo* todayTree, QVPFileInfo* yearTree,
                     QVPDayFileEntries entries) {
  todayTree->Emypt();
  todayTree->LoadInfo(folder.c_str(), today, 1);
  yearTree->Emypt();
  const long weekAgo = QVTNextDate(static_cast<unsigned>(today), -7);
  qvplat::FolderReader reader;
  std::string native;
  if (!QVFNativePath(folder.c_str(), &native) || !reader.Open(native.c_str())) return;
  std::string entry;
  while (reader.Next(&entry)) {
    if (entry.size() <= 4 || entry.compare(entry.size() - 4, 4, ".log") != 0) continue;
    // In this mode, entries that are not plain files are skipped, and empty day files are deleted
    // rather than loaded.
    if (entries == QVPDayFileEntries::kFilesOnlyDropEmpty) {
      const std::string path = native + entry;
      qvplat::PathInfo info;
      if (!qvplat::StatPath(path.c_str(), false, &info) || info.kind != qvplat::PathKind::kFile) continue;
      if (info.size == 0) {
        qvplat::RemoveFile(path.c_str());
        continue;
      }
    }
    char* end = nullptr;
    long date = std::strtol(entry.c_str(), &end, 10);
    // All of the name before '.log' must be digits, so '20240101a.log' is skipped.
    if (end != entry.c_str() + entry.size() - 4) continue;
    // Subtracting 10000 moves an eight-digit year-month-day back one year: today 20240315 keeps
    // 20230316 through 20240315. Files dated after weekAgo load with counts; older ones load only
    // their times.
    if (date > static_cast<long>(today) - 10000 && date <= static_cast<long>(today))
      yearTree->LoadInfo(folder.c_str(), static_cast<unsigned long>(date), date > weekAgo ? 1 : 0);
  }
}
