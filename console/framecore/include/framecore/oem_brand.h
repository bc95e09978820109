// A branded edition's texts, links and icon from oemres/oem.res, as the
// consoles use them. Texts stay GBK. An edition is branded only when its icon
// loads: without an icon every title stays plain.
#pragma once
#include <cstdint>
#include <string>

#include "framecore/console_identity.h"

class QVOemRes;

struct OemBrand {
  int code = 0;  // 0 plain; 1 "Morvel" ... 6 "Ulmark"
  std::string shortcutTitle;
  std::string titleChinese, titleEnglish;
  std::string addressChinese, addressEnglish;  // "&r&n" already turned into line breaks
  std::string mailLink, webLink;
  std::string iconPath;  // empty when the icon name is no plain file name
};

// The OEM code of an "id" value without regard to case; 0 for any other.
int OemCodeOf(const std::string& id);
// Reads every key of the identity with its default. chineseLocale picks the
// launcher title's key. folder: the install folder with a trailing '/'.
OemBrand ReadOemBrand(const QVOemRes& res, const ConsoleIdentity& identity, bool chineseLocale,
                      const std::string& folder);
// True for the locales whose launcher titles are Chinese (zh_*).
bool IsChineseLocale(const std::string& locale);
// Every "&r&n" becomes "\r\n".
std::string OemLineBreaks(std::string text);
// A name that stays inside its folder: not empty, ".", "..", and no '/', '\\',
// ':' or control character.
bool IsPlainFileName(const std::string& name);
