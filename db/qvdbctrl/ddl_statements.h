// The DDL statements of table creation and alteration for each DBMS (0 SQL
// Server, 1 MySQL, 2 Oracle, 3 DB2), every name quoted for its DBMS. Column
// texts come from the column writers. Internal to qvdbctrl.
#pragma once
#include <string>

#include "qvdbplus/table_stru.h"

namespace qvdb {

// "PK_" and the table, at most 27 characters in all (Oracle, DB2).
std::string PrimaryKeyName(const std::string& table);
// Oracle and DB2 index names: "table_index" when short enough, else one made from the clock.
std::string DerivedIndexName(const std::string& table, const std::string& index);
// body: the column texts joined by ",\r\n"; keys: the quoted key list or empty;
// charset not 0: a MySQL table in utf8mb4, else latin1 (the system's GBK bytes).
std::string CreateTableStatement(int dbms, const std::string& owner, const std::string& table,
                                 const std::string& body, const std::string& keys, int charset);
std::string CreateIndexStatement(int dbms, const std::string& owner, const std::string& table,
                                 const tagTableIndex& index);
std::string ChangeColumnStatement(int dbms, const std::string& owner, const std::string& table,
                                  const std::string& columnText);
std::string AddColumnStatement(int dbms, const std::string& owner, const std::string& table,
                               const std::string& columnText);
std::string DropColumnStatement(int dbms, const std::string& owner, const std::string& table,
                                const std::string& column);

}  // namespace qvdb
