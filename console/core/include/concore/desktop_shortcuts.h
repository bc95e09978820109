// Desktop launchers of the consoles (XDG .desktop files) in the user's desktop
// folder: only regular files directly in that folder are read or replaced,
// never a link; there is no all-users desktop.
#pragma once
#include <string>

// $HOME plus the setting [oem] desktop_folder (default "Desktop"), with a trailing '/'.
std::string GetDesktopFolder();
// The program of a launcher's Exec= entry in its [Desktop Entry] group (the
// first argument, unquoted by the Desktop Entry rules); empty when none.
std::string DesktopExecProgram(const std::string& text);
// Deletes every regular "*.desktop" file of folder whose Exec= program,
// normalised, equals target; true when at least one was deleted.
bool DeleteShortcutsTo(const std::string& folder, const std::string& target);
// Replaces the launchers of target on the desktop by "<name>.desktop"; creates
// nothing when none was there. False when nothing was written: no launcher, a
// name that is no plain file name, a value holding a line break, a failed write.
bool CreateDesktopShortcut(const std::string& name, const std::string& description, const std::string& workFolder,
                           const std::string& target, const std::string& icon);
bool CreateDesktopShortcutIn(const std::string& folder, const std::string& name, const std::string& description,
                             const std::string& workFolder, const std::string& target, const std::string& icon);
