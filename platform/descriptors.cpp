#include "platform/descriptors.h"

#include <dirent.h>
#include <sys/resource.h>

namespace qvplat {

uint64_t DescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<uint64_t>(limit.rlim_cur);
}

long OpenDescriptors() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return -1;  // errno from opendir tells why
  long count = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  // The walk's own descriptor is no descriptor of the caller's.
  return count > 0 ? count - 1 : 0;
}

}  // namespace qvplat
