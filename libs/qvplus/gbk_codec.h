// The GBK (code page 936) tables, built once from the system's converter.
// Internal to qvplus.
#pragma once
#include <cstdint>

namespace qvplus {

// The UTF-16 unit of a double-byte code (lead << 8 | trail); 0 when invalid.
char16_t GbkPairToUnicode(uint16_t code);
// The GBK code of a BMP character: < 0x100 for one byte, else lead << 8 | trail;
// 0 when it has none (and is not U+0000).
uint16_t UnicodeToGbk(char16_t c);
// The traditional form of a double-byte code (itself when it has none).
uint16_t GbkTraditional(uint16_t code);

}  // namespace qvplus
