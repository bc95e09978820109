/*
 * Computes MD5 digests with a streaming hasher that buffers input into 64-byte blocks, and formats
 * them as 32 uppercase hex characters; a CRC-32 helper passes through to zlib. MD5Init sets the
 * state, MD5Update takes data in any sizes, and MD5Final pads, writes the 16 digest bytes and
 * resets the object for the next message.
 */
#include "qvplus/digest.h"

#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace {

constexpr uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Rotation amounts for each step lie between 4 and 23, so Rotate never shifts by 0 or 32.
constexpr int kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void IQVPMD5::MD5Init() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  // bits_ is the message length in bits; its low bits also tell how many bytes wait in buffer_.
  bits_ = 0;
  std::memset(buffer_, 0, sizeof(buffer_));
}

void IQVPMD5::MD5Transform(const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)  // little-endian words, whatever the host order
    x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
           uint32_t(block[i * 4 + 3]) << 24;
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each group of 16 steps has its own mixing function and its own order of message words,
    // chosen by g.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t next = b + Rotate(a + f + kSineTable[i] + x[g], kShifts[i]);
    // The four words shift one place per step, and the new value enters at b.
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void IQVPMD5::MD5Update(const unsigned char* data, unsigned long length) {
  // This count is taken before bits_ grows. For example, after 10 bytes used is 10, and feeding 60
  // more copies 54 to fill the block, hashes it, and keeps the other 6.
  size_t used = static_cast<size_t>((bits_ >> 3) & 63);
  bits_ += static_cast<uint64_t>(length) << 3;
  if (used) {
    size_t room = 64 - used;
    if (length < room) {
      std::memcpy(buffer_ + used, data, length);
      return;
    }
    std::memcpy(buffer_ + used, data, room);
    MD5Transform(buffer_);
    data += room;
    length -= room;
  }
  // Whole blocks are hashed straight from the caller's data without copying.
  for (; length >= 64; data += 64, length -= 64) MD5Transform(data);
  if (length) std::memcpy(buffer_, data, length);
}

void IQVPMD5::MD5Final(unsigned char (&digest)[16]) {
  unsigned char length[8];
  // The length is captured before padding, because the padding's own MD5Update calls add to bits_.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits_ >> (8 * i));
  static const unsigned char kPadding[64] = {0x80};
  size_t used = static_cast<size_t>((bits_ >> 3) & 63);
  // Padding brings the buffer to 56 bytes so that the 8 length bytes end a block. With used at 10
  // it pads 46; with used at 60 it pads 60, which spills into a second block.
  MD5Update(kPadding, used < 56 ? 56 - used : 120 - used);
  MD5Update(length, 8);
  // Each state word is written low byte first.
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(state_[i / 4] >> (8 * (i % 4)));
  MD5Init();
}

char* QVPMakeMd5(char* out, size_t outSize, const void* data, size_t length) {
  if (!out || outSize == 0) return out;
  out[0] = '\0';
  // A buffer too small for 32 hex digits and the terminator gets an empty string.
  if (outSize < 33) return out;
  IQVPMD5 md5;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // unsigned long is 64-bit here, but keep the feed in bounded steps anyway.
  while (length > 0) {
    size_t step = length > (1u << 30) ? (1u << 30) : length;
    md5.MD5Update(p, step);
    p += step;
    length -= step;
  }
  unsigned char digest[16];
  md5.MD5Final(digest);
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    out[i * 2] = kHex[digest[i] >> 4];
    out[i * 2 + 1] = kHex[digest[i] & 15];
  }
  out[32] = '\0';
  return out;
}

unsigned long QVPCrc32(unsigned long crc, const unsigned char* data, unsigned long length) {
  // Null or empty input returns crc unchanged; anything else continues crc through zlib's crc32_z.
  if (!data || length == 0) return crc;
  return crc32_z(crc, data, length);
}
