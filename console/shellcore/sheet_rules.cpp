/*
 * Numbers pages across two folders with folder 0's items first, and builds tab names cut to 61
 * characters and bracketed titles.
 */
#include "shellcore/sheet_rules.h"

int SheetPageOfBarItem(int folder, int item, int firstFolderCount) {
  return folder == 0 ? item : item + firstFolderCount;
}

std::u32string SheetTabName(const std::u32string& name) { return name.substr(0, 61) + U"  "; }

std::u32string SheetTitle(const std::u32string& title, const std::u32string& tabName) {
  return title + U" [ " + tabName + U"]";
}
