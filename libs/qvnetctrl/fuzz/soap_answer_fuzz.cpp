// The SOAP answer parser reads what an HTTP peer sends back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvnetctrl/soap_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string result, error;
  SoapParseAnswer(reinterpret_cast<const char*>(data), size, &result, &error);
  SoapBase64Decode(reinterpret_cast<const char*>(data), size, &result);
  return 0;
}
