// Names the FTP account pages take apart and put together: the group list of
// a user as one text, the "\group\name" form under which a user's list holds
// the mappings it inherits from its groups, and GBK texts cut into record
// fields. Texts are GBK. Thread-safe.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qvmemory/gbk_text.h"

// The non-empty parts of a text split at ','. Empty parts (",," or a ',' at
// either end) are skipped: stored as an empty slot they would end the list.
std::vector<std::string> SplitGroupsText(std::string_view text);
std::string JoinGroupsText(const std::vector<std::string>& names);

// A mapping name "\group\name" of an inherited mapping: the part between the
// two backslashes and the part after the second. The backslashes are found
// walking whole GBK characters, as 0x5C can be a character's trail byte.
struct MappingName {
  bool inherited = false;
  std::string group, name;  // name alone for an own mapping
};
MappingName SplitMappingName(std::string_view field);

// Fills a field with a GBK text cut between characters, the rest zeroed.
template <size_t N>
void SetGbkText(char (&field)[N], std::string_view gbk) {
  const size_t n = qvm::CutGbk(gbk, N - 1);
  std::memcpy(field, gbk.data(), n);
  std::memset(field + n, 0, N - n);
}
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}
