#include "qvfile/safe_name.h"

#include <cstring>

int QVFIsSafeName(const char* name, size_t size) {
  if (!name) return 0;
  size_t n = ::strnlen(name, size);
  if (n == 0 || n == size) return 0;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return 0;
  }
  return 1;
}
