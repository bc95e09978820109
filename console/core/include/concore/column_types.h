// The type text a portable column (tagTableStru) has in each DBMS, as the
// table download dialog shows it. SQL Server, Oracle and MySQL append the type
// to text; DB2 appends the column name and a blank first. Codes outside 1 to
// 40 add nothing.
#pragma once
#include <string>

struct tagTableStru;

std::string& ColumnTypeMssql(std::string& text, const tagTableStru& column);
std::string& ColumnTypeOracle(std::string& text, const tagTableStru& column);
std::string& ColumnTypeMysql(std::string& text, const tagTableStru& column);
std::string& ColumnTypeDb2(std::string& text, const tagTableStru& column);
