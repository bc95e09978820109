#include "session_id.h"

#include "platform/random.h"

namespace relay {

const char kSessionIdAlphabet[] = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";

bool NewSessionId(char (&id)[kSessionIdLength]) {
  constexpr unsigned kLetters = sizeof(kSessionIdAlphabet) - 1;
  // Bytes at or above the largest multiple of 52 are drawn again, so every letter
  // is equally likely.
  constexpr unsigned kLimit = 256 / kLetters * kLetters;
  size_t filled = 0;
  while (filled < kSessionIdLength) {
    unsigned char bytes[16];
    if (!qvplat::RandomBytes(bytes, sizeof(bytes))) return false;
    for (unsigned char b : bytes) {
      if (b >= kLimit) continue;
      id[filled++] = kSessionIdAlphabet[b % kLetters];
      if (filled == kSessionIdLength) break;
    }
  }
  return true;
}

}  // namespace relay
