/*
 * Always succeeds; the shared decoder's result is copied into out.
 */
#include "stored_password.h"

#include "qvinfoctrl/password_cipher.h"
#include "qvmemory/fields.h"

namespace qvi {

bool DecodeStoredPassword(std::string_view text, char (&out)[64]) {
  qvm::SetField(out, ::DecodeStoredPassword(text));
  return true;
}

}  // namespace qvi
