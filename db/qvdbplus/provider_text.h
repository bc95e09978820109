// The connection texts of SQL Server, Oracle and DB2 descriptions. The provider
// text is the one the Windows build hands its OLE DB providers; here the same
// parts become an ODBC driver connection text for unixODBC, with the driver
// that config/settings.ini names for the DBMS. Thread-safe.
#pragma once
#include <string>

#include "qvrecords/conn_info.h"

namespace qvdb {

// Host, port and data source taken from a description, as both texts use them.
struct ProviderTarget {
  std::string host;        // Oracle and DB2: the server up to ':' (else ','); SQL Server: the data source
  int port = 0;            // Oracle 1521, DB2 50000 without one; SQL Server: 0 unless the server names one
  bool hasPort = false;    // the server text named a port
  std::string dataSource;  // SQL Server: the server with its first ':' (else ',') turned into ','
};

ProviderTarget ParseProviderTarget(const tagDBConnInfo& info);

// The OLE DB provider connection text of a description of kind 0, 2 or 3 ("" for others).
std::string BuildProviderText(const tagDBConnInfo& info);

// The ODBC driver this build uses for a DBMS kind: settings [odbc] mssql_driver
// (built-in FreeTDS), oracle_driver (Oracle), db2_driver (Db2).
std::string OdbcDriverFor(int kind);

// "DRIVER={d};SERVER=...;PORT=...;DATABASE=...;UID=...;PWD=...;" for kinds 0, 2, 3.
// Every value is quoted in braces, so ';' or '}' in a password cannot add attributes.
std::string BuildDriverText(const tagDBConnInfo& info, const std::string& driver);

// A value of an ODBC connection text in braces, '}' doubled.
std::string QuoteOdbcValue(const std::string& value);

// A message with the value of every PWD= or Password= attribute (braced or up
// to ';') and every occurrence of password, when not empty, replaced by "***":
// what a driver may echo of a connection text never reaches a message or a log.
std::string RedactSecrets(const std::string& message, const std::string& password = "");

}  // namespace qvdb
