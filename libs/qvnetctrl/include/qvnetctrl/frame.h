// The frame of the protocol between clients and the daemon: a 16-byte header
// followed by its body, raw or as one zlib stream (any deflate level).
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
#include <algorithm>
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

// Bytes of body that follow a header on the wire.
inline uint32_t NETWireLength(const tagNetHeader& header) {
  return header.compressedLength ? header.compressedLength : header.rawLength;
}

// Whether a header may be read on: it announces a body (no peer sends an empty
// one) and neither length is above cap. Checked before anything is sized by it.
inline bool NETHeaderFits(const tagNetHeader& header, uint32_t cap) {
  return header.rawLength != 0 && header.rawLength <= cap && header.compressedLength <= cap;
}

// Bytes of zero tail past the larger of a body and the part a reader may look at.
constexpr uint32_t kNETBodySlack = 1024;

// The buffer a body is read or inflated into: the reader may look at `least`
// bytes whatever the body's length, and a zero tail follows.
inline uint64_t NETBodyRoom(uint32_t bodyLength, uint32_t least) {
  return static_cast<uint64_t>(std::max(bodyLength, least)) + kNETBodySlack;
}

// Compresses src into dst (capacity dstCapacity) at the [network] compress_level
// setting. Returns the stream length, or 0 when src is empty or does not fit.
unsigned long NETCompress(void* dst, unsigned long dstCapacity, const void* src, unsigned long length);

// Inflates src into dst, which holds rawLength bytes. True only when the stream
// is whole and inflates to exactly rawLength bytes; never writes past rawLength.
bool NETInflate(void* dst, unsigned long rawLength, const void* src, unsigned long length);
