// Stored-password text comes from ini files that people edit, logon blocks
// from peers: decoding must take any bytes, and what it gives must re-encode
// to text that decodes to the same password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvinfoctrl/base64.h"
#include "qvinfoctrl/password_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string password = DecodeStoredPassword(text);
  if (password.size() > 63 || password.find('\0') != std::string::npos) std::abort();
  if (DecodeStoredPassword(EncodeStoredPassword(password)) != password) std::abort();

  char out[64];
  if (QVIBase64Decode(text, out, sizeof(out)) > sizeof(out)) std::abort();

  std::string block = text;
  QVIGetInfo(block.data(), block.size());
  QVISetInfo(block.data(), block.size());
  if (block != text) std::abort();
  return 0;
}
