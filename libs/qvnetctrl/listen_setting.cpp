#include "qvnetctrl/listen_setting.h"


namespace {

// Leading blanks, an optional sign, then digits up to the first other
// character; wraps rather than overflows, as the ini's number fields do.
uint32_t ParsePort(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  uint64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<uint64_t>(s[i] - '0');
  return static_cast<uint32_t>(negative ? ~v + 1 : v);
}

}  // namespace

NETListenSetting NETParseListen(std::string_view value) {
  NETListenSetting setting;
  if (value.empty()) return setting;
  const size_t bar = value.find('|');
  setting.port = ParsePort(value.substr(0, bar));
  std::string_view pipe = bar == std::string_view::npos ? std::string_view() : value.substr(bar + 1);
  pipe = pipe.substr(0, pipe.find('|'));
  setting.pipeName = NETListenPipe(std::string(pipe));
  return setting;
}

std::string NETListenPipe(const std::string& pipeName) { return pipeName.empty() ? kNETDefaultPipeName : pipeName; }
