/*
 * Parses the command line with no regard to order: Present scans every argument from index 1 and
 * compares case-insensitively. When several actions appear, uninstall wins over RegServer, which
 * wins over install, and "noupdate" is read on its own.
 */
#include "qordaemon/switches.h"

#include <strings.h>

namespace qordaemon {

namespace {

// The word after a leading '-', "--" or '/', or null for an argument that is no switch.
const char* SwitchWord(const char* arg) {
  // Null, or an argument that starts with neither '-' nor '/', is not a switch.
  if (!arg || (*arg != '-' && *arg != '/')) return nullptr;
  ++arg;
  // One extra '-' is skipped, so "--install" matches "install", while "---install" leaves
  // "-install" and does not match.
  if (*arg == '-') ++arg;
  return arg;
}

bool Present(int argc, const char* const* argv, const char* word) {
  for (int i = 1; i < argc; ++i) {
    const char* w = SwitchWord(argv[i]);
    if (w && strcasecmp(w, word) == 0) return true;
  }
  return false;
}

}  // namespace

DaemonSwitches ParseSwitches(int argc, const char* const* argv) {
  DaemonSwitches out;
  out.noUpdate = Present(argc, argv, "noupdate");
  if (Present(argc, argv, "UnregServer") || Present(argc, argv, "uninstall"))
    out.action = DaemonAction::kUninstall;
  else if (Present(argc, argv, "RegServer"))
    out.action = DaemonAction::kRegServer;
  else if (Present(argc, argv, "Service") || Present(argc, argv, "install"))
    out.action = DaemonAction::kInstall;
  return out;
}

}  // namespace qordaemon
