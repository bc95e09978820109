// The frame of the protocol between clients and the daemon: a 16-byte header
// followed by its body, raw or as one zlib stream (compress2, level 9).
//
//   offset 0  u32 token              chains the frames of one connection
//   offset 4  u32 command code       a reply carries its request's code
//   offset 8  u32 raw length         body length before compression
//   offset 12 u32 compressed length  body length as sent; 0 = sent raw
//
// All fields little-endian. Requests carry the token of the last reply on their
// connection (0 after connecting); the server hands out tokens from one
// process-wide counter.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
struct tagNetHeader {
  uint32_t token;
  uint32_t command;
  uint32_t rawLength;
  uint32_t compressedLength;
};
#pragma pack(pop)
static_assert(sizeof(tagNetHeader) == 16);

// The largest body length (raw or compressed) a header may announce before the
// connection is closed: the setting [network] max_frame_bytes, 256 MiB built in.
// Record-set streams are the largest bodies the system sends.
uint32_t NETMaxFrameBytes();

// Compresses src at level 9 into dst (capacity dstCapacity). Returns the stream
// length, or 0 when src is empty or the stream does not fit.
unsigned long NETCompress(void* dst, unsigned long dstCapacity, const void* src, unsigned long length);

// Inflates src into dst, which holds rawLength bytes. True only when the stream
// is whole and inflates to exactly rawLength bytes; never writes past rawLength.
bool NETInflate(void* dst, unsigned long rawLength, const void* src, unsigned long length);
