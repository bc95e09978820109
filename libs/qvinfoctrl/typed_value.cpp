/*
 * Reads a '|'-separated ini value into caller destinations, one field per letter of a type string.
 * A first pass checks that each letter other than H has a destination of matching kind, and that P
 * and S buffers are large enough. On any mismatch it returns 0 before writing. A second pass
 * splits off one field per letter, parses it as decimal, hex, text or a stored password, and
 * writes it. H holds a high half for a later O. Running out of fields returns 0 but keeps the
 * fields already written. A failed password decode also yields 0.
 */
#include "typed_value.h"

#include <cstring>

#include "ini_document.h"
#include "qvmemory/command_string.h"
#include "stored_password.h"

namespace qvi {
namespace {

// Only the first 511 bytes of a value are split. Fields beyond that count as missing.
constexpr size_t kValueBuffer = 511;

// Skips leading blanks and an optional 0x, then stops at the first non-hex character. For example,
// "fF" gives 255, and too many digits wrap modulo 2^64.
uint64_t ParseHex(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (s.size() - i >= 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  return v;
}

// The whole buffer is zeroed before copying, so the text is always terminated. At most min(limit,
// size) - 1 bytes are copied, as CutGbk allows.
void StoreText(const FieldDest& d, std::string_view field, size_t limit) {
  size_t room = limit < d.size ? limit : d.size;  // bytes including the terminator
  char* out = static_cast<char*>(d.ptr);
  std::memset(out, 0, d.size);
  size_t n = CutGbk(field, room - 1);
  if (n) std::memcpy(out, field.data(), n);
}

// strchr also finds the string's terminator, so '\0' must be rejected separately.
bool IsLetter(char c) { return std::strchr("BWLXHOSP", c) != nullptr && c != '\0'; }

// Maps a letter to the destination kind it needs. B and X share the byte kind, and S and P fall to
// text.
FieldDest::Kind KindOf(char letter) {
  switch (letter) {
    case 'B':
    case 'X': return FieldDest::kByte;
    case 'W': return FieldDest::kWord;
    case 'L': return FieldDest::kLong;
    case 'O': return FieldDest::kQuad;
    default: return FieldDest::kText;
  }
}

}  // namespace

int ReadTypedFields(std::string_view value, const char* types, const FieldDest* dests, size_t count) {
  if (!types) return 0;
  // Every destination must fit its letter before anything is written.
  size_t wanted = 0;
  for (const char* t = types; *t; ++t) {
    // H consumes a field but takes no destination.
    if (!IsLetter(*t) || *t == 'H') continue;
    if (wanted >= count) return 0;
    const FieldDest& d = dests[wanted++];
    if (d.kind != KindOf(*t) || !d.ptr) return 0;
    if (*t == 'P' && d.size < 64) return 0;
    if ((*t == 'S') && d.size == 0) return 0;
  }
  // Extra destinations fail just as missing ones do.
  if (wanted != count) return 0;

  value = value.substr(0, kValueBuffer);
  if (value.empty()) return 0;
  size_t next = 0;
  bool exhausted = false;
  uint32_t high = 0;
  int ok = 1;
  for (const char* t = types; *t; ++t) {
    char letter = *t;
    if (!IsLetter(letter)) continue;
    size_t textLimit = SIZE_MAX;
    // "S1" and "S2" both become a 2-byte limit, and "S100" gives 100. A fourth digit stays in
    // types and is skipped as a non-letter.
    if (letter == 'S') {  // up to three digits of size
      size_t n = 0, digits = 0;
      while (digits < 3 && t[1] >= '0' && t[1] <= '9') {
        n = n * 10 + static_cast<size_t>(*++t - '0');
        ++digits;
      }
      if (digits) textLimit = n < 3 ? 2 : n;
    }
    // The last field sets exhausted, so any further letter returns 0 after the earlier writes.
    if (exhausted) return 0;
    size_t bar = value.find('|');
    std::string_view field = value.substr(0, bar);
    if (bar == std::string_view::npos) {
      exhausted = true;
      value = {};
    } else {
      value = value.substr(bar + 1);
    }
    if (letter == 'H') {
      // high is not reset after an O, so a later O without its own H reuses this value.
      high = static_cast<uint32_t>(QVMParseDecimal(field));
      continue;
    }
    const FieldDest& d = dests[next++];
    switch (letter) {
      case 'B': *static_cast<uint8_t*>(d.ptr) = static_cast<uint8_t>(QVMParseDecimal(field)); break;
      case 'X': *static_cast<uint8_t*>(d.ptr) = static_cast<uint8_t>(ParseHex(field)); break;
      case 'W': *static_cast<uint16_t*>(d.ptr) = static_cast<uint16_t>(QVMParseDecimal(field)); break;
      case 'L': {
        uint32_t v = static_cast<uint32_t>(QVMParseDecimal(field));
        // memcpy stores the 32 bits without assuming the destination is aligned.
        std::memcpy(d.ptr, &v, sizeof(v));
        break;
      }
      case 'O':
        *static_cast<uint64_t*>(d.ptr) = static_cast<uint64_t>(high) << 32 | static_cast<uint32_t>(QVMParseDecimal(field));
        break;
      case 'S': StoreText(d, field, textLimit); break;
      case 'P': {
        char password[64];
        // A failed decode makes the result 0, but the remaining letters are still read.
        if (!DecodeStoredPassword(field, password)) ok = 0;
        StoreText(d, std::string_view(password, strnlen(password, sizeof(password))), sizeof(password));
        break;
      }
    }
  }
  return ok;
}

}  // namespace qvi
