// Statement text as a MySQL server splits it into characters. In GBK,
// GB18030, Big5, SJIS and CP932 the second byte of a two-byte character can be
// an ASCII sign, a back quote or a backslash among them, so a name quoted byte
// by byte can end its quotes early when the connection speaks one of them.
// Internal to qvdbplus. Thread-safe (no state).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qvdb {

enum class WideChars { kNone, kGbk, kGb18030, kBig5, kSjis };

// The two-byte scheme of a MySQL character set name (its first word, any case);
// kNone for sets whose characters never end in an ASCII byte (latin1, utf8, ujis ...).
WideChars WideCharsOf(std::string_view charset);

// The offset of the first byte at which a server reading sql in that set sees
// other text than a byte-by-byte reading: a character that takes a closing
// quote, a backslash or (outside quotes) any sign as its second byte, or a
// first byte whose second does not belong to it. npos when both readings agree.
size_t FirstMisreadByte(WideChars set, std::string_view sql);

// Whether sql[i] and sql[i + 1] are one character of two bytes in that set:
// a first byte followed by a byte that may follow it.
bool WidePairAt(WideChars set, std::string_view sql, size_t i);

// Whether sql has a byte that some character set could read as the first of two.
bool HasWideByte(std::string_view sql);

}  // namespace qvdb
