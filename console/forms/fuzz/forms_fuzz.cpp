// The form parsers of operator and stored text: the IP address text, the
// network-card text and the stored field list of a table rule.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "conforms/access_forms.h"
#include "conforms/table_down_form.h"
#include "qvmemory/fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tagIPAccess rule{};
  ParseDialogIPAddress(text, &rule);
  uint8_t card[6];
  ParseNetcardText(text, card);
  tagDBTableRule slot{};
  qvm::SetField(slot.columns, text);
  static const std::vector<tagTableStru> kNone;
  CDlgTableDownForm form = CDlgTableDownForm::FromRecord(slot, "t", &kNone, 1);
  std::string list;
  form.CheckAll(true);
  form.fieldMode = 1;
  form.BuildFieldList(&list);
  return 0;
}
