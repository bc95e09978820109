/*
 * Builds lookup tables on first use. The GBK tables come from running every lead/trail byte pair
 * through the platform converter. A second table maps each double-byte code to the code of its
 * traditional form, using ICU's Hans-Hant transliterator. Each table is filled once under
 * std::call_once, and the traditional one reads the GBK tables. The three exported functions only
 * index these 65536-entry tables.
 */
#include "gbk_codec.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/charset.h"

namespace qvplus {
namespace {

struct Tables {
  std::vector<char16_t> toUnicode = std::vector<char16_t>(65536, 0);
  std::vector<uint16_t> fromUnicode = std::vector<uint16_t>(65536, 0);
};

const Tables& GbkTables() {
  static std::once_flag once;
  static Tables tables;
  std::call_once(once, [] {
    // ASCII maps to itself as a one-byte code; 0 keeps meaning "no code".
    for (int c = 1; c < 0x80; ++c) tables.fromUnicode[c] = static_cast<uint16_t>(c);
    tables.fromUnicode[0x20AC] = 0x80;  // code page 936's single-byte euro sign
    std::string utf16;
    qvplat::CharsetConverter gbk("GBK", "UTF-16LE");
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        // Pairs the converter rejects, or that decode to anything but one UTF-16 unit (two bytes),
        // stay 0 in both directions.
        if (!gbk.Convert(std::string_view(pair, 2), &utf16) || utf16.size() != 2)
          continue;
        // Little-endian assembly: bytes 0x34, 0x12 give U+1234.
        char16_t u = static_cast<char16_t>(static_cast<unsigned char>(utf16[0]) |
                                           static_cast<unsigned char>(utf16[1]) << 8);
        uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
        tables.toUnicode[code] = u;
        // When several codes decode to one character, the first code visited keeps the reverse
        // mapping.
        if (!tables.fromUnicode[u]) tables.fromUnicode[u] = code;
      }
    }
  });
  return tables;
}

const std::vector<uint16_t>& TraditionalTable() {
  static std::once_flag once;
  static std::vector<uint16_t> table;
  std::call_once(once, [] {
    table.assign(65536, 0);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> hansToHant(
        icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, status));
    const Tables& t = GbkTables();
    for (uint32_t code = 0x8140; code <= 0xFEFE; ++code) {
      table[code] = static_cast<uint16_t>(code);
      char16_t u = t.toUnicode[code];
      // If the transliterator could not be created, every code stays mapped to itself.
      if (!u || U_FAILURE(status) || !hansToHant) continue;
      icu::UnicodeString s(u);
      hansToHant->transliterate(s);
      // Only a one-to-one mapping to a character that GBK can hold is taken.
      if (s.length() == 1 && s.charAt(0) != u) {
        uint16_t mapped = t.fromUnicode[s.charAt(0)];
        // A result below 0x100 is either no code or a single-byte one, so the slot keeps its own
        // code.
        if (mapped >= 0x100) table[code] = mapped;
      }
    }
  });
  return table;
}

}  // namespace

char16_t GbkPairToUnicode(uint16_t code) { return GbkTables().toUnicode[code]; }
uint16_t UnicodeToGbk(char16_t c) { return GbkTables().fromUnicode[c]; }
uint16_t GbkTraditional(uint16_t code) { return TraditionalTable()[code]; }

}  // namespace qvplus
