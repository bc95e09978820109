// Launcher texts of any shape through the Name-entry scan.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvoem/launchers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  QVODesktopNamesTitle(text, QVOConsoleTitles());
  return 0;
}
