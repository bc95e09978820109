/*
 * Queries and acts on the host system: network card addresses, kernel version, a reboot through a
 * configured command, and writing to exit.log in the main path.
 */
#include "qvplus/system.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "platform/system_info.h"
#include "qvfile/file64.h"
#include "qvplus/install.h"

// Keeps at most eight addresses, zeroes the rows left unused and returns how many were filled.
int QVPGetNetcard(unsigned char (&out)[8][6]) {
  std::memset(out, 0, sizeof(out));
  int n = 0;
  for (const auto& mac : qvplat::EthernetAddresses()) {
    if (n == 8) break;
    std::memcpy(out[n++], mac.data(), 6);
  }
  return n;
}

void QVPGetOSVersion(char* out, size_t size) {
  if (!out || !size) return;
  int major, minor, patch;
  // Only "LINUX" when the kernel version cannot be read.
  if (qvplat::KernelVersion(&major, &minor, &patch))
    std::snprintf(out, size, "LINUX%d.%d.%d", major, minor, patch);
  else
    std::snprintf(out, size, "LINUX");
}

int QVPSystemReboot(const char* message) {
  std::istringstream words(qvplat::SettingText("system", "reboot_command", "shutdown -r +1"));
  std::vector<std::string> argv;
  // The command is split on whitespace without quoting, while the message is added as one
  // argument; 1 only when the command exits with 0.
  for (std::string w; words >> w;) argv.push_back(w);
  if (argv.empty()) return 0;
  if (message && *message) argv.push_back(message);
  return qvplat::RunAndWait(argv) == 0 ? 1 : 0;
}

int WriteExitMessage(int truncate, const char* text) {
  std::string path = std::string(MAIN_PATH) + "exit.log";
  QVFFile64 file;
  // Without truncate the file must already exist; a null text returns 1 once the file is open.
  if (!file.Open(path.c_str(), truncate ? "wb" : "rb")) return 0;
  if (!truncate) {  // "rb" only proved the file exists; reopen for writing at its end
    file.Close();
    if (!file.Open(path.c_str(), "rb+") || !file.SetPos(0, 2)) return 0;
  }
  return text ? file.Write(text, static_cast<unsigned long>(std::strlen(text))) : 1;
}
