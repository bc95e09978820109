#include "qvdbplus/sql_quote.h"

#include "wide_chars.h"

namespace {

std::string Enclose(const std::string& name, char open, char close) {
  std::string out(1, open);
  for (char c : name) {
    out += c;
    if (c == close) out += close;
  }
  out += close;
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace

std::string QVDBQuoteName(int dbms, const std::string& name) {
  switch (dbms) {
    case 0: return Enclose(name, '[', ']');
    case 1: return Enclose(name, '`', '`');
    // DB2 too: a bare name would let a peer's text out of its place, and the
    // upper-casing of DB2 statements gives quoted plain names their bare meaning.
    default: return Enclose(name, '"', '"');
  }
}

std::string QVDBQuoteTable(int dbms, const std::string& owner, const std::string& table) {
  if (dbms == 1) return QVDBQuoteName(1, table);
  return QVDBQuoteName(dbms, owner) + "." + QVDBQuoteName(dbms, table);
}

std::string QVDBQuoteLiteral(int dbms, const std::string& text) {
  if (dbms != 1) return Enclose(text, '\'', '\'');
  // Hex digits read the same in every character set, where an escaped quote
  // does not: in GBK, Big5 or SJIS a backslash or quote byte can be the
  // second byte of a character. CAST gives the bytes the connection's
  // character set, as a quoted literal has.
  return "CAST(X'" + Hex(text) + "' AS CHAR)";
}

std::string QVDBLatin1Bytes(const std::string& bytes) { return "_latin1 X'" + Hex(bytes) + "'"; }

std::string QVDBTextAs(int form, const std::string& bytes) {
  switch (form) {
    case QVDB_TEXT_LATIN1_BYTES: return QVDBLatin1Bytes(bytes);
    case QVDB_TEXT_GBK_BYTES: return "_gbk X'" + Hex(bytes) + "'";
    // A quote inside is doubled all the same: the form must hold for any caller.
    default: return Enclose(bytes, '\'', '\'');
  }
}

char QVDBFreeLikeEscape(std::string_view pattern) {
  for (char c : std::string_view("!$&+,.:<=>?@^|~"))
    if (pattern.find(c) == std::string_view::npos) return c;
  return 0;
}

bool QVDBGbkPairAt(std::string_view text, size_t i) { return qvdb::WidePairAt(qvdb::WideChars::kGbk, text, i); }
