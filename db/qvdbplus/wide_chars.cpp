#include "wide_chars.h"

#include <strings.h>

namespace qvdb {

namespace {

bool Lead(WideChars set, unsigned char c) {
  switch (set) {
    case WideChars::kGbk:
    case WideChars::kGb18030: return c >= 0x81 && c <= 0xFE;
    case WideChars::kBig5: return c >= 0xA1 && c <= 0xF9;
    case WideChars::kSjis: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case WideChars::kNone: break;
  }
  return false;
}

bool Trail(WideChars set, unsigned char c) {
  switch (set) {
    case WideChars::kGbk:
    case WideChars::kGb18030: return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
    case WideChars::kBig5: return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE);
    case WideChars::kSjis: return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
    case WideChars::kNone: break;
  }
  return false;
}

bool Word(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
         c >= 0x80;
}

// The length of the character at sql[i] (a lead byte there), or 0 when the
// server could read its bytes other than one by one would: inside quotes the
// second byte must not be the closing quote or a backslash, outside them it
// must not be a sign.
size_t WideLength(WideChars set, std::string_view sql, size_t i, char quote) {
  if (i + 1 >= sql.size()) return 0;
  const unsigned char second = static_cast<unsigned char>(sql[i + 1]);
  if (set == WideChars::kGb18030 && second >= 0x30 && second <= 0x39) {
    // Four bytes: lead, digit, lead, digit.
    if (i + 3 >= sql.size()) return 0;
    const unsigned char third = static_cast<unsigned char>(sql[i + 2]);
    const unsigned char fourth = static_cast<unsigned char>(sql[i + 3]);
    return third >= 0x81 && third <= 0xFE && fourth >= 0x30 && fourth <= 0x39 ? 4 : 0;
  }
  if (!Trail(set, second)) return 0;
  if (quote == 0) return Word(second) ? 2 : 0;
  if (second == static_cast<unsigned char>(quote)) return 0;
  if (second == '\\' && quote != '`') return 0;
  return 2;
}

}  // namespace

WideChars WideCharsOf(std::string_view charset) {
  std::string name(charset.substr(0, charset.find_first_of(" _\t")));
  if (strcasecmp(name.c_str(), "gbk") == 0) return WideChars::kGbk;
  if (strcasecmp(name.c_str(), "gb18030") == 0) return WideChars::kGb18030;
  if (strcasecmp(name.c_str(), "big5") == 0) return WideChars::kBig5;
  if (strcasecmp(name.c_str(), "sjis") == 0 || strcasecmp(name.c_str(), "cp932") == 0) return WideChars::kSjis;
  return WideChars::kNone;
}

bool WidePairAt(WideChars set, std::string_view sql, size_t i) {
  return i + 1 < sql.size() && Lead(set, static_cast<unsigned char>(sql[i])) &&
         Trail(set, static_cast<unsigned char>(sql[i + 1]));
}

bool HasWideByte(std::string_view sql) {
  for (char c : sql)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

size_t FirstMisreadByte(WideChars set, std::string_view sql) {
  if (set == WideChars::kNone) return std::string_view::npos;
  // The reading of the server's lexer, byte by byte, as the statement's
  // builder meant it: quotes ' " ` (the first two with backslash escapes) and
  // comments; a character of two bytes must change none of it.
  char quote = 0;
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (Lead(set, c)) {
      const size_t length = WideLength(set, sql, i, quote);
      if (length == 0) return i;
      i += length;
      continue;
    }
    if (quote) {
      if (c == '\\' && quote != '`') {
        i += 2;  // the server skips one byte after a backslash, whatever it is
        continue;
      }
      if (c == static_cast<unsigned char>(quote)) quote = 0;  // a doubled quote closes and opens again
      ++i;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = static_cast<char>(c);
      ++i;
      continue;
    }
    // The server skips a comment byte by byte to its end, which is ASCII
    // below 0x40 and so never the second byte of a character; an executable
    // comment (/*! or /*M!) is read as statement text.
    if (c == '#' || (c == '-' && i + 2 < n && sql[i + 1] == '-' && static_cast<unsigned char>(sql[i + 2]) <= ' ')) {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? n : end + 1;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      if (i + 2 < n && (sql[i + 2] == '!' || (sql[i + 2] == 'M' && i + 3 < n && sql[i + 3] == '!'))) {
        i += sql[i + 2] == '!' ? 3 : 4;
        continue;
      }
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace qvdb
