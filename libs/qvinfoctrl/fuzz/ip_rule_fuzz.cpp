// The address text of IP rules comes from account files and console requests:
// any text is accepted or refused, and an accepted one writes back to a text
// that reads into the same parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvinfoctrl/ip_rule_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tagIPAccess rule{};
  if (!qvinfo::ParseIPRuleAddress(text, &rule)) return 0;
  std::string again = qvinfo::FormatIPRuleAddress(rule);
  tagIPAccess reread{};
  if (!qvinfo::ParseIPRuleAddress(again, &reread)) std::abort();
  if (std::memcmp(rule.low, reread.low, sizeof(rule.low)) || std::memcmp(rule.high, reread.high, sizeof(rule.high)))
    std::abort();
  return 0;
}
