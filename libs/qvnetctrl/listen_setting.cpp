/*
 * Splits a listen value such as "8000|name" into a port and a pipe name; an empty pipe name
 * becomes kNETDefaultPipeName.
 */
#include "qvnetctrl/listen_setting.h"

#include "qvmemory/command_string.h"

NETListenSetting NETParseListen(std::string_view value) {
  NETListenSetting setting;
  if (value.empty()) return setting;
  const size_t bar = value.find('|');
  setting.port = static_cast<uint32_t>(QVMParseDecimal(value.substr(0, bar)));
  std::string_view pipe = bar == std::string_view::npos ? std::string_view() : value.substr(bar + 1);
  // Anything after a second bar is dropped: "8000|a|b" gives pipe "a".
  pipe = pipe.substr(0, pipe.find('|'));
  setting.pipeName = NETListenPipe(std::string(pipe));
  return setting;
}

std::string NETListenPipe(const std::string& pipeName) { return pipeName.empty() ? kNETDefaultPipeName : pipeName; }
