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

// The same byte count (at least 5) led by an emoji, four GB18030 bytes: a text
// the edit counts as two characters where the field takes four bytes.
inline QString FittingEmojiText(size_t bytes) { return QStringLiteral("\U0001F600") + FittingText(bytes - 4); }

inline std::string FittingEmojiGbk(size_t bytes) { return "\x94\x39\xFC\x36" + FittingGbk(bytes - 4); }

// A character without a form in the system's text: a private-use one GB18030
// gave up when it gained a real character for its pair.
inline QString NoFormText() { return QStringLiteral("a\uE78D"); }
