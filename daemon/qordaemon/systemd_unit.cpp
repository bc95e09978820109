#include "qordaemon/systemd_unit.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/settings.h"

namespace qordaemon {

namespace {

// systemd expands '%' specifiers in every value.
std::string EscapeSpecifiers(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// A double-quoted word of ExecStart= (C-style escapes inside the quotes).
std::string QuotedWord(const std::string& text) {
  std::string out = "\"";
  for (char c : EscapeSpecifiers(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Descriptors the daemon may open: connections, logs, databases and the
// files of the transfers in flight take the base; every upload begun and not
// finished may have a folder and a file open while its piece is written.
std::string DescriptorLimit() {
  constexpr int64_t kBase = 16384;
  int64_t pending = qvplat::SettingInt("files", "pending_uploads_total", 1024);
  if (pending <= 0 || pending > (int64_t{1} << 20)) pending = int64_t{1} << 20;
  return std::to_string(kBase + 2 * pending);
}

}  // namespace

std::string DaemonUnitText(const std::string& exePath, const std::string& base) {
  if (exePath.empty() || base.empty() || HasLineBreak(exePath) || HasLineBreak(base)) return {};
  std::string folder = base;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return "[Unit]\n"
         "Description=qordaemon data transfer and synchronisation daemon\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" + QuotedWord(exePath) + "\n"
         "WorkingDirectory=" + EscapeSpecifiers(folder) + "\n"
         "Environment=" + QuotedWord("QORSYS_HOME=" + base) + "\n"
         "KillMode=process\n"
         "KillSignal=SIGTERM\n"
         // The daemon bounds its own stop at 60 s.
         "TimeoutStopSec=75\n"
         "LimitNOFILE=" + DescriptorLimit() + "\n"
         "Restart=no\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

std::string UnitFolder() {
  std::string folder = qvplat::SettingText("service", "unit_folder", "/etc/systemd/system");
  if (folder.empty()) folder = "/etc/systemd/system";
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool WriteDaemonUnit(const std::string& exePath, const std::string& base, std::string* why) {
  std::string text = DaemonUnitText(exePath, base);
  if (text.empty()) {
    *why = "the program's path cannot be written into a unit";
    return false;
  }
  std::string path = UnitFolder() + kUnitName;
  if (!qvplat::ReplaceFileContent(path.c_str(), text.data(), text.size(), 0644)) {
    *why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool RemoveDaemonUnit(std::string* why) {
  std::string path = UnitFolder() + kUnitName;
  qvplat::PathInfo info;
  if (!qvplat::StatPath(path.c_str(), false, &info)) return true;
  if (!qvplat::RemoveFile(path.c_str())) {
    *why = "cannot remove " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace qordaemon
