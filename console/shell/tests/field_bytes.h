// Texts that fill a GBK field exactly, for the tests of its byte limit.
#pragma once
#include <QString>
#include <cstddef>
#include <string>

// An odd byte count filled by Chinese characters (two GBK bytes each) and one letter.
inline QString FittingText(size_t bytes) {
  return QStringLiteral("中").repeated(static_cast<int>(bytes / 2)) + QStringLiteral("a");
}

// The GBK bytes of FittingText(bytes).
inline std::string FittingGbk(size_t bytes) {
  std::string gbk;
  for (size_t i = 0; i < bytes / 2; ++i) gbk += "\xD6\xD0";
  return gbk + "a";
}
