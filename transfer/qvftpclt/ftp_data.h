// Moving the bytes of one data connection: per block the abort word is read,
// the rate limit applied and, in MODE Z, the block (de)compressed as part of
// one zlib stream per transfer. Every wait is bounded by the given time-out.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <zlib.h>

struct FtpDataLimits {
  const std::atomic<int>* runState = nullptr;
  const std::atomic<uint32_t>* limit = nullptr;  // bytes per ms, 0 none
  uint32_t timeoutMs = 30000;
  bool compressed = false;  // MODE Z
};

enum class FtpDataResult { kOk, kAborted, kFailed };

// The blocks and zlib streams of one client's data connections. They are made
// at the first transfer that needs them and reset, not remade, for each next
// one: a tree of small files would otherwise fault in and hand back about a
// megabyte of fresh pages per file, which costs more than the file itself.
// Not thread-safe: one transfer at a time.
class FtpDataStreams {
 public:
  FtpDataStreams() = default;
  ~FtpDataStreams();
  FtpDataStreams(const FtpDataStreams&) = delete;
  FtpDataStreams& operator=(const FtpDataStreams&) = delete;

  // Receives until the server closes the connection, passing each block
  // (after inflating) to sink; a sink returning false fails the transfer.
  FtpDataResult Receive(int fd, const FtpDataLimits& limits, const std::function<bool(const char*, size_t)>& sink,
                        std::string* error);
  // Sends what source gives until it gives 0 bytes (a negative count fails);
  // the caller then closes the connection.
  FtpDataResult Send(int fd, const FtpDataLimits& limits, const std::function<long(char*, size_t)>& source,
                     std::string* error);

 private:
  // Each false means zlib could not start a stream.
  bool StartInflate();
  bool StartDeflate();
  char* In();
  char* Out();

  std::unique_ptr<char[]> in_, out_;
  z_stream inflate_{}, deflate_{};
  bool inflateOpen_ = false, deflateOpen_ = false;
  int deflateLevel_ = 0;
};
