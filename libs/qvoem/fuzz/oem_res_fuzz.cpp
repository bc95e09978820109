// OEM resource files of any shape: loads nothing or loads within bounds, never crashes.
#include <cstddef>
#include <cstdint>

#include "qvoem/oem_res.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QVOemRes oem;
  oem.LoadBytes(data, size, kQVODefaultOemKey);
  oem.Lookup("qoradmin", "default");
  oem.Lookup("adicon", nullptr);
  return 0;
}
