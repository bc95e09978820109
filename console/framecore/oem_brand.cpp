/*
 * Reads a branded edition's texts and icon from an OEM resource. The "id" record picks a code from
 * 1 to 6, and the identity supplies each key and its default. Addresses get real line breaks. An
 * icon name becomes a path only when it is a plain file name, placed under oemres/.
 */
#include "framecore/oem_brand.h"

#include <strings.h>

#include "qvoem/oem_res.h"

int OemCodeOf(const std::string& id) {
  // The code is the position plus one, so "kestrin2" in any case gives 5.
  static const char* const kIds[] = {"Morvel", "Dorvask", "Kestrin", "Pellum", "Kestrin2", "Ulmark"};
  for (int i = 0; i < 6; ++i)
    if (::strcasecmp(id.c_str(), kIds[i]) == 0) return i + 1;
  return 0;
}

bool IsChineseLocale(const std::string& locale) { return locale.size() >= 2 && locale.compare(0, 2, "zh") == 0; }

std::string OemLineBreaks(std::string text) {
  // Stepping past the two inserted bytes turns "&r&n&r&n" into two line breaks without rescanning
  // replaced text.
  for (size_t at = 0; (at = text.find("&r&n", at)) != std::string::npos; at += 2) text.replace(at, 4, "\r\n");
  return text;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

OemBrand ReadOemBrand(const QVOemRes& res, const ConsoleIdentity& id, bool chineseLocale, const std::string& folder) {
  OemBrand b;
  // The fallback id matches no listed name, so a resource without an id yields code 0.
  b.code = OemCodeOf(res.Lookup("id", "Brevant"));
  // The locale chooses which shortcut key and default are read.
  b.shortcutTitle = chineseLocale ? res.Lookup(id.shortcutKey.c_str(), id.shortcutDefault.c_str())
                                  : res.Lookup(id.shortcutKeyOther.c_str(), id.shortcutDefaultOther.c_str());
  b.titleChinese = res.Lookup(id.titleKey.c_str(), id.titleDefault.c_str());
  b.titleEnglish = res.Lookup(id.titleKeyOther.c_str(), id.titleDefaultOther.c_str());
  b.addressChinese = OemLineBreaks(res.Lookup(id.addressKey.c_str(), ""));
  b.addressEnglish = OemLineBreaks(res.Lookup(id.addressKeyOther.c_str(), ""));
  // The maker's own addresses are not given to this build: empty targets grey their items.
  b.mailLink = res.Lookup("mail", "");
  b.webLink = res.Lookup("url", "");
  // The name becomes a path: one that leaves oemres/ gives no icon at all.
  const std::string icon = res.Lookup(id.iconKey.c_str(), "");
  if (IsPlainFileName(icon)) b.iconPath = folder + "oemres/" + icon;
  return b;
}
