/*
 * Looks up this machine's host name through the resolver and gathers its distinct IPv4 addresses,
 * in the resolver's order, up to a cap.
 */
#include "platform/host_addresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qvplat {

bool HostNameAddresses(std::vector<uint32_t>* out, size_t max) {
  char host[256] = {};
  // The buffer is zeroed and one byte is held back, so a truncated name still ends in a
  // terminating zero.
  if (gethostname(host, sizeof host - 1) != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0) return false;
  std::vector<uint32_t> found;
  // Stops once max distinct addresses are found; max 0 gives an empty list and still returns true.
  for (addrinfo* p = list; p && found.size() < max; p = p->ai_next) {
    if (p->ai_family != AF_INET) continue;
    uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
    // A linear search keeps only the first of any repeated address.
    if (std::find(found.begin(), found.end(), a) == found.end()) found.push_back(a);
  }
  freeaddrinfo(list);
  *out = std::move(found);
  return true;
}

}  // namespace qvplat
