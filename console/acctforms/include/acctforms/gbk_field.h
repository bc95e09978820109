// Record fields written from GBK text that the forms hold: cut between
// characters, the rest zero-filled.
#pragma once
#include <cstddef>
#include <cstring>
#include <string_view>

#include "qvmemory/gbk_text.h"

namespace acctforms {

template <size_t N>
void SetGbk(char (&field)[N], std::string_view gbk) {
  const size_t n = qvm::CutGbk(gbk, N - 1);
  if (n) std::memcpy(field, gbk.data(), n);
  std::memset(field + n, 0, N - n);
}

}  // namespace acctforms
