// The IPv4 addresses of this machine's host name, as a name lookup gives them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvplat {

// Up to max addresses in host byte order, in the resolver's order, without
// repeats; false (and out untouched) when the host name cannot be looked up.
bool HostNameAddresses(std::vector<uint32_t>* out, size_t max);

}  // namespace qvplat
