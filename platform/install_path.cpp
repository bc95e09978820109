/*
 * Finds the install folder once and keeps it under a lock: QORSYS_HOME when set and not empty
 * (with a '/' added when missing), else the folder part of the running executable's path, else
 * "./". ResetInstallFolder empties the cache so the next call looks again.
 */
#include "platform/install_path.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace qvplat {
namespace {

std::mutex g_lock;
std::string g_folder;

std::string LookUp() {
  if (const char* home = std::getenv("QORSYS_HOME"); home && *home) {
    std::string folder = home;
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  std::string exe = ExecutablePath();
  if (exe.empty()) return "./";
  return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace

std::string ExecutablePath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

const std::string& InstallFolder() {
  std::lock_guard<std::mutex> hold(g_lock);
  // An empty cache means not yet looked up, so an empty result is looked up again on every call.
  if (g_folder.empty()) g_folder = LookUp();
  return g_folder;
}

void ResetInstallFolder() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_folder.clear();
}

}  // namespace qvplat
