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
    // comment; a backslash byte only as the second byte of a GBK character in
    // a text, and its quotes pair up.
    std::string bare;
    bool quoted = false;
    for (size_t i = 0; i < body.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(body[i]);
      const unsigned char next = i + 1 < body.size() ? static_cast<unsigned char>(body[i + 1]) : 0;
      if (quoted && c >= 0x81 && c <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F) {
        ++i;
        continue;
      }
      if (c == '\\') __builtin_trap();
      if (c == '\'') quoted = !quoted;
      else if (!quoted) bare += static_cast<char>(c);
    }
    if (quoted || bare.find(';') != std::string::npos || bare.find("--") != std::string::npos ||
        bare.find("/*") != std::string::npos || bare.find('#') != std::string::npos)
      __builtin_trap();
  }
  return 0;
}
