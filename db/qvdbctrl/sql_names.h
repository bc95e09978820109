// Names inside SQL text: quoted for their DBMS with each closing quote doubled,
// or refused where a statement writes them bare. Internal to qvdbctrl.
#pragma once
#include <string>

namespace qvdb {

// [name] (SQL Server), `name` (MySQL), "name" (Oracle, DB2).
std::string QuoteIdentifier(int dbms, const std::string& name);
// A name inside a catalog literal of the DBMS (QVDBQuoteLiteral).
std::string QuoteLiteral(int dbms, const std::string& text);
// Letters, digits, '_', '$', '#' and '@', not starting with a digit, at most 128 characters.
bool IsPlainIdentifier(const std::string& name);

}  // namespace qvdb
