// The ODBC route (unixODBC): a data source named by the description, or a
// driver connection built from a SQL Server, Oracle or DB2 description.
// Internal to qvdbplus.
#pragma once
#include <string>

#include "qvdbplus/db_records.h"
#include "qvrecords/conn_info.h"
#include <memory>
#include <vector>

#include "param_statement.h"
#include "route_common.h"

namespace qvdb {

enum class OdbcFetch;

class OdbcRoute {
 public:
  OdbcRoute() = default;
  ~OdbcRoute() { Close(); }
  OdbcRoute(const OdbcRoute&) = delete;
  OdbcRoute& operator=(const OdbcRoute&) = delete;

  bool IsOpen() const { return env_ != nullptr; }
  // The server field names the data source. A charset, when not empty, is the
  // client character set in place of the one odbc.ini names (its CHARSET).
  bool ConnectDataSource(const tagDBConnInfo& info, const std::string& charset, DbError* error);
  // A driver connection for a SQL Server, Oracle or DB2 description; fails with
  // a clear text for integrated security and for a driver that is not installed.
  // Statements on it run with the command time-out (seconds, 0 none), as the
  // provider connections of the Windows build did.
  bool ConnectDriver(const tagDBConnInfo& info, unsigned long commandTimeout, DbError* error);
  void Close();
  bool Execute(const char* sql, long* rows, DbError* error);
  bool Query(const char* sql, IQVDBRecords* records, const FetchRules& rules, DbError* error);
  // A prepared statement with parameters bound once; null (with a text) when it cannot be had.
  std::unique_ptr<ParamStatement> Prepare(const std::string& sql, const std::vector<ParamSpec>& specs,
                                          DbError* error);
  bool SetAutocommit(bool on);
  bool EndTransaction(bool commit);
  // The first column of the first row as an integer; false (error untouched) when the query failed.
  bool QueryInteger(const std::string& sql, int64_t* value);
  // Whether the server names the value list a failed statement of many rows
  // stopped at (MariaDB from 10.7), asked once per connection.
  bool NamesFailedRow();
  // That value list, from 1, read right after the failure; 0 when it cannot be had.
  int64_t FailedRowNumber();

 private:
  bool AllocateHandles(DbError* error);
  OdbcFetch QueryOnce(const char* sql, IQVDBRecords* records, const FetchRules& rules, bool bindSized, DbError* error);
  void* env_ = nullptr;
  void* dbc_ = nullptr;
  bool connected_ = false;
  int namesFailedRow_ = -1;  // not yet asked
  unsigned long queryTimeout_ = kQueryTimeoutSeconds;
};

// How a column of an SQL type is fetched: its record type, the C type asked
// for, and whether it comes whole or in pieces.
enum class OdbcReader { kFixed, kNarrow, kWide, kBinary, kNumeric };
struct OdbcColumnPlan {
  int16_t type;
  int cType;
  OdbcReader reader;
  size_t fixedSize;
  int16_t scale;
};
// False for an SQL type that a record set cannot hold.
bool PlanOdbcColumn(int sqlType, bool isUnsigned, unsigned long codemap, OdbcColumnPlan* plan);

// Whether unixODBC knows a driver of that name (odbcinst.ini), without regard to case.
bool OdbcDriverInstalled(const std::string& name);

}  // namespace qvdb
