/*
 * Reads a whole file into memory in 64 KiB chunks. A read error or a file larger than maxBytes
 * clears the output and returns false; an empty file gives true with an empty text.
 */
#include "file_bytes.h"

#include "platform/files.h"

namespace concore {

bool ReadFileBytes(const std::string& path, std::string* out, size_t maxBytes) {
  out->clear();
  const int fd = qvplat::OpenFile(path.c_str(), qvplat::OpenMode::kReadExisting);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const long n = qvplat::ReadFile(fd, buf, sizeof buf);
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > maxBytes) {
      ok = false;
      break;
    }
  }
  qvplat::CloseFile(fd);
  if (!ok) out->clear();
  return ok;
}

}  // namespace concore
