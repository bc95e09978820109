// CFtpSpeedLimiter: keeps a transfer at or below a limit in bytes per
// millisecond. Data moves in large blocks; after each block the limiter sleeps
// just long enough that the bytes so far fit the limit since the transfer (or
// the last change of limit) began, so short sleeps and clock granularity do
// not add up. The clock and the sleep are injected so that the arithmetic can
// be checked without waiting.
// Not thread-safe: one transfer uses it.
#pragma once
#include <cstdint>
#include <functional>

struct FtpClock {
  std::function<uint64_t()> nowMs;
  std::function<void(uint64_t)> sleepMs;
  // The monotonic clock and a real sleep of the platform layer.
  static FtpClock System();
};

class CFtpSpeedLimiter {
 public:
  explicit CFtpSpeedLimiter(FtpClock clock);

  // 0 = no limit. A change starts a new measuring period.
  void SetLimit(uint64_t bytesPerMs);
  uint64_t Limit() const { return limit_; }
  // Accounts for bytes just moved; sleeps when they are ahead of the limit.
  // Returns the milliseconds slept.
  uint64_t Account(uint64_t bytes);

 private:
  FtpClock clock_;
  uint64_t limit_ = 0;
  uint64_t periodStart_ = 0;
  uint64_t periodBytes_ = 0;
};
