// Prints the Ethernet addresses that QVPGetNetcard finds ("ours:") and those
// that /sys/class/net lists for Ethernet interfaces in interface order ("sys:").
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "qvplus/system.h"

int main() {
  unsigned char cards[8][6];
  int n = QVPGetNetcard(cards);
  std::printf("ours:");
  for (int i = 0; i < n; ++i) {
    std::printf(" ");
    for (int b = 0; b < 6; ++b) std::printf("%02x", cards[i][b]);
  }
  std::printf("\n");

  // Keyed by ifindex so the output follows interface order rather than directory order; a
  // duplicate index keeps the later entry.
  std::map<int, std::string> byIndex;
  for (const auto& dev : std::filesystem::directory_iterator("/sys/class/net")) {
    int type = 0, index = 0;
    std::string address;
    // A missing or unreadable file leaves type or index at 0 or the address empty, so the entry
    // fails the check below.
    std::ifstream(dev.path() / "type") >> type;
    std::ifstream(dev.path() / "ifindex") >> index;
    std::ifstream(dev.path() / "address") >> address;
    std::string hex;
    // Stripping colons turns a six-byte address into 12 hex digits, matching the "ours:" format.
    for (char c : address)
      if (c != ':') hex += c;
    if (type != 1 || hex.size() != 12 || hex == "000000000000") continue;  // 1: Ethernet
    byIndex[index] = hex;
  }
  std::printf("sys:");
  int shown = 0;
  for (const auto& [index, hex] : byIndex) {
    // Stops after eight, the row count of cards.
    if (shown++ == 8) break;
    std::printf(" %s", hex.c_str());
  }
  std::printf("\n");
  return 0;
}
