/*
 * Loads shared libraries by explicit path with dlopen, keeps the error text, looks up symbols, and
 * finds the folder of the file that holds a given address.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace qvplat {

bool DynamicLibrary::Open(const std::string& path) {
  Close();
  error_.clear();
  // A bare name would make dlopen search the library directories, so only names containing a slash
  // are loaded.
  if (path.find('/') == std::string::npos) {
    error_ = "not a path: " + path;
    return false;
  }
  // RTLD_NOW resolves every symbol at load, so missing ones fail here; RTLD_LOCAL keeps its
  // symbols out of global lookup.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = why ? why : "cannot load " + path;
  }
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const { return handle_ && name ? dlsym(handle_, name) : nullptr; }

void DynamicLibrary::Close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

std::string FolderOfCode(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  std::string file = info.dli_fname;
  size_t slash = file.rfind('/');
  // Keeps the trailing slash: "/a/lib.so" gives "/a/".
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

}  // namespace qvplat
