// MD5 (RFC 1321) for password digests and folder fingerprints; CRC-32 for
// package and range checks. Thread-safe (an IQVPMD5 object: one thread at a time).
#pragma once
#include <cstddef>
#include <cstdint>

class IQVPMD5 {
 public:
  IQVPMD5() { MD5Init(); }
  void MD5Init();
  void MD5Update(const unsigned char* data, unsigned long length);
  // Writes the digest and resets the context to its initial state.
  void MD5Final(unsigned char (&digest)[16]);

 private:
  void MD5Transform(const unsigned char block[64]);

  uint32_t state_[4];
  uint64_t bits_;
  unsigned char buffer_[64];
};

// The MD5 of the bytes as 32 upper-case hexadecimal digits, the form in which
// passwords of kind 1 are stored and compared. out needs 33 bytes; a smaller
// buffer gets the empty text. Returns out.
char* QVPMakeMd5(char* out, size_t outSize, const void* data, size_t length);

// Standard CRC-32 (zlib's): pass 0 to start and the previous result to go on.
unsigned long QVPCrc32(unsigned long crc, const unsigned char* data, unsigned long length);
