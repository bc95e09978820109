#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace qvplat {

bool RandomBytes(void* buf, size_t n) {
  auto* out = static_cast<unsigned char*>(buf);
  while (n > 0) {
    // Blocks only until the pool is first initialised at boot, never afterwards.
    ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace qvplat
