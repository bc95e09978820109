#include "statement_text.h"

#include <cstdint>

#include "qvdbplus/sql_quote.h"
#include "qvplus/unicode.h"
#include "text_rules.h"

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

std::string NameFromUtf8(std::string_view name, NameSet base) {
  return base == NameSet::kLatin1 ? Utf8ToLatin1(name) : Utf8ToGbk(name);
}

}  // namespace qvdb
