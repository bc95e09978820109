// The catalog statements of each DBMS, filled with names written for their
// place: a name inside a catalog literal has each ' doubled, a quoted name each
// closing quote doubled. Internal to qvdbctrl.
#pragma once
#include <string>

namespace qvdb {

std::string ColumnsStatement(int dbms, const std::string& owner, const std::string& table);
// Oracle: the primary-key columns of a table.
std::string OraclePrimaryKeyStatement(const std::string& owner, const std::string& table);
std::string IndexStatement(int dbms, const std::string& owner, const std::string& table);
// database: MySQL; user and owner: Oracle; owner: DB2.
std::string TableListStatement(int dbms, const std::string& database, const std::string& user,
                               const std::string& owner);
std::string CountStatement(const std::string& quotedTable);

}  // namespace qvdb
