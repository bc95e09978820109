// Deciphering a stored password text (type letter P). Internal to qvinfoctrl.
#pragma once
#include <string_view>

namespace qvi {

// Deciphers text into out (64 bytes, zero-filled, terminated). False when it
// cannot be deciphered here.
bool DecodeStoredPassword(std::string_view text, char (&out)[64]);

}  // namespace qvi
