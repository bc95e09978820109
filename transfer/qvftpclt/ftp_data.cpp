#include "ftp_data.h"

#include <algorithm>
#include <memory>
#include <vector>
#include <zlib.h>

#include "platform/clock.h"
#include "platform/socket.h"
#include "qvmemory/stored_fallback.h"

namespace {

constexpr size_t kBlock = 256 * 1024;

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

FtpDataResult FtpReceiveData(int fd, const FtpDataLimits& limits,
                             const std::function<bool(const char*, size_t)>& sink, std::string* error) {
  std::vector<char> in(kBlock), out(limits.compressed ? kBlock : 0);
  z_stream z{};
  bool zOpen = false, zEnded = false;
  if (limits.compressed) {
    if (inflateInit(&z) != Z_OK) {
      *error = "cannot start decompression";
      return FtpDataResult::kFailed;
    }
    zOpen = true;
  }
  auto done = [&](FtpDataResult r) {
    if (zOpen) inflateEnd(&z);
    return r;
  };
  Pacer pacer(limits);
  for (;;) {
    if (Stopped(limits)) return done(FtpDataResult::kAborted);
    qvplat::Wait w = qvplat::WaitReadable(fd, static_cast<int>(limits.timeoutMs));
    if (Stopped(limits)) return done(FtpDataResult::kAborted);
    if (w != qvplat::Wait::kReady) {
      *error = w == qvplat::Wait::kTimeout ? "data connection timed out" : "data connection failed";
      return done(FtpDataResult::kFailed);
    }
    long n = qvplat::RecvSome(fd, in.data(), in.size());
    if (n < 0) {
      *error = "data connection failed";
      return done(FtpDataResult::kFailed);
    }
    if (n == 0) break;
    if (!limits.compressed) {
      if (!sink(in.data(), static_cast<size_t>(n))) {
        *error = "cannot write the data";
        return done(FtpDataResult::kFailed);
      }
    } else if (!zEnded) {
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(n);
      while (z.avail_in > 0 && !zEnded) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) zEnded = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR) {
          *error = "compressed data is damaged";
          return done(FtpDataResult::kFailed);
        }
        size_t produced = out.size() - z.avail_out;
        if (produced && !sink(out.data(), produced)) {
          *error = "cannot write the data";
          return done(FtpDataResult::kFailed);
        }
        if (rc == Z_BUF_ERROR && produced == 0) break;
      }
    }
    if (!pacer.Account(static_cast<uint64_t>(n))) return done(FtpDataResult::kAborted);
  }
  // This project's server sends no stream at all for an empty file; a stream
  // that began must end.
  if (limits.compressed && !zEnded && z.total_in > 0) {
    *error = "compressed data ended early";
    return done(FtpDataResult::kFailed);
  }
  return done(FtpDataResult::kOk);
}

FtpDataResult FtpSendData(int fd, const FtpDataLimits& limits, const std::function<long(char*, size_t)>& source,
                          std::string* error) {
  std::vector<char> in(kBlock), out(limits.compressed ? kBlock + kBlock / 8 + 1024 : 0);
  z_stream z{};
  if (limits.compressed && deflateInit(&z, Z_BEST_SPEED) != Z_OK) {
    *error = "cannot start compression";
    return FtpDataResult::kFailed;
  }
  auto done = [&](FtpDataResult r) {
    if (limits.compressed) deflateEnd(&z);
    return r;
  };
  // Sends what deflate wrote into out; false when the connection fails.
  auto sendOut = [&]() {
    size_t produced = out.size() - z.avail_out;
    return produced == 0 || qvplat::SendAll(fd, out.data(), produced);
  };
  // Compressed mode pays only where it gains, as on the server's way down.
  qvm::StoredFallback fallback;
  uint64_t lastIn = 0, lastOut = 0;
  Pacer pacer(limits);
  bool last = false;
  while (!last) {
    if (Stopped(limits)) return done(FtpDataResult::kAborted);
    long n = source(in.data(), in.size());
    if (n < 0) {
      *error = "cannot read the file";
      return done(FtpDataResult::kFailed);
    }
    last = n == 0;
    if (!limits.compressed) {
      if (n > 0 && !qvplat::SendAll(fd, in.data(), static_cast<size_t>(n))) {
        *error = "data connection failed";
        return done(Stopped(limits) ? FtpDataResult::kAborted : FtpDataResult::kFailed);
      }
    } else {
      const uLong outBefore = z.total_out;
      const int level = fallback.NextLevel(lastIn, lastOut);
      if (level != fallback.level) {
        // Each block ends with a partial flush, so nothing is pending and the
        // switch writes at most a few bytes.
        z.avail_in = 0;
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        if (deflateParams(&z, level, Z_DEFAULT_STRATEGY) == Z_OK) fallback.level = level;
        if (!sendOut()) {
          *error = "data connection failed";
          return done(Stopped(limits) ? FtpDataResult::kAborted : FtpDataResult::kFailed);
        }
      }
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(n);
      int rc;
      do {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        rc = deflate(&z, last ? Z_FINISH : Z_PARTIAL_FLUSH);
        if (rc == Z_STREAM_ERROR) {
          *error = "compression failed";
          return done(FtpDataResult::kFailed);
        }
        if (!sendOut()) {
          *error = "data connection failed";
          return done(Stopped(limits) ? FtpDataResult::kAborted : FtpDataResult::kFailed);
        }
      } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
      lastIn = static_cast<uint64_t>(n);
      lastOut = z.total_out - outBefore;
    }
    if (n > 0 && !pacer.Account(static_cast<uint64_t>(n))) return done(FtpDataResult::kAborted);
  }
  return done(FtpDataResult::kOk);
}
