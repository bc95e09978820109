/*
 * Checks and transforms GBK names one character at a time, using QVFGbkCharLength. Only
 * single-byte characters are tested, so a trail byte that equals '\\' or a letter inside a
 * double-byte character is never mistaken for one.
 */
#include "qvfile/safe_name.h"

#include <cstring>

int QVFIsSafeName(const char* name, size_t size) {
  if (!name) return 0;
  size_t n = ::strnlen(name, size);
  // n == size means no terminator within size bytes, which is refused like the empty name.
  if (n == 0 || n == size) return 0;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
  for (size_t i = 0; i < n;) {
    const size_t step = QVFGbkCharLength(name + i, n - i);
    if (step == 1) {
      unsigned char c = static_cast<unsigned char>(name[i]);
      if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return 0;
    }
    i += step;
  }
  return 1;
}

// Uppercases ASCII letters only, so two names that differ only in ASCII case share a key.
std::string QVFNameKey(const char* name, size_t size) {
  std::string key(name ? name : "", name ? ::strnlen(name, size) : 0);
  for (size_t i = 0; i < key.size();) {
    const size_t step = QVFGbkCharLength(key.data() + i, key.size() - i);
    if (step == 1 && key[i] >= 'a' && key[i] <= 'z') key[i] = static_cast<char>(key[i] - 'a' + 'A');
    i += step;
  }
  return key;
}

// from must fall on a character boundary. QVFSlashPath keeps this by resuming just after a
// one-byte backslash.
size_t QVFFindBackslash(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size();) {
    const size_t step = QVFGbkCharLength(text.data() + i, text.size() - i);
    if (step == 1 && text[i] == '\\') return i;
    i += step;
  }
  return std::string_view::npos;
}

std::string QVFSlashPath(std::string_view text) {
  std::string out(text);
  for (size_t at = QVFFindBackslash(out); at != std::string::npos; at = QVFFindBackslash(out, at + 1)) out[at] = '/';
  return out;
}
