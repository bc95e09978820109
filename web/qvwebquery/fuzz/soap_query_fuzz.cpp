// The relay's outside input: the SOAP document of a call, then the call's bytes
// through the relay (which has no daemon to reach, so opens answer '1' and every
// other call is decided by its form alone); and the same bytes as a listen value
// of the daemon's configuration.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvwebquery/relay.h"
#include "qvwebquery/soap_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CQVWebRelay* relay = [] {
    RelayConfig config;
    config.access = 0;
    RelayOptions options;
    options.runSweeper = false;
    return new CQVWebRelay(config, options);
  }();
  std::string text(reinterpret_cast<const char*>(data), size), error;
  RelayConfig listen;
  RelayParseListen(text.c_str(), &listen);

  std::string argument;
  if (!SoapParseQuery(reinterpret_cast<const char*>(data), size, &argument, &error)) return 0;
  RelayBlock va;
  if (relay->Exchange(argument.data(), argument.size(), &va) == kRelayDone && va.Size() >= 16) {
    std::string answer = SoapBuildAnswer(va.Data(), va.Size());
    if (answer.empty()) __builtin_trap();
  }
  return 0;
}
