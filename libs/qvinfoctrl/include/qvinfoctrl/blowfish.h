// Blowfish as this system uses it everywhere (stored passwords, the logon-block
// scrambler, the OEM resource file, the update query): ECB over whole 8-byte
// blocks, each block read as two 32-bit words in little-endian byte order with
// the first four bytes as the left half. This differs from the big-endian
// convention of most Blowfish libraries; stored data depends on it.
// A built cipher is read-only, so one object may serve any number of threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

class QVIBlowfish {
 public:
  // The standard key schedule; key bytes are taken cyclically over the key's
  // length. An empty key is taken as the single byte 0.
  explicit QVIBlowfish(std::string_view key);

  // Every whole 8-byte block of data in place; a shorter tail stays unchanged.
  void EncipherBlocks(void* data, size_t length) const;
  void DecipherBlocks(void* data, size_t length) const;

  void Encipher(uint32_t& left, uint32_t& right) const;
  void Decipher(uint32_t& left, uint32_t& right) const;

 private:
  uint32_t F(uint32_t x) const;

  uint32_t subkeys_[18];
  uint32_t boxes_[4][256];
};
