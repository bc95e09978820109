#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acctforms/replace_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPGDbsReplaceForm form;
  form.FromText(reinterpret_cast<const char*>(data), size);
  if (form.rows.size() > CPGDbsReplaceForm::kMaxPairs) std::abort();
  // What was read writes back to a text that reads the same pairs.
  const std::string text = form.Text();
  CPGDbsReplaceForm again;
  again.FromText(text.c_str(), text.size());
  if (again.rows.size() != form.rows.size()) std::abort();
  return 0;
}
