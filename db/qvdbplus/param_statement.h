// A prepared statement with bound parameters, as each route provides it for the
// upsert: prepared once, executed per row or per batch of rows. Internal to qvdbplus.
#pragma once
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qvdb {

enum class BindKind { kInt64, kInt32, kInt16, kInt8, kDouble, kFloat, kText, kWideText, kBytes, kDateTime };

struct ParamSpec {
  BindKind kind;
  uint32_t maxBytes;  // the longest value the statement will carry
};

// kText: bytes without the NUL; kWideText: UTF-16 code units without the NUL;
// kDateTime: a tagQVDBDateTime; fixed kinds: the value in host order.
struct ParamValue {
  const void* data = nullptr;
  uint32_t length = 0;
  bool isNull = true;
};

class ParamStatement {
 public:
  virtual ~ParamStatement() = default;
  // The affected-row count (0 when the statement reached no row), or -1 when it failed.
  virtual long Execute(const ParamValue* values) = 0;
  // Runs the statement once for each of rows parameter sets (values holds them
  // set after set) in one exchange with the server. The sum of the affected-row
  // counts; kBatchFailed when a set failed (the sets before it may have been
  // applied; the error is set); kNotBatched when these values cannot travel as
  // one batch (nothing ran).
  // applied, when given, receives after kBatchFailed which sets were applied, if
  // the route can tell (else it is left empty).
  virtual long ExecuteBatch(const ParamValue* values, size_t rows, std::vector<bool>* applied) = 0;
  // The most parameter sets one batch may hold.
  virtual size_t MaxBatchRows() const { return SIZE_MAX; }
  // For a query: runs it and gives the first two columns of its rows as integers.
  virtual bool FetchPairs(const ParamValue* values, std::vector<std::pair<int64_t, int64_t>>* out) = 0;

  static constexpr long kBatchFailed = -1;
  static constexpr long kNotBatched = -2;
};

// What the upsert needs of a connection besides statements: transactions, so
// that a failed batch can be undone and run again row by row, and single values.
class UpsertConnection {
 public:
  virtual ~UpsertConnection() = default;
  // Null (with the error set) when the statement cannot be had.
  virtual std::unique_ptr<ParamStatement> Prepare(const std::string& sql, const std::vector<ParamSpec>& specs) = 0;
  virtual bool SetAutocommit(bool on) = 0;
  virtual bool EndTransaction(bool commit) = 0;
  // The first column of the first row of a query as an integer; false when it failed.
  virtual bool QueryInteger(const std::string& sql, int64_t* value) = 0;
  // Whether an INSERT of many value lists stores rows faster than a batch of
  // single-row executions: the server then writes them as one bulk insert.
  virtual bool InsertsManyRows() const { return false; }
  // The most parameters a statement of many value lists holds.
  virtual size_t MostParameters() const { return 65535; }
  // A statement the connection keeps for later calls on it, prepared now when
  // it holds none of that text and those kinds: a statement of many value
  // lists costs the server a parse of each of them. Null when it cannot be had.
  virtual ParamStatement* Kept(const std::string& sql, const std::vector<ParamSpec>& specs) {
    (void)sql;
    (void)specs;
    return nullptr;
  }
  // Forgets the kept statements (one failed: it may be stale).
  virtual void DropKept() {}
  // Whether the server names the value list at which a failed statement
  // stopped, and which one (from 1) it was for the statement that just failed;
  // 0 when it cannot tell. A table without transactions keeps the lists before it.
  virtual bool NamesFailedRow() const { return false; }
  virtual int64_t FailedRowNumber() { return 0; }
};

}  // namespace qvdb
