// A prepared statement with bound parameters, as each route provides it for the
// upsert: prepared once, executed once per row. Internal to qvdbplus.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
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
};

}  // namespace qvdb
