// Reading files and running commands from tests.
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// The whole file as bytes ("" when it cannot be read).
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command and returns what it printed; status receives pclose's result.
inline std::string Shell(const std::string& cmd, int* status = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int rc = p ? pclose(p) : -1;
  if (status) *status = rc;
  return out;
}
