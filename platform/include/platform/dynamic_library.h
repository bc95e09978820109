// Shared libraries loaded by path at run time, and the folder a piece of code
// was loaded from. Not thread-safe per object.
#pragma once
#include <string>

namespace qvplat {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary() { Close(); }
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library at path (a path with '/', never a search); Error() tells why not.
  bool Open(const std::string& path);
  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;
  void Close();
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// The folder (with a trailing '/') of the file that holds the code at address:
// a shared library's own folder when given one of its functions. "" when unknown.
std::string FolderOfCode(const void* address);

}  // namespace qvplat
