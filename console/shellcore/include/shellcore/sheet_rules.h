// The page sheet's bookkeeping: which page a bar item opens, the tab text and
// the window title.
#pragma once
#include <string>

constexpr int kSheetMaxPages = 16;

// The page index of item of the open folder (folder 1 follows folder 0's pages).
int SheetPageOfBarItem(int folder, int item, int firstFolderCount);
// The page's tab text: at most 61 characters, then two spaces.
std::u32string SheetTabName(const std::u32string& name);
// "<title> [ <tab text>]".
std::u32string SheetTitle(const std::u32string& title, const std::u32string& tabName);
