// The Exec= reading of launcher files over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "concore/desktop_shortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DesktopExecProgram(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
