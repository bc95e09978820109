// The ciphers of the update query: Blowfish and Base64 are those of qvinfoctrl
// (blowfish.h, base64.h); this adds the update key and the character scramble
// laid over the Base64 text. Thread-safe.
#pragma once
#include <string>

// The built-in value of the setting [update] query_key.
inline constexpr const char* kQVODefaultUpdateKey = "hn$3Qz9!Bx";

// The key of the update query: settings.ini [update] query_key, or the built-in value.
std::string QVOUpdateKey();

// Scrambles Base64 text in place: letters, digits, '=', '+', '@' and '$' are
// exchanged among themselves in fixed pairs, '/' stays; applying it twice gives
// the text back. Stops at the terminating zero (0) or at the first character
// outside those sets (1), which is left as it is with everything after it.
int QVOScramble(char* text);
