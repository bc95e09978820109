#include "statement_text.h"

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "qvdbplus/sql_quote.h"
#include "qvplus/unicode.h"
#include "text_rules.h"
#include "wide_chars.h"

namespace qvdb {
namespace {

// The server's latin1 is code page 1252 with its five holes kept as the C1 controls.
constexpr char16_t kLatin1High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char b : text) {
    if (b >= 0x80 && b < 0xA0)
      AppendUtf8(kLatin1High[b - 0x80], &out);
    else
      AppendUtf8(b, &out);
  }
  return out;
}

std::string Utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) {
      out.push_back('?');
      ++i;
      continue;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    char byte = '?';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<char>(c);
    } else {
      for (int k = 0; k < 32; ++k)
        if (kLatin1High[k] == c) byte = static_cast<char>(0x80 + k);
    }
    out.push_back(byte);
  }
  return out;
}

std::string ToUtf8(std::string_view text, NameSet base) {
  return base == NameSet::kLatin1 ? Latin1ToUtf8(text) : QVPGbkToUtf8(text);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr std::string_view kLiteralHead = "CAST(X'";
constexpr std::string_view kLiteralTail = "' AS CHAR)";

// The bytes of a name literal at sql[at] and its whole length, or 0 when none starts there.
size_t NameLiteral(std::string_view sql, size_t at, std::string* bytes) {
  if (sql.substr(at, kLiteralHead.size()) != kLiteralHead) return 0;
  size_t i = at + kLiteralHead.size();
  bytes->clear();
  while (i + 1 < sql.size() && HexValue(sql[i]) >= 0 && HexValue(sql[i + 1]) >= 0) {
    bytes->push_back(static_cast<char>(HexValue(sql[i]) * 16 + HexValue(sql[i + 1])));
    i += 2;
  }
  if (sql.substr(i, kLiteralTail.size()) != kLiteralTail) return 0;
  return i + kLiteralTail.size() - at;
}

// The bytes a backslash and c stand for in a quoted text, as the server reads
// its escapes (\% and \_ keep their backslash, for LIKE).
void AppendEscaped(char c, std::string* bytes) {
  switch (c) {
    case '0': *bytes += '\0'; break;
    case 'b': *bytes += '\b'; break;
    case 'n': *bytes += '\n'; break;
    case 'r': *bytes += '\r'; break;
    case 't': *bytes += '\t'; break;
    case 'Z': *bytes += '\x1A'; break;
    case '%':
    case '_':
      *bytes += '\\';
      *bytes += c;
      break;
    default: *bytes += c;
  }
}

bool WordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

// Whether the text at sql[at] follows a character set's introducer (_gbk '..').
bool Introduced(std::string_view sql, size_t at) {
  size_t i = at;
  while (i > 0 && (sql[i - 1] == ' ' || sql[i - 1] == '\t' || sql[i - 1] == '\n' || sql[i - 1] == '\r')) --i;
  size_t word = i;
  while (word > 0 && WordByte(sql[word - 1])) --word;
  return word < i && sql[word] == '_';
}

size_t SkipSpace(std::string_view sql, size_t at) {
  while (at < sql.size() && (sql[at] == ' ' || sql[at] == '\t' || sql[at] == '\n' || sql[at] == '\r')) ++at;
  return at;
}

// Whether the word at sql[at] is word (any case) and ends there.
bool Word(std::string_view sql, size_t at, std::string_view word) {
  if (at + word.size() > sql.size() || (at + word.size() < sql.size() && WordByte(sql[at + word.size()])))
    return false;
  for (size_t k = 0; k < word.size(); ++k)
    if ((sql[at + k] & ~0x20) != word[k]) return false;
  return true;
}

// Whether the text at sql[at] is the pattern of a LIKE (after an introducer too).
bool Patterned(std::string_view sql, size_t at) {
  auto wordBefore = [&](size_t end) {
    size_t i = end;
    while (i > 0 && (sql[i - 1] == ' ' || sql[i - 1] == '\t' || sql[i - 1] == '\n' || sql[i - 1] == '\r')) --i;
    size_t word = i;
    while (word > 0 && WordByte(sql[word - 1])) --word;
    return std::pair<size_t, size_t>(word, i);
  };
  auto [word, wordEnd] = wordBefore(at);
  if (word < wordEnd && sql[word] == '_') std::tie(word, wordEnd) = wordBefore(word);
  return wordEnd - word == 4 && Word(sql, word, "LIKE");
}

}  // namespace

std::string StatementInUtf8(std::string_view sql, NameSet base) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(sql.size() + sql.size() / 2);
  size_t plain = 0;  // start of the text not yet converted
  std::string bytes;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '`') {
      // A quoted name, read as the names around it are. Taken out of its
      // quotes byte by byte, as it was quoted, converted alone and quoted
      // again: converted in place, a GBK lead byte would take one of a doubled
      // back quote with it and end the name early.
      std::string name;
      size_t end = i + 1;
      for (; end < sql.size(); ++end) {
        if (sql[end] != '`') {
          name += sql[end];
        } else if (end + 1 < sql.size() && sql[end + 1] == '`') {
          name += '`';
          ++end;
        } else {
          break;
        }
      }
      if (end >= sql.size()) break;  // not closed: the rest is read as plain text
      out += ToUtf8(sql.substr(plain, i - plain), base);
      out += QVDBQuoteName(1, ToUtf8(name, base));
      i = end;
      plain = end + 1;
      continue;
    }
    if (c == '\'' || c == '"') {
      // A text literal, as an operator writes one in a rule condition: its
      // characters are the GBK text the system holds, compared with the
      // table's UTF-8 text, never names.
      size_t end = i + 1;
      for (; end < sql.size(); ++end) {
        const unsigned char b = static_cast<unsigned char>(sql[end]);
        if (b >= 0x81 && b != 0xFF && end + 1 < sql.size()) {
          ++end;  // a trail byte is no quote or escape
        } else if (b == '\\') {
          ++end;
        } else if (sql[end] == c) {
          if (end + 1 < sql.size() && sql[end + 1] == c) {
            ++end;
          } else {
            break;
          }
        }
      }
      if (end >= sql.size()) break;  // not closed: the rest is read as plain text
      out += ToUtf8(sql.substr(plain, i - plain), base);
      out += c;
      out += QVPGbkToUtf8(sql.substr(i + 1, end - i - 1));
      out += c;
      i = end;
      plain = end + 1;
      continue;
    }
    if (c != 'C') continue;
    const size_t length = NameLiteral(sql, i, &bytes);
    if (length == 0) continue;
    out += ToUtf8(sql.substr(plain, i - plain), base);
    out += kLiteralHead;
    for (unsigned char b : ToUtf8(bytes, base)) {
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
    out += kLiteralTail;
    i += length - 1;
    plain = i + 1;
  }
  out += ToUtf8(sql.substr(plain), base);
  return out;
}

std::string StatementInLatin1(std::string_view sql) {
  if (!HasWideByte(sql)) return std::string(sql);
  // The server's reading, byte by byte: names, comments, and texts, of which
  // only the text's own characters are read as the GBK they are.
  std::string out;
  size_t plain = 0;  // start of the text not yet copied
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    if (c == '`') {
      const size_t end = sql.find('`', i + 1);  // a doubled back quote closes and opens again
      i = end == std::string_view::npos ? n : end + 1;
      continue;
    }
    if (c == '#' || (c == '-' && i + 2 < n && sql[i + 1] == '-' && static_cast<unsigned char>(sql[i + 2]) <= ' ')) {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? n : end + 1;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      // An executable comment (/*! or /*M!) is statement text.
      if (i + 2 < n && (sql[i + 2] == '!' || (sql[i + 2] == 'M' && i + 3 < n && sql[i + 3] == '!'))) {
        i += sql[i + 2] == '!' ? 3 : 4;
        continue;
      }
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      continue;
    }
    if (c != '\'' && c != '"') {
      ++i;
      continue;
    }
    // A run of adjacent texts is one value to the server ('a' 'b' is 'ab'):
    // read whole, and written as one literal when it changes.
    std::string bytes;
    std::vector<size_t> likeEscapes;  // the backslashes that its ASCII escapes leave for LIKE
    bool misread = false;             // a character whose second byte is a backslash
    size_t end = i;
    bool closed = true;
    for (size_t at = i; closed && at < n && (sql[at] == '\'' || sql[at] == '"');) {
      const char quote = sql[at];
      closed = false;
      for (end = at + 1; end < n; ++end) {
        if (WidePairAt(WideChars::kGbk, sql, end)) {
          misread = misread || sql[end + 1] == '\\';
          bytes.append(sql, end, 2);
          ++end;
        } else if (sql[end] == '\\') {
          if (end + 1 == n) break;
          const size_t was = bytes.size();
          AppendEscaped(sql[++end], &bytes);
          if (bytes.size() > was && bytes[was] == '\\') likeEscapes.push_back(was);
        } else if (sql[end] == quote) {
          if (end + 1 < n && sql[end + 1] == quote) {
            bytes += quote;
            ++end;
          } else {
            closed = true;
            break;
          }
        } else {
          bytes += sql[end];
        }
      }
      at = SkipSpace(sql, end + 1);
    }
    if (!closed) break;  // not closed: the rest passes as it stands
    if (misread) {
      // N'..' is a text of the national set (utf8), its bytes taken as they are.
      const bool national = i > 0 && (sql[i - 1] == 'N' || sql[i - 1] == 'n') && (i < 2 || !WordByte(sql[i - 2]));
      out.append(sql, plain, i - plain - (national ? 1 : 0));
      std::string escape;
      // In a pattern of LIKE on a column of single bytes the character's
      // backslash would escape what follows: the escapes the operator wrote
      // go with another character, one the pattern does not hold.
      if (Patterned(sql, national ? i - 1 : i) && !Word(sql, SkipSpace(sql, end + 1), "ESCAPE")) {
        if (const char e = QVDBFreeLikeEscape(bytes)) {
          for (size_t at : likeEscapes) bytes[at] = e;
          escape = std::string(" ESCAPE '") + e + "'";
        }
      }
      const std::string bytesText = QVDBLatin1Bytes(bytes);
      // After the operator's own introducer only the hex text, in the set it names.
      if (national)
        out += "_utf8 " + bytesText.substr(bytesText.find('X'));
      else
        out += Introduced(sql, i) ? bytesText.substr(bytesText.find('X')) : bytesText;
      out += escape;
      plain = end + 1;
    }
    i = end + 1;
  }
  if (plain == 0) return std::string(sql);
  out.append(sql, plain, n - plain);
  return out;
}

std::string NameFromUtf8(std::string_view name, NameSet base) {
  return base == NameSet::kLatin1 ? Utf8ToLatin1(name) : Utf8ToGbk(name);
}

}  // namespace qvdb
