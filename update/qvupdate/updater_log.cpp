/*
 * Log stamps each line with the local time and writes it to standard error, then appends it to
 * update/qvupdate.log once OpenLog has set that path and made the update folder. One mutex guards
 * the path and both writes, so lines from several threads do not interleave.
 */
#include "updater_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/files.h"
#include "platform/wall_clock.h"

namespace qvupdater {
namespace {

std::mutex g_lock;
std::string g_path;

}  // namespace

void OpenLog(const std::string& base) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_path = base + "update/qvupdate.log";
  qvplat::MakeFolder((base + "update").c_str(), 0755);
}

void Log(const std::string& line) {
  std::tm t{};
  qvplat::LocalTime(qvplat::WallClockSeconds(), &t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::string text = stamp + line + "\n";
  std::lock_guard<std::mutex> hold(g_lock);
  std::fputs(text.c_str(), stderr);
  if (g_path.empty()) return;
  // The file is opened and closed for each line, so nothing stays open between calls.
  int fd = qvplat::OpenFile(g_path.c_str(), qvplat::OpenMode::kAppendCreate, 0644);
  if (fd < 0) return;
  qvplat::WriteFile(fd, text.data(), text.size());
  qvplat::CloseFile(fd);
}

}  // namespace qvupdater
