// Removal of the consoles' launchers (XDG .desktop files) when the daemon is
// uninstalled. Errors while removing are ignored: an uninstall must go on.
#pragma once
#include <string>
#include <vector>

struct QVOLauncherPlaces {
  // Every entry of this folder but "." and ".." is taken as one user's home.
  std::string homesRoot = "/home";
  // Below each home: the desktop folder and the system's menu folder.
  std::string desktop = "Desktop";
  std::string menu = ".local/share/applications/qorsys";
};

// The consoles' titles, plain and Chinese (UTF-8 here, as file names are).
const std::vector<std::string>& QVOConsoleTitles();

// Deletes every regular "*.desktop" file in each home's desktop and menu folder
// whose file name, or whose Name= entry (any language), contains one of titles.
// Folders that are symbolic links are not entered; links are never followed.
// Returns how many files it deleted.
int QVORemoveLaunchers(const QVOLauncherPlaces& places, const std::vector<std::string>& titles);

// What the uninstall switch calls: the places from settings.ini [oem]
// (homes_root, desktop_folder, menu_folder), the console titles and the
// branded ones of the OEM file; nothing when the install folder's path holds
// "release" (a developer's build tree).
int QVORemoveConsoleLaunchers();

// Whether one .desktop file's text names one of titles in a Name= or Name[..]=
// entry of its [Desktop Entry] group. At most the first 64 KiB are looked at.
bool QVODesktopNamesTitle(const std::string& text, const std::vector<std::string>& titles);
