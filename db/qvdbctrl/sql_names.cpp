/*
 * Wraps the qvdbplus quoting of names and literals for a DBMS code, and checks names that
 * statements write bare against a fixed character set and length.
 */
#include "sql_names.h"

#include "qvdbplus/sql_quote.h"

namespace qvdb {

std::string QuoteIdentifier(int dbms, const std::string& name) { return QVDBQuoteName(dbms, name); }

std::string QuoteLiteral(int dbms, const std::string& text) { return QVDBQuoteLiteral(dbms, text); }

bool IsPlainIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 128 || (name[0] >= '0' && name[0] <= '9')) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
              c == '#' || c == '@';
    if (!ok) return false;
  }
  return true;
}

}  // namespace qvdb
