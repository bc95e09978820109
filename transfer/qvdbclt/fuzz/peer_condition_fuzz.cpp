// Peer conditions: whatever the text, the local form is either empty or the
// text itself in "AND (...)", and never past its buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qvdbclt/peer_condition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  char out[64];
  std::memset(out, 0x7F, sizeof out);
  QVDBMakePeerCondition(text.data(), text.size(), out, sizeof out);
  if (!std::memchr(out, 0, sizeof out)) __builtin_trap();
  if (out[0]) {
    std::string local(out);
    std::string body = text.substr(0, ::strnlen(text.c_str(), text.size()));
    if (local != "AND (" + body + ")") __builtin_trap();
    // Outside its quoted texts, what was taken holds no statement separator or
    // comment; nowhere a backslash byte, and its quotes pair up.
    if (body.find('\\') != std::string::npos) __builtin_trap();
    std::string bare;
    bool quoted = false;
    for (char c : body) {
      if (c == '\'') quoted = !quoted;
      else if (!quoted) bare += c;
    }
    if (quoted || bare.find(';') != std::string::npos || bare.find("--") != std::string::npos ||
        bare.find("/*") != std::string::npos || bare.find('#') != std::string::npos)
      __builtin_trap();
  }
  return 0;
}
