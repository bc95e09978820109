/*
 * Archives or deletes daily logs named yyyymmdd.log that fall below a cut-off month. BackupAt
 * collects the old dates in ascending order. It then either deletes them all, or groups them by
 * month, with at most 12 months of at most 31 files each per call. ArchiveMonth zips each group
 * and removes its logs only once the archive is in place. Dates beyond those caps stay for a later
 * call.
 */
#include "qvupdate2/backup.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "log_sink.h"
#include "platform/files.h"
#include "platform/wall_clock.h"
#include "qvupdate2/update.h"
#include "zip_archive.h"

namespace qvupd {
namespace {

constexpr size_t kMaxMonths = 12;
constexpr size_t kMaxFilesPerMonth = 31;

// "yyyymmdd.log": only eight digits make a date.
bool DateOf(const std::string& name, long* date) {
  // Only the length, the suffix and the digits are checked, so any eight digits pass, such as
  // 20231399.
  if (name.size() != 12 || name.compare(8, 4, ".log") != 0) return false;
  long d = 0;
  for (size_t i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    d = d * 10 + (name[i] - '0');
  }
  *date = d;
  return true;
}

std::vector<long> OldDates(const std::string& folder, long cutoff) {
  std::vector<long> dates;
  qvplat::FolderReader dir;
  if (!dir.Open(folder.c_str())) return dates;
  std::string name;
  long date;
  while (dir.Next(&name))
    if (DateOf(name, &date) && date < cutoff) dates.push_back(date);
  // Ascending order makes the caps in BackupAt keep the oldest months, and the earliest days
  // within each month.
  std::sort(dates.begin(), dates.end());
  return dates;
}

// Makes every missing folder of relative below base (both end in '/').
void MakeFolders(const std::string& base, const std::string& relative) {
  // Each prefix up to a slash is made in turn; failures are ignored here and show up when the
  // archive cannot be created.
  for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
    qvplat::MakeFolder((base + relative.substr(0, slash)).c_str(), 0755);
}

std::string LogPath(const std::string& folder, long date) { return folder + std::to_string(date) + ".log"; }

// Writes one month's archive beside its final name and moves it there only when
// it is whole; the logs go only after that, so a failure at any step keeps them.
void ArchiveMonth(const std::string& archiveFolder, const std::string& logFolder, long month,
                  const std::vector<long>& dates, const std::tm& now) {
  char name[64];
  // Month 202311 archived at 2024-03-05 14:07 gives 2311_2403051407.zip: the month's two-digit
  // year and month, then the current time to the minute.
  std::snprintf(name, sizeof name, "%02ld%02ld_%02d%02d%02d%02d%02d.zip", (month / 100) % 100, month % 100,
                now.tm_year % 100, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
  std::string archive = archiveFolder + name;
  qvplat::PathInfo info;
  // A second call within the same minute for the same month finds this name taken.
  if (qvplat::StatPath(archive.c_str(), false, &info)) {
    Report("archive " + archive + " exists already; month left for a later call");
    return;
  }
  std::string temp = archive + ".tmp~";
  qvplat::RemoveFile(temp.c_str());
  ZipWriter zip;
  if (!zip.Create(temp)) {
    Report("archive " + archive + " cannot be created");
    return;
  }
  std::vector<long> added;
  for (long date : dates) {
    if (zip.Add(std::to_string(date) + ".log", LogPath(logFolder, date)) == 0)
      added.push_back(date);
    else
      Report("log " + LogPath(logFolder, date) + " cannot be archived; it stays");
  }
  // When no log was added, each one was already reported, so no further line is written.
  if (!zip.Close() || added.empty() || !qvplat::RenamePath(temp.c_str(), archive.c_str())) {
    qvplat::RemoveFile(temp.c_str());
    if (!added.empty()) Report("archive " + archive + " cannot be written; its logs stay");
    return;
  }
  for (long date : added) qvplat::RemoveFile(LogPath(logFolder, date).c_str());
}

}  // namespace

long BackupCutoff(long days, const std::tm& now) {
  // Example: days 45 gives back 2. In March 2024, index is 2024*12+2-3, which is December 2023, so
  // the cut-off is 20231200 and November 2023 and earlier count as old. Negative days clamp back
  // to 0.
  long back = (days + 31) / 32;
  if (back < 0) back = 0;
  long index = (now.tm_year + 1900L) * 12 + now.tm_mon - (back + 1);
  return (index / 12) * 10000 + (index % 12 + 1) * 100;
}

void BackupAt(const char* base, const char* archiveFolder, const char* logFolder, long days, int deleteOnly,
              const std::tm& now) {
  if (!base || !archiveFolder || !logFolder) return;
  std::string logs = std::string(base) + logFolder;
  std::vector<long> old = OldDates(logs, BackupCutoff(days, now));
  // Deleting takes every old date, without the month and file caps that archiving applies.
  if (deleteOnly) {
    for (long date : old) qvplat::RemoveFile(LogPath(logs, date).c_str());
    return;
  }
  std::map<long, std::vector<long>> months;
  for (long date : old) {
    long month = date / 100;
    auto it = months.find(month);
    if (it == months.end()) {
      if (months.size() >= kMaxMonths) continue;
      it = months.emplace(month, std::vector<long>{}).first;
    }
    if (it->second.size() < kMaxFilesPerMonth) it->second.push_back(date);
  }
  if (months.empty()) return;
  std::string archives = std::string(base) + archiveFolder;
  MakeFolders(base, archiveFolder);
  for (const auto& [month, dates] : months) ArchiveMonth(archives, logs, month, dates, now);
}

}  // namespace qvupd

void QVUBackup(const char* base, const char* archiveFolder, const char* logFolder, long days, int deleteOnly) {
  std::tm now{};
  // Without a local time, nothing is archived or deleted.
  if (!qvplat::LocalTime(qvplat::WallClockSeconds(), &now)) return;
  qvupd::BackupAt(base, archiveFolder, logFolder, days, deleteOnly, now);
}
