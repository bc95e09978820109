#include "ftp_data.h"

#include <algorithm>
#include <memory>

#include "platform/clock.h"
#include "platform/socket.h"
#include "qvmemory/stored_fallback.h"

namespace {

constexpr size_t kBlock = 256 * 1024;
// Room for a block that deflate could not shrink, with its block headers.
constexpr size_t kOutBlock = kBlock + kBlock / 8 + 1024;

bool Stopped(const FtpDataLimits& l) { return l.runState && l.runState->load(std::memory_order_relaxed) == 0; }

// Keeps the bytes since the last change of limit within limit * elapsed ms,
// sleeping in short steps so that a stop is seen.
class Pacer {
 public:
  explicit Pacer(const FtpDataLimits& l) : l_(l) {}
  bool Account(uint64_t n) {
    uint32_t limit = l_.limit ? l_.limit->load(std::memory_order_relaxed) : 0;
    uint64_t now = qvplat::MonotonicMs();
    if (limit != limit_) {
      limit_ = limit;
      start_ = now;
      bytes_ = 0;
    }
    bytes_ += n;
    if (!limit_) return true;
    for (;;) {
      uint64_t due = bytes_ / limit_;
      now = qvplat::MonotonicMs();
      if (due <= now - start_) return true;
      if (Stopped(l_)) return false;
      qvplat::SleepMs(static_cast<uint32_t>(std::min<uint64_t>(due - (now - start_), 100)));
    }
  }

 private:
  const FtpDataLimits& l_;
  uint32_t limit_ = 0;
  uint64_t start_ = 0, bytes_ = 0;
};

}  // namespace

FtpDataStreams::~FtpDataStreams() {
  if (inflateOpen_) inflateEnd(&inflate_);
  if (deflateOpen_) deflateEnd(&deflate_);
}

char* FtpDataStreams::In() {
  if (!in_) in_ = std::make_unique_for_overwrite<char[]>(kBlock);
  return in_.get();
}

char* FtpDataStreams::Out() {
  if (!out_) out_ = std::make_unique_for_overwrite<char[]>(kOutBlock);
  return out_.get();
}

bool FtpDataStreams::StartInflate() {
  if (inflateOpen_) return inflateReset(&inflate_) == Z_OK;
  inflate_ = z_stream{};
  inflateOpen_ = inflateInit(&inflate_) == Z_OK;
  return inflateOpen_;
}

bool FtpDataStreams::StartDeflate() {
  // A reset keeps the level the last stream ended at; one left at stored
  // blocks starts over instead, as changing the level of an idle stream may
  // write bytes before the stream header on older zlib releases.
  if (deflateOpen_ && deflateLevel_ == qvm::StoredFallback::kFastest) return deflateReset(&deflate_) == Z_OK;
  if (deflateOpen_) deflateEnd(&deflate_);
  deflate_ = z_stream{};
  deflateOpen_ = deflateInit(&deflate_, qvm::StoredFallback::kFastest) == Z_OK;
  deflateLevel_ = qvm::StoredFallback::kFastest;
  return deflateOpen_;
}

FtpDataResult FtpDataStreams::Receive(int fd, const FtpDataLimits& limits,
                                      const std::function<bool(const char*, size_t)>& sink, std::string* error) {
  char* in = In();
  char* out = limits.compressed ? Out() : nullptr;
  z_stream& z = inflate_;
  bool zEnded = false;
  if (limits.compressed && !StartInflate()) {
    *error = "cannot start decompression";
    return FtpDataResult::kFailed;
  }
  Pacer pacer(limits);
  for (;;) {
    if (Stopped(limits)) return FtpDataResult::kAborted;
    qvplat::Wait w = qvplat::WaitReadable(fd, static_cast<int>(limits.timeoutMs));
    if (Stopped(limits)) return FtpDataResult::kAborted;
    if (w != qvplat::Wait::kReady) {
      *error = w == qvplat::Wait::kTimeout ? "data connection timed out" : "data connection failed";
      return FtpDataResult::kFailed;
    }
    long n = qvplat::RecvSome(fd, in, kBlock);
    if (n < 0) {
      *error = "data connection failed";
      return FtpDataResult::kFailed;
    }
    if (n == 0) break;
    if (!limits.compressed) {
      if (!sink(in, static_cast<size_t>(n))) {
        *error = "cannot write the data";
        return FtpDataResult::kFailed;
      }
    } else if (!zEnded) {
      z.next_in = reinterpret_cast<Bytef*>(in);
      z.avail_in = static_cast<uInt>(n);
      while (z.avail_in > 0 && !zEnded) {
        // A few bytes on the wire may stand for many blocks of the file.
        if (Stopped(limits)) return FtpDataResult::kAborted;
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = static_cast<uInt>(kBlock);
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) zEnded = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR) {
          *error = "compressed data is damaged";
          return FtpDataResult::kFailed;
        }
        size_t produced = kBlock - z.avail_out;
        if (produced && !sink(out, produced)) {
          *error = "cannot write the data";
          return FtpDataResult::kFailed;
        }
        if (rc == Z_BUF_ERROR && produced == 0) break;
      }
    }
    if (!pacer.Account(static_cast<uint64_t>(n))) return FtpDataResult::kAborted;
  }
  // This project's server sends no stream at all for an empty file; a stream
  // that began must end.
  if (limits.compressed && !zEnded && z.total_in > 0) {
    *error = "compressed data ended early";
    return FtpDataResult::kFailed;
  }
  return FtpDataResult::kOk;
}

FtpDataResult FtpDataStreams::Send(int fd, const FtpDataLimits& limits,
                                   const std::function<long(char*, size_t)>& source, std::string* error) {
  char* in = In();
  char* out = limits.compressed ? Out() : nullptr;
  z_stream& z = deflate_;
  if (limits.compressed && !StartDeflate()) {
    *error = "cannot start compression";
    return FtpDataResult::kFailed;
  }
  // Sends what deflate wrote into out; false when the connection fails.
  auto sendOut = [&]() {
    size_t produced = kOutBlock - z.avail_out;
    return produced == 0 || qvplat::SendAll(fd, out, produced);
  };
  // Compressed mode pays only where it gains, as on the server's way down.
  qvm::StoredFallback fallback;
  uint64_t lastIn = 0, lastOut = 0;
  Pacer pacer(limits);
  bool last = false;
  while (!last) {
    if (Stopped(limits)) return FtpDataResult::kAborted;
    long n = source(in, kBlock);
    if (n < 0) {
      *error = "cannot read the file";
      return FtpDataResult::kFailed;
    }
    last = n == 0;
    if (!limits.compressed) {
      if (n > 0 && !qvplat::SendAll(fd, in, static_cast<size_t>(n))) {
        *error = "data connection failed";
        return Stopped(limits) ? FtpDataResult::kAborted : FtpDataResult::kFailed;
      }
    } else {
      const uLong outBefore = z.total_out;
      const int level = fallback.NextLevel(lastIn, lastOut);
      if (level != fallback.level) {
        // Each block ends with a partial flush, so nothing is pending and the
        // switch writes at most a few bytes.
        z.avail_in = 0;
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = static_cast<uInt>(kOutBlock);
        if (deflateParams(&z, level, Z_DEFAULT_STRATEGY) == Z_OK) fallback.level = deflateLevel_ = level;
        if (!sendOut()) {
          *error = "data connection failed";
          return Stopped(limits) ? FtpDataResult::kAborted : FtpDataResult::kFailed;
        }
      }
      z.next_in = reinterpret_cast<Bytef*>(in);
      z.avail_in = static_cast<uInt>(n);
      int rc;
      do {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = static_cast<uInt>(kOutBlock);
        rc = deflate(&z, last ? Z_FINISH : Z_PARTIAL_FLUSH);
        if (rc == Z_STREAM_ERROR) {
          *error = "compression failed";
          return FtpDataResult::kFailed;
        }
        if (!sendOut()) {
          *error = "data connection failed";
          return Stopped(limits) ? FtpDataResult::kAborted : FtpDataResult::kFailed;
        }
      } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
      lastIn = static_cast<uint64_t>(n);
      lastOut = z.total_out - outBefore;
    }
    if (n > 0 && !pacer.Account(static_cast<uint64_t>(n))) return FtpDataResult::kAborted;
  }
  return FtpDataResult::kOk;
}
