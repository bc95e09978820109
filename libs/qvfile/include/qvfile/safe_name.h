// Names that become one component of a path: account, group and FTP domain
// names, table and file names from peers. Such a name must never climb out of
// its folder or name a different file than it says, so it is refused when it is
// empty, "." or "..", or holds '/', '\\', ':' or a control character.
//
// Names are GBK text: a lead byte 0x81-0xFE followed by a trail byte 0x40-0xFE
// (not 0x7F) is one character, and its trail byte is never read as ASCII, so
// the 118 characters whose trail byte is 0x5C ('\\') are ordinary letters.
// Names beyond GBK hold GB18030 four-byte sequences (lead, digit, lead, digit):
// each is one character, its digits never read as ASCII. Thread-safe.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Bytes of the character at text[0] with left bytes available: 4 for a
// GB18030 four-byte sequence, 2 for a GBK double-byte character, else 1 (0
// when left is 0).
inline size_t QVFGbkCharLength(const char* text, size_t left) {
  if (left == 0) return 0;
  auto lead = [](char c) { return static_cast<unsigned char>(c) >= 0x81 && static_cast<unsigned char>(c) <= 0xFE; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (left < 2 || !lead(text[0])) return 1;
  if (left >= 4 && digit(text[1]) && lead(text[2]) && digit(text[3])) return 4;
  const unsigned char trail = static_cast<unsigned char>(text[1]);
  return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

// Where the next '\' separator is at or after from (a character boundary):
// a 0x5C byte that is the trail byte of a GBK character is skipped. npos when
// there is none.
size_t QVFFindBackslash(std::string_view text, size_t from = 0);
// The text with every '\' separator made '/'. A '/' is never a trail byte, so
// the result may be searched for '/' byte by byte.
std::string QVFSlashPath(std::string_view text);

// 1 when the text (up to its first zero byte, at most size bytes) may become a
// path component, else 0.
int QVFIsSafeName(const char* name, size_t size = 4096);

// The form by which names are compared: ASCII letters outside double-byte
// characters upper-cased, every other byte kept.
std::string QVFNameKey(const char* name, size_t size = 4096);
