/*
 * Stored passwords are enciphered with one process-wide Blowfish cipher, keyed from the
 * "cipher/password_key" setting or, when that is empty, from the built-in default key. The stored
 * text is the base64 of the enciphered field, padded with zeros to whole 8-byte blocks.
 */
#include "qvinfoctrl/password_cipher.h"

#include <cstring>

#include "platform/settings.h"
#include "qvinfoctrl/base64.h"
#include "qvinfoctrl/blowfish.h"

namespace {
constexpr size_t kPasswordField = 64;
}

// The key is read once, at the first call; later setting changes do not reach this cipher.
const QVIBlowfish& QVIPasswordCipher() {
  static const QVIBlowfish cipher([] {
    std::string key = qvplat::SettingText("cipher", "password_key", kQVIDefaultPasswordKey);
    return key.empty() ? std::string(kQVIDefaultPasswordKey) : key;
  }());
  return cipher;
}

void QVISetInfo(void* buffer, unsigned long length) {
  if (buffer) QVIPasswordCipher().EncipherBlocks(buffer, length);
}

void QVIGetInfo(void* buffer, unsigned long length) {
  if (buffer) QVIPasswordCipher().DecipherBlocks(buffer, length);
}

std::string EncodeStoredPassword(std::string_view password) {
  unsigned char field[kPasswordField] = {};
  size_t length = password.find('\0');
  if (length == std::string_view::npos) length = password.size();
  // Example: a 5-character password gives 8 enciphered bytes and a 3-character one also gives 8,
  // while 9 characters give 16.
  if (length > kQVIPasswordMax) length = kQVIPasswordMax;
  std::memcpy(field, password.data(), length);
  // The zero padding of the last block is enciphered with it.
  size_t bytes = (length + 7) / 8 * 8;
  QVIPasswordCipher().EncipherBlocks(field, bytes);
  return QVIBase64Encode(field, bytes);
}

std::string DecodeStoredPassword(std::string_view text) {
  unsigned char field[kPasswordField] = {};
  size_t bytes = QVIBase64Decode(text, field, sizeof(field));
  // Decoded bytes past the last whole block are left as decoded.
  QVIPasswordCipher().DecipherBlocks(field, bytes / 8 * 8);
  // Forces a terminator, so the result never runs past kQVIPasswordMax characters.
  field[kQVIPasswordMax] = 0;
  return std::string(reinterpret_cast<const char*>(field));
}
