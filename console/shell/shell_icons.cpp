/*
 * Maps a numeric icon resource to a QIcon. The shared resource loader is asked first, and only
 * when it gives a null icon does the local table supply a desktop-theme name with a Qt standard
 * pixmap as fallback. The two accessors build their lists once, on first call, as function
 * statics, so a QApplication with a style must already exist.
 */
#include "conshell/shell_icons.h"

#include <QApplication>
#include <QStyle>

#include "conwidgets/res_icons.h"

namespace {

// Numbers the shared icon table does not carry yet: the child list's large
// icons and the status bar's count and clock panes.
struct ShellOnlyIcon {
  int id;
  const char* theme;
  QStyle::StandardPixmap fallback;
};
constexpr ShellOnlyIcon kShellOnly[] = {
    {151, "folder-remote", QStyle::SP_DirLinkIcon},    {152, "computer", QStyle::SP_ComputerIcon},
    {166, "drive-harddisk", QStyle::SP_DriveHDIcon},   {167, "drive-multidisk", QStyle::SP_DriveHDIcon},
    {169, "folder-remote", QStyle::SP_DirLinkIcon},    {277, "appointment-soon", QStyle::SP_BrowserReload},
    {285, "network-server", QStyle::SP_DriveNetIcon},
};

}  // namespace

QIcon ShellIcon(int resource) {
  // An id found in both tables takes the shared loader's icon.
  QIcon icon = LoadResIcon(resource);
  if (!icon.isNull()) return icon;
  for (const ShellOnlyIcon& s : kShellOnly)
    if (s.id == resource) return QIcon::fromTheme(QString::fromLatin1(s.theme), qApp->style()->standardIcon(s.fallback));
  // An id in neither table gives a null QIcon, and ShellIcons keeps that null in its slot rather
  // than dropping it.
  return {};
}

std::vector<QIcon> ShellIcons(const std::vector<int>& resources) {
  std::vector<QIcon> out;
  for (int r : resources) out.push_back(ShellIcon(r));
  return out;
}

const std::vector<QIcon>& SharedTwoIcons() {
  static const std::vector<QIcon> icons = ShellIcons({249, 248});
  return icons;
}

const std::vector<QIcon>& SharedStatusIcons() {
  static const std::vector<QIcon> icons = ShellIcons({265, 268, 266, 264, 267, 181});
  return icons;
}
