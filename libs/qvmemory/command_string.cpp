#include "qvmemory/command_string.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t kKeyMax = 31;
constexpr size_t kValueMax = 255;

// Finds the last closed pair whose key (cut to 31 characters) equals key without
// regard to case, and copies its value (cut to 255 characters) into value.
bool FindPair(const char* text, const char* key, char (&value)[kValueMax + 1]) {
  if (!text || !key) return false;
  char wanted[kKeyMax + 1];
  size_t keyLen = ::strnlen(key, kKeyMax);
  std::memcpy(wanted, key, keyLen);
  wanted[keyLen] = '\0';

  bool found = false;
  const char* pos = text;
  for (;;) {
    const char* eq = std::strchr(pos, '=');
    const char* semi = std::strchr(pos, ';');
    if (!eq || !semi) break;
    if (semi < eq) {  // a pair without '=' before its ';' gives no value
      pos = semi + 1;
      continue;
    }
    size_t nameLen = static_cast<size_t>(eq - pos);
    if (nameLen > kKeyMax) nameLen = kKeyMax;
    char name[kKeyMax + 1];
    std::memcpy(name, pos, nameLen);
    name[nameLen] = '\0';
    if (::strcasecmp(name, wanted) == 0) {  // later pairs override earlier ones
      size_t valueLen = static_cast<size_t>(semi - eq - 1);
      if (valueLen > kValueMax) valueLen = kValueMax;
      std::memcpy(value, eq + 1, valueLen);
      value[valueLen] = '\0';
      found = true;
    }
    pos = semi + 1;
  }
  return found;
}

// Whether name[0..n) matches the fixed segment seg[0..n) ('?' takes any byte).
bool SegmentAt(const char* name, const char* seg, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (seg[i] != '?' && seg[i] != name[i]) return false;
  return true;
}

}  // namespace

long QVMCommandInt(const char* text, const char* key, long def) {
  char value[kValueMax + 1];
  if (!FindPair(text, key, value)) return def;
  return std::strtol(value, nullptr, 10);
}

const char* QVMCommand(const char* text, const char* key) {
  thread_local char value[kValueMax + 1];
  if (!FindPair(text, key, value)) return nullptr;
  return value;
}

// Segment by segment: the first segment is anchored at the start unless the
// pattern begins with '*', the last at the end unless the pattern ends with '*',
// and each floating segment between takes its leftmost occurrence. Leftmost is
// always safe because a segment has a fixed length: a later occurrence leaves
// less of the name for the segments that follow. Unlike a KMP scan, the
// occurrence test treats '?' in the segment correctly at every shift.
int QVMLike(const char* name, const char* pattern) {
  if (!name || !pattern) return 0;
  size_t nameLen = std::strlen(name);
  size_t pos = 0;
  const char* p = pattern;
  bool floating = false;
  for (;;) {
    while (*p == '*') {
      floating = true;
      ++p;
    }
    if (*p == '\0') return (floating || pos == nameLen) ? 1 : 0;
    const char* seg = p;
    size_t segLen = std::strcspn(seg, "*");
    p = seg + segLen;
    bool last = (*p == '\0');
    if (segLen > nameLen - pos) return 0;
    if (last) {
      // The last segment must end the name; floating, it takes the name's tail.
      size_t at = floating ? nameLen - segLen : pos;
      if (!floating && pos + segLen != nameLen) return 0;
      return SegmentAt(name + at, seg, segLen) ? 1 : 0;
    }
    if (!floating) {
      if (!SegmentAt(name + pos, seg, segLen)) return 0;
      pos += segLen;
      continue;
    }
    size_t at = pos;
    while (at + segLen <= nameLen && !SegmentAt(name + at, seg, segLen)) ++at;
    if (at + segLen > nameLen) return 0;
    pos = at + segLen;
  }
}

char* QMVMakeUpper(char* text) {
  if (!text) return nullptr;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    if (*p & 0x80) {
      if (p[1] == '\0') break;
      ++p;  // trail byte of a GBK character
    } else if (*p >= 'a' && *p <= 'z') {
      *p = static_cast<unsigned char>(*p - 'a' + 'A');
    }
  }
  return text;
}

uint64_t QVMParseDecimal(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  uint64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<uint64_t>(s[i] - '0');
  return negative ? ~v + 1 : v;
}
