// The console shell's images: the tree's, the child list's and the report
// lists' shared image lists, by icon resource number.
#pragma once
#include <QIcon>
#include <vector>

// An icon resource (none for 0 or an unknown number).
QIcon ShellIcon(int resource);
std::vector<QIcon> ShellIcons(const std::vector<int>& resources);
// The report lists' two shared lists: two icons (249, 248) and six status icons.
const std::vector<QIcon>& SharedTwoIcons();
const std::vector<QIcon>& SharedStatusIcons();
