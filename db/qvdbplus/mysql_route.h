// The MySQL client-library route (MariaDB Connector/C). Internal to qvdbplus.
#pragma once
#include "qvdbplus/db_records.h"
#include "qvrecords/conn_info.h"
#include <memory>
#include <string>
#include <vector>

#include "param_statement.h"
#include "route_common.h"

typedef struct st_mysql MYSQL;

namespace qvdb {

// "host:port" of a server field (at most 63 characters); a missing or zero port is 3306.
void SplitMysqlServer(const char* server, std::string* host, unsigned* port);

class MysqlRoute {
 public:
  MysqlRoute() = default;
  ~MysqlRoute() { Close(); }
  MysqlRoute(const MysqlRoute&) = delete;
  MysqlRoute& operator=(const MysqlRoute&) = delete;

  bool IsOpen() const { return handle_ != nullptr; }
  // charset 1 makes the connection speak UTF-8 (text converted to and from
  // GBK), kCharsetUtf8mb4 utf8mb4 with text passing as stored, else latin1 so
  // that GBK bytes pass unchanged.
  bool Connect(const tagDBConnInfo& info, int charset, DbError* error);
  // The open connection switched to another of those character sets.
  bool SetCharset(int charset);
  // The server's words when it refused the strict mode at the last connect, else empty.
  const std::string& StrictRefused() const { return strictRefused_; }
  void Close();
  bool Execute(const char* sql, long* rows, DbError* error);
  bool Query(const char* sql, IQVDBRecords* records, const FetchRules& rules, DbError* error);
  // A server-side prepared statement; null (with the library's text) when it cannot be had.
  std::unique_ptr<ParamStatement> Prepare(const std::string& sql, const std::vector<ParamSpec>& specs,
                                          DbError* error);
  bool SetAutocommit(bool on);
  bool EndTransaction(bool commit);
  // The first column of the first row as an integer; false (error untouched) when the query failed.
  bool QueryInteger(const std::string& sql, int64_t* value);
  // A MariaDB server that takes bulk executions: its packets were sized for
  // them, so a statement of many value lists fits as well.
  bool TakesBulk() const;
  // A MariaDB server from 10.7 on names, in its diagnostics, the value list
  // (from 1) at which a failed statement stopped; 0 when it cannot be read.
  bool NamesFailedRow() const;
  int64_t FailedRowNumber();

 private:
  static const char* CharsetName(int charset);
  void TakeError(DbError* error);
  MYSQL* handle_ = nullptr;
  std::string strictRefused_;
};

}  // namespace qvdb
