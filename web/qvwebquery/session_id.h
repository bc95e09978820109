// Session ids: 8 letters of the relay's alphabet, drawn from the cryptographic
// random source so that no client can guess another's session.
#pragma once
#include <cstddef>

namespace relay {

constexpr size_t kSessionIdLength = 8;
extern const char kSessionIdAlphabet[];  // 52 letters

// Fills 8 letters; false when the random source fails.
bool NewSessionId(char (&id)[kSessionIdLength]);

}  // namespace relay
