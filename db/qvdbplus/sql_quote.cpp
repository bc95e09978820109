#include "qvdbplus/sql_quote.h"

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
  // The connection speaks latin1 or UTF-8, where a backslash byte is never
  // the trail of a wider character, so escaping byte by byte is exact.
  std::string out = "'";
  for (char c : text) {
    if (c == '\0') {
      out += "\\0";
      continue;
    }
    if (c == '\\') out += '\\';
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}
