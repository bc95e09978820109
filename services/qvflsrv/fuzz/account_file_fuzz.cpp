// Feeds arbitrary bytes as an account file and as the account list, then loads
// and saves the store: neither may crash, and a second load of what was saved
// must load the same accounts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fl_account_store.h"
#include "qvplus/online.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    char tmpl[] = "/tmp/qvflfz.XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
  }();
  std::error_code ec;
  std::filesystem::remove_all(root + "config", ec);
  std::filesystem::create_directories(root + "config/flservice");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(root + "config/flservice/fz.ini", std::ios::binary) << bytes;
  std::ofstream(root + "config/flservice.ini", std::ios::binary) << bytes;
  IQVOnline online(1, 0);
  uint32_t count = 0;
  {
    CFLAccountStore store(root, 0, &online);
    store.Load();
    count = store.Count();
    store.MarkAllChanged();
    store.Save();
  }
  CFLAccountStore again(root, 0, &online);
  again.Load();
  if (again.Count() != count) std::abort();
  return 0;
}
