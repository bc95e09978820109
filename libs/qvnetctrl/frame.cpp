#include "qvnetctrl/frame.h"

#include <zlib.h>

#include "platform/settings.h"

uint32_t NETMaxFrameBytes() {
  static const uint32_t cap = [] {
    int64_t v = qvplat::SettingInt("network", "max_frame_bytes", 256ll << 20);
    // Lengths are 32-bit; keep room for the buffer slack added on top of a body.
    if (v < 4096) v = 4096;
    if (v > 0xFFFF0000ll) v = 0xFFFF0000ll;
    return static_cast<uint32_t>(v);
  }();
  return cap;
}

unsigned long NETCompress(void* dst, unsigned long dstCapacity, const void* src, unsigned long length) {
  if (length == 0) return 0;
  uLongf out = dstCapacity;
  if (compress2(static_cast<Bytef*>(dst), &out, static_cast<const Bytef*>(src), length, 9) != Z_OK) return 0;
  return out;
}

bool NETInflate(void* dst, unsigned long rawLength, const void* src, unsigned long length) {
  // uncompress stops at the end of dst: a stream that would inflate to more fails.
  uLongf out = rawLength;
  if (uncompress(static_cast<Bytef*>(dst), &out, static_cast<const Bytef*>(src), length) != Z_OK) return false;
  return out == rawLength;
}
