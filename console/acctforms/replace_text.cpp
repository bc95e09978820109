/*
 * Converts the replace page's old/new text pairs to and from the single "old|new|old|new|" text
 * the database-service record stores. FromText parses the stored text into rows, while Text and
 * ToRecord write the rows back. CanPut checks an edit against the pair count and total length, and
 * the dialog's Check keeps bars out of both texts so parsing stays unambiguous.
 */
#include "acctforms/replace_text.h"

#include <cstring>

#include "qvmemory/fields.h"

// The source need not be zero-terminated within size. Parsing stops at a pair with an empty old
// text or no closing bar, so "a|b|c|" gives one row.
void CPGDbsReplaceForm::FromText(const char* text, size_t size) {
  rows.clear();
  const std::string all(text, ::strnlen(text, size));
  size_t pos = 0;
  while (rows.size() < kMaxPairs) {
    const size_t bar1 = all.find('|', pos);
    if (bar1 == std::string::npos || bar1 == pos) return;
    const size_t bar2 = all.find('|', bar1 + 1);
    if (bar2 == std::string::npos) return;
    rows.push_back({all.substr(pos, bar1 - pos), all.substr(bar1 + 1, bar2 - bar1 - 1)});
    pos = bar2 + 1;
  }
}

std::string CPGDbsReplaceForm::Text() const {
  std::string text;
  for (size_t i = 0; i < rows.size() && i < kMaxPairs; ++i) text += rows[i].oldText + "|" + rows[i].newText + "|";
  return text;
}

void CPGDbsReplaceForm::ToRecord(tagAccountDBService* record) const {
  qvm::SetField(record->replace, Text());
}

CPGDbsReplaceForm::Refusal CPGDbsReplaceForm::CanPut(size_t row, const Pair& pair) const {
  // Only a row past the end adds a pair, so replacing an existing row never meets the count limit.
  // Its old length is left out of the sum in favour of the new pair.
  if (row >= rows.size() && rows.size() >= kMaxPairs) return Refusal::Full;
  size_t length = pair.oldText.size() + pair.newText.size() + 2;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i != row) length += rows[i].oldText.size() + rows[i].newText.size() + 2;
  return length > kMaxText ? Refusal::TooLong : Refusal::None;
}

CDlgTextReplaceForm::Refusal CDlgTextReplaceForm::Check(const std::string& oldGbk, const std::string& newGbk) {
  if (oldGbk.empty()) return Refusal::EmptyOld;
  if (oldGbk.size() > CPGDbsReplaceForm::kMaxField || newGbk.size() > CPGDbsReplaceForm::kMaxField)
    return Refusal::TooLong;
  if (oldGbk.find('|') != std::string::npos || newGbk.find('|') != std::string::npos) return Refusal::Separator;
  return Refusal::None;
}
