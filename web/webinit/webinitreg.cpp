// webinitreg [-u] LIBRARY: loads a self-registering library and calls its
// DllRegisterServer (or, with -u, DllUnregisterServer). Exits with 0 when the
// entry point reports success, 1 otherwise, 2 when the library or the entry
// point cannot be found.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dynamic_library.h"

int main(int argc, char** argv) {
  bool unregister = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "-u" || word == "/u") unregister = true;
    else path = word;
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: webinitreg [-u] LIBRARY\n");
    return 2;
  }
  // A bare name would be looked up in the library path; take it from the current folder.
  if (path.find('/') == std::string::npos) path = "./" + path;
  qvplat::DynamicLibrary lib;
  if (!lib.Open(path)) {
    std::fprintf(stderr, "webinitreg: %s\n", lib.Error().c_str());
    return 2;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto call = reinterpret_cast<int32_t (*)()>(lib.Symbol(entry));
  if (!call) {
    std::fprintf(stderr, "webinitreg: %s has no %s\n", path.c_str(), entry);
    return 2;
  }
  int32_t result = call();
  std::printf("%s: %s returned 0x%08x\n", path.c_str(), entry, static_cast<unsigned>(result));
  return result == 0 ? 0 : 1;
}
