#include "platform/path_changes.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvplat {

bool RenameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails on an existing target
  // for files; folders fall back to a check right before the rename.
  struct stat st;
  if (::lstat(from, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from, to) != 0) return false;
    ::unlink(from);
    return true;
  }
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

bool LocalTimeToSeconds(int year, int month, int day, int hour, int minute, int second, int64_t* out) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  std::tm copy = t;
  time_t s = ::mktime(&copy);
  if (s == static_cast<time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) return false;
  // mktime folds out-of-range fields into valid ones; a real time comes back as given.
  if (copy.tm_year != t.tm_year || copy.tm_mon != t.tm_mon || copy.tm_mday != t.tm_mday ||
      copy.tm_hour != t.tm_hour || copy.tm_min != t.tm_min || copy.tm_sec != t.tm_sec)
    return false;
  *out = static_cast<int64_t>(s);
  return true;
}

}  // namespace qvplat
