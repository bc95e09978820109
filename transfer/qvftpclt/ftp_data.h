// Moving the bytes of one data connection: per block the abort word is read,
// the rate limit applied and, in MODE Z, the block (de)compressed as part of
// one zlib stream per transfer. Every wait is bounded by the given time-out.
// Not thread-safe: one transfer uses it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct FtpDataLimits {
  const std::atomic<int>* runState = nullptr;
  const std::atomic<uint32_t>* limit = nullptr;  // bytes per ms, 0 none
  uint32_t timeoutMs = 30000;
  bool compressed = false;  // MODE Z
};

enum class FtpDataResult { kOk, kAborted, kFailed };

// Receives until the server closes the connection, passing each block (after
// inflating) to sink; a sink returning false fails the transfer.
FtpDataResult FtpReceiveData(int fd, const FtpDataLimits& limits,
                             const std::function<bool(const char*, size_t)>& sink, std::string* error);
// Sends what source gives until it gives 0 bytes (a negative count fails);
// the caller then closes the connection.
FtpDataResult FtpSendData(int fd, const FtpDataLimits& limits, const std::function<long(char*, size_t)>& source,
                          std::string* error);
