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

namespace {

// Peers inflate whatever level a stream was made at, so the level only trades CPU
// for bytes: level 9 costs about ten times level 1 on record-set replies and
// makes the deflate, not the database, the bottleneck of a read.
int CompressLevel() {
  static const int level = [] {
    int64_t v = qvplat::SettingInt("network", "compress_level", Z_BEST_SPEED);
    if (v < Z_BEST_SPEED) v = Z_BEST_SPEED;
    if (v > Z_BEST_COMPRESSION) v = Z_BEST_COMPRESSION;
    return static_cast<int>(v);
  }();
  return level;
}

// One deflate and one inflate stream per thread, reset between bodies: setting a
// deflate stream up costs a quarter megabyte of fresh memory, which dwarfs small
// frames. The output is the same as compress2's at the same level.
struct ThreadStreams {
  z_stream deflater{};
  z_stream inflater{};
  bool deflaterReady = false;
  bool inflaterReady = false;
  ~ThreadStreams() {
    if (deflaterReady) deflateEnd(&deflater);
    if (inflaterReady) inflateEnd(&inflater);
  }
};

ThreadStreams& Streams() {
  thread_local ThreadStreams streams;
  return streams;
}

}  // namespace

unsigned long NETCompress(void* dst, unsigned long dstCapacity, const void* src, unsigned long length) {
  if (length == 0 || length > 0xFFFFFFFFul || dstCapacity > 0xFFFFFFFFul) return 0;
  ThreadStreams& s = Streams();
  if (!s.deflaterReady) {
    if (deflateInit(&s.deflater, CompressLevel()) != Z_OK) return 0;
    s.deflaterReady = true;
  } else if (deflateReset(&s.deflater) != Z_OK) {
    return 0;
  }
  s.deflater.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  s.deflater.avail_in = static_cast<uInt>(length);
  s.deflater.next_out = static_cast<Bytef*>(dst);
  s.deflater.avail_out = static_cast<uInt>(dstCapacity);
  if (deflate(&s.deflater, Z_FINISH) != Z_STREAM_END) return 0;
  return s.deflater.total_out;
}

bool NETInflate(void* dst, unsigned long rawLength, const void* src, unsigned long length) {
  if (rawLength > 0xFFFFFFFFul || length > 0xFFFFFFFFul) return false;
  ThreadStreams& s = Streams();
  if (!s.inflaterReady) {
    if (inflateInit(&s.inflater) != Z_OK) return false;
    s.inflaterReady = true;
  } else if (inflateReset(&s.inflater) != Z_OK) {
    return false;
  }
  s.inflater.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  s.inflater.avail_in = static_cast<uInt>(length);
  s.inflater.next_out = static_cast<Bytef*>(dst);
  s.inflater.avail_out = static_cast<uInt>(rawLength);
  // The stream must end exactly where the announced length does; inflate stops at
  // the end of dst, so it never writes past rawLength.
  return inflate(&s.inflater, Z_FINISH) == Z_STREAM_END && s.inflater.total_out == rawLength;
}
