// What makes one console program itself: its file name, the OEM keys of its
// titles, its menu section and what it hands the updater. The administration
// console's values are the defaults; the transfer-client console passes its own.
#pragma once
#include <string>
#include <vector>

struct ConsoleIdentity {
  std::string program = "qoradmin";  // file in the install folder; the plain caption
  // OEM keys and their built-in values (GBK): the launcher title on a Chinese
  // locale and on any other, the About titles and addresses, the icon name.
  std::string shortcutKey = "qoradmin", shortcutDefault = "QOR\xC6\xF3\xD2\xB5\xB9\xDC\xC0\xED\xC6\xF7";
  std::string shortcutKeyOther = "qoradmine", shortcutDefaultOther = "Talvane Transfer System Admin";
  std::string titleKey = "adtitle", titleDefault = "QOR\xC6\xF3\xD2\xB5\xB9\xDC\xC0\xED\xC6\xF7";
  std::string titleKeyOther = "adtitlee", titleDefaultOther = "Talvane Transfer System Admin";
  std::string addressKey = "address", addressKeyOther = "addresse";
  std::string iconKey = "adicon";
  std::string menuSection = "menu_main";
  std::string updateKind = "clt";  // the package kind checked at start and every hour
  // The updater's argument vector (argument 0 included).
  std::vector<std::string> updaterArgs = {"qvupdate", "clt", "qoradmin"};
};
