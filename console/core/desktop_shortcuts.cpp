/*
 * Reads, removes and writes Desktop Entry launcher files. DesktopExecProgram takes the program
 * from a launcher's Exec= line. DeleteShortcutsTo uses it to find every launcher in a folder that
 * starts a given target and removes those files. CreateDesktopShortcutIn calls DeleteShortcutsTo
 * before it writes a new launcher. Values are written with Escape and QuoteArgument and read back
 * with Unescape and the quote handling in DesktopExecProgram.
 */
#include "concore/desktop_shortcuts.h"

#include <cstdlib>
#include <string_view>

#include "concore/console_helpers.h"
#include "file_bytes.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "qvfile/safe_name.h"

namespace {

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The value with the string escapes of the Desktop Entry rules undone.
std::string Unescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash at the very end is kept as it is. An unknown escape gives the escaped character
    // itself, so "\\\\" gives "\\" and "\\\"" gives '"'.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char c = v[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// A string value escaped; the caller has refused line breaks.
std::string Escape(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// One Exec argument in double quotes, with the characters the rules reserve escaped.
std::string QuoteArgument(std::string_view v) {
  std::string out = "\"";
  for (char c : v) {
    // For example, a"b becomes "a\"b". Escape then doubles that backslash in the file, as a string
    // value needs.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::string GetDesktopFolder() {
  const char* home = std::getenv("HOME");
  // A missing HOME gives a folder under "/"; the folder name comes from the oem desktop_folder
  // setting, "Desktop" by default.
  std::string folder = std::string(home ? home : "") + "/" + qvplat::SettingText("oem", "desktop_folder", "Desktop");
  return NormalizePath(folder, true);
}

// Returns the program from the first Exec= line inside a [Desktop Entry] group; lines in other
// groups are ignored. A quoted program has its backslash escapes undone; an unquoted one ends at
// the first space. With no such line the result is empty.
std::string DesktopExecProgram(const std::string& text) {
  bool inEntry = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    // Removing a trailing CR lets files with CRLF line ends match the same way.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || line.substr(0, 5) != "Exec=") continue;
    const std::string exec = Unescape(line.substr(5));
    std::string program;
    size_t i = 0;
    while (i < exec.size() && exec[i] == ' ') ++i;
    if (i < exec.size() && exec[i] == '"') {
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        program += exec[i];
      }
    } else {
      while (i < exec.size() && exec[i] != ' ') program += exec[i++];
    }
    return program;
  }
  return {};
}

bool DeleteShortcutsTo(const std::string& folder, const std::string& target) {
  const std::string dir = NormalizePath(folder, true), wanted = NormalizePath(target, false);
  qvplat::FolderReader reader;
  if (!reader.Open(dir.c_str())) return false;
  bool deleted = false;
  std::string name;
  while (reader.Next(&name)) {
    if (!EndsWith(name, ".desktop")) continue;
    const std::string path = dir + name;
    qvplat::PathInfo info;
    // Only regular files of at most 1 MiB are read; anything else, or anything that cannot be
    // read, is skipped.
    if (!qvplat::StatPath(path.c_str(), false, &info) || info.kind != qvplat::PathKind::kFile) continue;
    std::string text;
    if (!concore::ReadFileBytes(path, &text, 1 << 20)) continue;
    const std::string program = DesktopExecProgram(text);
    // Both sides are normalized without a trailing '/', so target spellings that differ only in
    // separators still match.
    if (!program.empty() && NormalizePath(program, false) == wanted && qvplat::RemoveFile(path.c_str()))
      deleted = true;
  }
  return deleted;
}

bool CreateDesktopShortcutIn(const std::string& folder, const std::string& name, const std::string& description,
                             const std::string& workFolder, const std::string& target, const std::string& icon) {
  // Each value becomes one key line, so a line break in any of them is refused.
  for (const std::string* v : {&name, &description, &workFolder, &target, &icon})
    if (HasLineBreak(*v)) return false;
  // The name forms the file name in dir, so only a plain name is accepted.
  if (!QVFIsSafeName(name.c_str())) return false;
  const std::string dir = NormalizePath(folder, true);
  if (!DeleteShortcutsTo(dir, target)) return false;
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + Escape(name) + "\n";
  if (!description.empty()) text += "Comment=" + Escape(description) + "\n";
  if (!workFolder.empty()) text += "Path=" + Escape(workFolder) + "\n";
  // Quoting first and escaping second lets DesktopExecProgram recover the target exactly, spaces
  // included.
  text += "Exec=" + Escape(QuoteArgument(target)) + "\n";
  if (!icon.empty()) text += "Icon=" + Escape(icon) + "\n";
  const std::string path = dir + name + ".desktop";
  return qvplat::ReplaceFileContent(path.c_str(), text.data(), text.size(), 0755);
}

bool CreateDesktopShortcut(const std::string& name, const std::string& description, const std::string& workFolder,
                           const std::string& target, const std::string& icon) {
  return CreateDesktopShortcutIn(GetDesktopFolder(), name, description, workFolder, target, icon);
}
