// Shared set-up of the service stores' tests: a fresh install folder under /tmp
// and a clock set to a known local date and time (globals and the copy that
// the schedule checks read).
#pragma once
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qvinfoctrl/schedule_checks.h"
#include "qvtimer/clock.h"
#include "test_clock.h"

class TestRoot {
 public:
  TestRoot() {
    char tmpl[] = "/tmp/qvs.XXXXXX";
    path_ = mkdtemp(tmpl);
    path_ += '/';
  }
  ~TestRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};


inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Copies a fixture tree into the root.
inline void CopyTree(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
}
