/*
 * Reads host facts, namely the Ethernet hardware addresses and the kernel release numbers, and
 * runs a program as a child process, waiting for its exit status.
 */
#include "platform/system_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

extern char** environ;

namespace qvplat {

std::vector<std::array<uint8_t, 6>> EthernetAddresses() {
  std::vector<std::array<uint8_t, 6>> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // Only link-level AF_PACKET entries carry the hardware address; the interface's other address
    // families are skipped.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
    if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6) continue;
    std::array<uint8_t, 6> mac;
    std::memcpy(mac.data(), ll->sll_addr, 6);
    bool allZero = true;
    for (uint8_t b : mac) allZero = allZero && b == 0;
    if (!allZero) found.push_back(mac);
  }
  freeifaddrs(list);
  return found;
}

bool KernelVersion(int* major, int* minor, int* patch) {
  utsname u;
  if (uname(&u) != 0) return false;
  *major = *minor = *patch = 0;
  // "5.15.0-91-generic" gives 5, 15 and 0; "6.1" still succeeds with patch 0, since two numbers
  // are enough.
  return std::sscanf(u.release, "%d.%d.%d", major, minor, patch) >= 2;
}

int RunAndWait(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // posix_spawnp searches PATH for argv[0] and passes on this process's environment.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal also yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qvplat
