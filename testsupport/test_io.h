// Reading files and running commands from tests.
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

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

// Bytes as two hex digits each; upper case where SQL's HEX() is compared.
inline std::string HexOf(std::string_view bytes, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string HexUpper(std::string_view bytes) { return HexOf(bytes, true); }

// Python's codecs as an oracle: the hex of bytes.fromhex(hex).decode(from).encode(to).
inline std::string PythonRecode(const std::string& hex, const char* from, const char* to) {
  std::string line = Shell(std::string("/usr/bin/python3 -c 'import sys; print(bytes.fromhex(sys.argv[1]).decode(\"") +
                           from + "\").encode(\"" + to + "\").hex())' " + hex);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}
