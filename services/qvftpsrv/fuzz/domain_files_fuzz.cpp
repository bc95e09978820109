// Feeds arbitrary bytes as a domain's service.ini, a group file and a user
// file, then loads and saves the store: neither may crash, and a second load
// of what was saved must find the same numbers of users and groups.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ftp_domain_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/qvftpfz.XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
  }();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder + "users");
  std::filesystem::create_directories(folder + "groups");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(folder + "service.ini", std::ios::binary) << bytes << "\r\n[users]\r\nuser0=fz|1\r\n[groups]\r\ngroup0=fz|2\r\n";
  std::ofstream(folder + "users/fz.ini", std::ios::binary) << bytes;
  std::ofstream(folder + "groups/fz.ini", std::ios::binary) << bytes;
  tagFtpDomain first{}, second{};
  {
    CFtpDomainManager store(folder, 0, &first);
    store.Load();
    store.MarkAllChanged();
    store.Save(false);
  }
  CFtpDomainManager again(folder, 0, &second);
  again.Load();
  if (first.users != second.users || first.groups != second.groups) std::abort();
  return 0;
}
