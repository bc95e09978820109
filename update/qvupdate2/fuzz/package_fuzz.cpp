// Whole package files through the zip reader and the signature check: every
// entry of a package from outside is read before anything is installed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "qvupdate2/package_signature.h"

namespace {

const char kPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAv9XMqzWyNkqUD8nVfuHbsqUgFYy55FzVzfd87UDi/mM=\n"
    "-----END PUBLIC KEY-----\n";

std::string Scratch(const char* what) {
  // In the working folder, which scripts/fuzz makes and removes for each run.
  return "qvupd-fuzz-" + std::to_string(::getpid()) + "-" + what;
}

const std::string& KeyPath() {
  static const std::string path = Scratch("key.pem");
  return path;
}
const std::string& PackagePath() {
  static const std::string path = Scratch("package.zip");
  return path;
}

bool WriteWhole(const std::string& path, const void* data, size_t size) {
  int fd = qvplat::OpenFile(path.c_str(), qvplat::OpenMode::kReadWriteTrunc, 0600);
  if (fd < 0) return false;
  bool ok = qvplat::WriteFile(fd, data, size);
  qvplat::CloseFile(fd);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool keyWritten = WriteWhole(KeyPath(), kPublicKey, sizeof kPublicKey - 1);
  if (!keyWritten || !WriteWhole(PackagePath(), data, size)) return 0;
  std::string why;
  qvupd::VerifyPackage(PackagePath(), KeyPath(), &why);
  return 0;
}
