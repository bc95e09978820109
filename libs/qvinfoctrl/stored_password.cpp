#include "stored_password.h"

#include <cstring>

namespace qvi {

// The password cipher is not part of this library yet: until it is, no stored
// password can be read, and a P field makes GetInfo fail rather than hand back
// enciphered text as if it were the password.
bool DecodeStoredPassword(std::string_view, char (&out)[64]) {
  std::memset(out, 0, sizeof(out));
  return false;
}

}  // namespace qvi
