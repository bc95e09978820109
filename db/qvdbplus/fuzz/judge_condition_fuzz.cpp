// A rule condition is the operator's text, read by the judging table's rewrite
// of names under the database or owner: it must hold for any bytes, remove
// only such a first part, and leave a text that never names the schema as it
// stands. Input: the DBMS (first byte, 0-3), then the condition.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "row_judge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int dbms = data[0] % 4;
  const std::string condition(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string judged = qvdb::ConditionOnTheJudgingTable(dbms, condition, "qv", "t");
  if (judged.size() > condition.size()) std::abort();
  // Without the schema's name nothing can change.
  bool named = false;
  for (size_t at = 0; at + 2 <= condition.size() && !named; ++at) named = strncasecmp(condition.data() + at, "qv", 2) == 0;
  if (!named && judged != condition) std::abort();
  // Each cut is a whole first part: what is left is the text with some bytes taken out, in order.
  size_t at = 0;
  for (char c : judged) {
    at = condition.find(c, at);
    if (at == std::string::npos) std::abort();
    ++at;
  }
  return 0;
}
