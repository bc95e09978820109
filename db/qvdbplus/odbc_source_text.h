// The connection text that reaches a data source of odbc.ini with one of its
// settings overridden: a keyword of the text wins over the file's. Internal
// to qvdbplus.
#pragma once
#include <string>

#include "qvrecords/conn_info.h"

namespace qvdb {

// "DSN={name};UID={user};PWD={password};CHARSET={charset};" for the data source
// the server field names. Every value is quoted in braces, so ';' or '}' in a
// name or password cannot add attributes; an empty user or password is left
// to odbc.ini, as SQLConnect leaves it.
std::string DataSourceText(const tagDBConnInfo& info, const std::string& charset);

}  // namespace qvdb
