/*
 * Implements Blowfish. The constructor starts from fixed tables and folds the key into the 18
 * subkeys. It then replaces the subkeys and all four boxes with successive encryptions of a
 * running block that starts at zero. After that, Encipher, Decipher and F only read the finished
 * tables. The block functions apply the cipher in place to whole 8-byte blocks, with each half
 * read as a little-endian word.
 */
#include "qvinfoctrl/blowfish.h"

#include <cstring>

#include "blowfish_tables.h"

namespace {

uint32_t LoadLe(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLe(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

QVIBlowfish::QVIBlowfish(std::string_view key) {
  static const char kZero = '\0';
  // A one-byte zero key keeps the modulo below from dividing by zero.
  if (key.empty()) key = std::string_view(&kZero, 1);
  std::memcpy(subkeys_, qvinfo::kPiSubkeys, sizeof(subkeys_));
  std::memcpy(boxes_, qvinfo::kPiBoxes, sizeof(boxes_));
  size_t k = 0;
  for (uint32_t& subkey : subkeys_) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      // Key bytes go big-endian into each word and wrap round the key, so the key "abc" gives
      // words from "abca", then "bcab", and so on.
      word = (word << 8) | static_cast<unsigned char>(key[k]);
      k = (k + 1) % key.size();
    }
    subkey ^= word;
  }
  // left and right carry over from each encryption into the next, so the subkeys must be filled
  // before the boxes, in this order.
  uint32_t left = 0, right = 0;
  for (size_t i = 0; i < 18; i += 2) {
    Encipher(left, right);
    subkeys_[i] = left;
    subkeys_[i + 1] = right;
  }
  for (auto& box : boxes_) {
    for (size_t i = 0; i < 256; i += 2) {
      Encipher(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

uint32_t QVIBlowfish::F(uint32_t x) const {
  return ((boxes_[0][x >> 24] + boxes_[1][(x >> 16) & 0xff]) ^ boxes_[2][(x >> 8) & 0xff]) + boxes_[3][x & 0xff];
}

void QVIBlowfish::Encipher(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= subkeys_[i];
    r ^= F(l);
    r ^= subkeys_[i + 1];
    l ^= F(r);
  }
  l ^= subkeys_[16];
  r ^= subkeys_[17];
  left = r;
  right = l;
}

void QVIBlowfish::Decipher(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // Runs the same rounds with the subkeys taken from 17 down to 2, then 1 and 0, which inverts
  // Encipher.
  for (int i = 17; i > 1; i -= 2) {
    l ^= subkeys_[i];
    r ^= F(l);
    r ^= subkeys_[i - 1];
    l ^= F(r);
  }
  l ^= subkeys_[1];
  r ^= subkeys_[0];
  left = r;
  right = l;
}

void QVIBlowfish::EncipherBlocks(void* data, size_t length) const {
  auto* p = static_cast<unsigned char*>(data);
  for (size_t off = 0; off + 8 <= length; off += 8) {
    uint32_t l = LoadLe(p + off), r = LoadLe(p + off + 4);
    Encipher(l, r);
    StoreLe(p + off, l);
    StoreLe(p + off + 4, r);
  }
}

void QVIBlowfish::DecipherBlocks(void* data, size_t length) const {
  auto* p = static_cast<unsigned char*>(data);
  for (size_t off = 0; off + 8 <= length; off += 8) {
    uint32_t l = LoadLe(p + off), r = LoadLe(p + off + 4);
    Decipher(l, r);
    StoreLe(p + off, l);
    StoreLe(p + off + 4, r);
  }
}
