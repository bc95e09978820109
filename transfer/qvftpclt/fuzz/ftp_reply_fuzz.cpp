// Control-connection bytes from a server: replies, multi-line replies and the
// ports of 227 and 229.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FtpReplyReader reader;
  const char* p = reinterpret_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    size_t used = 0;
    // Feed consumes nothing while a reply waits, so the Take below must come before the next call.
    FtpReplyReader::State s = reader.Feed(p, left, &used);
    p += used;
    left -= used;
    if (s == FtpReplyReader::State::kBad) break;
    if (s == FtpReplyReader::State::kReply) {
      FtpReply r = reader.Take();
      uint16_t port;
      FtpParsePasvPort(r.text, &port);
      FtpParseEpsvPort(r.text, &port);
    }
    // Prevents an endless loop if a call consumes nothing.
    if (used == 0) break;
  }
  return 0;
}
