/*
 * Removes console launchers from every user's home at uninstall. QVORemoveConsoleLaunchers gathers
 * the folder places from settings, takes the built-in console titles and adds the branded ones
 * read from the OEM file. It then hands them to QVORemoveLaunchers, which walks each home under
 * the homes root and sweeps its desktop and menu folders. A .desktop file is deleted when its name
 * holds a title, or when the first 64 KiB of its text hold a title in a Name entry of the [Desktop
 * Entry] group. Folders and files are checked with links not followed, so a link never leads the
 * sweep elsewhere.
 */
#include "qvoem/launchers.h"

#include <string_view>

#include "platform/charset.h"
#include "platform/files.h"
#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvoem/oem_res.h"

namespace {

// Cap on how much of a launcher's text is read and scanned.
constexpr size_t kDesktopTextMax = 64 * 1024;

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Empty titles are skipped because find of an empty string would match any text.
bool HoldsTitle(std::string_view text, const std::vector<std::string>& titles) {
  for (const std::string& t : titles)
    if (!t.empty() && text.find(t) != std::string_view::npos) return true;
  return false;
}

// Gives an empty text when the file cannot be opened. Reading stops at end of file, at a read
// error or at the cap, and the text is trimmed to what was read.
std::string ReadHead(const std::string& path) {
  std::string text;
  int fd = qvplat::OpenFile(path.c_str(), qvplat::OpenMode::kReadExisting);
  if (fd < 0) return text;
  text.resize(kDesktopTextMax);
  size_t got = 0;
  for (long n; got < text.size() && (n = qvplat::ReadFile(fd, text.data() + got, text.size() - got)) > 0;)
    got += static_cast<size_t>(n);
  qvplat::CloseFile(fd);
  text.resize(got);
  return text;
}

// The path is examined without following links, so a link to a folder fails the kind check.
bool IsRealFolder(const std::string& path) {
  qvplat::PathInfo info;
  return qvplat::StatPath(path.c_str(), false, &info) && info.kind == qvplat::PathKind::kFolder;
}

int SweepFolder(const std::string& folder, const std::vector<std::string>& titles) {
  if (!IsRealFolder(folder)) return 0;
  qvplat::FolderReader dir;
  if (!dir.Open(folder.c_str())) return 0;
  int removed = 0;
  std::string name;
  while (dir.Next(&name)) {
    if (!EndsWith(name, ".desktop")) continue;
    std::string path = folder + "/" + name;
    qvplat::PathInfo info;
    // Only plain files: a link is never followed, not even to read it.
    if (!qvplat::StatPath(path.c_str(), false, &info) || info.kind != qvplat::PathKind::kFile) continue;
    // The file name is tested first, so the file is only read when its name holds no title.
    if (!HoldsTitle(name, titles) && !QVODesktopNamesTitle(ReadHead(path), titles)) continue;
    // A failed removal is left as it is and not counted; the sweep goes on with the next entry.
    if (qvplat::RemoveFile(path.c_str())) ++removed;
  }
  return removed;
}

}  // namespace

const std::vector<std::string>& QVOConsoleTitles() {
  static const std::vector<std::string> titles = {
      "QOR 企业管理器", "QOR Admin",  "QOR企业管理器",       "Talvane Transfer System Admin",
      "QOR 客户端",     "QOR Client", "QOR数据传输客户端", "Talvane Transfer System Client",
  };
  return titles;
}

// Scans line by line for "Name", an optional "[locale]", spaces and then "=". Example:
// "Name[zh_CN] = QOR Client" leaves " = QOR Client" after the bracket; once the spaces are
// stripped the line starts with '=', and the rest holds a title. "NameX=..." fails the '=' test
// and is skipped.
bool QVODesktopNamesTitle(const std::string& text, const std::vector<std::string>& titles) {
  std::string_view all(text.data(), text.size() < kDesktopTextMax ? text.size() : kDesktopTextMax);
  bool inEntry = false;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    // After the last line end + 1 passes the size, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      // Any group header switches the state, so Name entries of other groups, such as [Desktop
      // Action x], are never looked at.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || line.substr(0, 4) != "Name") continue;
    std::string_view rest = line.substr(4);
    if (!rest.empty() && rest.front() == '[') {
      size_t close = rest.find(']');
      if (close == std::string_view::npos) continue;
      rest = rest.substr(close + 1);
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') continue;
    if (HoldsTitle(rest.substr(1), titles)) return true;
  }
  return false;
}

int QVORemoveLaunchers(const QVOLauncherPlaces& places, const std::vector<std::string>& titles) {
  if (!IsRealFolder(places.homesRoot)) return 0;
  qvplat::FolderReader homes;
  if (!homes.Open(places.homesRoot.c_str())) return 0;
  int removed = 0;
  std::string name;
  while (homes.Next(&name)) {
    if (name == "." || name == "..") continue;
    std::string home = places.homesRoot + "/" + name;
    if (!IsRealFolder(home)) continue;
    removed += SweepFolder(home + "/" + places.desktop, titles);
    removed += SweepFolder(home + "/" + places.menu, titles);
  }
  return removed;
}

int QVORemoveConsoleLaunchers() {
  const std::string& base = qvplat::InstallFolder();
  // An install folder whose path holds "release" is left alone, so running from a build tree
  // deletes nothing.
  if (base.find("release") != std::string::npos) return 0;
  QVOLauncherPlaces places;
  places.homesRoot = qvplat::SettingText("oem", "homes_root", places.homesRoot);
  places.desktop = qvplat::SettingText("oem", "desktop_folder", places.desktop);
  places.menu = qvplat::SettingText("oem", "menu_folder", places.menu);
  std::vector<std::string> titles = QVOConsoleTitles();
  QVOemRes oem;
  if (oem.Load(QVOOemPath().c_str())) {
    // These four OEM entries hold GBK text. Each is converted to UTF-8 so it can match file names
    // and .desktop text; an empty value or a failed conversion adds no title.
    for (const char* key : {"qoradmin", "qoradmine", "qorclt", "qorclte"}) {
      std::string utf8;
      std::string gbk = oem.Lookup(key, "");
      if (!gbk.empty() && qvplat::ConvertCharset("GBK", "UTF-8", gbk, &utf8)) titles.push_back(utf8);
    }
  }
  return QVORemoveLaunchers(places, titles);
}
