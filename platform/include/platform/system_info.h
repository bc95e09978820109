// Facts about the machine, and running a command.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qvplat {

// Hardware addresses of the Ethernet interfaces (6 bytes, not all zero), in the
// kernel's interface order.
std::vector<std::array<uint8_t, 6>> EthernetAddresses();

// The kernel release as three numbers; false when it cannot be read.
bool KernelVersion(int* major, int* minor, int* patch);

// Starts argv[0] (looked up in PATH) with the arguments, never through a shell,
// and waits for it. Its exit code, or -1 when it could not be started or did
// not exit normally.
int RunAndWait(const std::vector<std::string>& argv);

}  // namespace qvplat
