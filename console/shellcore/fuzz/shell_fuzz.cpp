// Arbitrary bytes, half GBK, through the list order and the address split:
// the order must stay antisymmetric and the split must never overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shellcore/netcfg_form.h"
#include "shellcore/report_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t half = all.find('\0');
  if (half == std::string::npos) half = size / 2;
  std::string a = all.substr(0, half);
  std::string b = half < size ? all.substr(half + 1) : std::string();
  int ab = ReportTextCompare(a, b);
  int ba = ReportTextCompare(b, a);
  if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
  if (ReportTextCompare(a, a) != 0) std::abort();
  SplitAddress s = SplitHostPort(all, kDefaultTcpPort);
  if (s.host.size() > 63 || s.port > 65535) std::abort();
  tagNetConnInfo r{};
  CPGNetcfgForm f;
  f.tcpAddress = a;
  f.proxyAddress = b;
  f.proxy = size % 4;
  NetcfgSave(f, true, &r);
  CPGNetcfgForm back = NetcfgLoad(r, true);
  (void)back;
  return 0;
}
