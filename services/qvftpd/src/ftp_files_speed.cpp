/*
 * Paces a transfer against a byte-per-millisecond limit: Account compares the milliseconds that
 * the period's bytes need at the limit with those elapsed, and sleeps the difference.
 */
#include "ftp_files_speed.h"

#include "platform/clock.h"

namespace {

// A transfer that stalled (slow disk, slow peer) must not bank the idle time
// as credit for a later burst above the limit.
constexpr uint64_t kMaxCreditMs = 1000;

}  // namespace

FtpClock FtpClock::System() {
  return FtpClock{[] { return qvplat::MonotonicMs(); },
                  [](uint64_t ms) {
                    while (ms > 0) {
                      // A long pause is slept in steps of at most a minute, so each step fits the
                      // uint32_t argument.
                      uint32_t step = ms > 60000 ? 60000 : static_cast<uint32_t>(ms);
                      qvplat::SleepMs(step);
                      ms -= step;
                    }
                  }};
}

CFtpSpeedLimiter::CFtpSpeedLimiter(FtpClock clock) : clock_(std::move(clock)) {}

void CFtpSpeedLimiter::SetLimit(uint64_t bytesPerMs) {
  if (bytesPerMs == limit_) return;
  limit_ = bytesPerMs;
  periodStart_ = clock_.nowMs();
  periodBytes_ = 0;
}

uint64_t CFtpSpeedLimiter::Account(uint64_t bytes) {
  if (limit_ == 0) return 0;
  uint64_t now = clock_.nowMs();
  uint64_t elapsed = now - periodStart_;
  uint64_t budget = periodBytes_ / limit_;
  // When the transfer lags by more than a second, the period restarts one second back, so at most
  // one second of idle time counts as credit.
  if (elapsed > budget + kMaxCreditMs) {
    periodStart_ = now - kMaxCreditMs;
    periodBytes_ = 0;
    elapsed = kMaxCreditMs;
    budget = 0;
  }
  periodBytes_ += bytes;
  budget = periodBytes_ / limit_;
  if (budget <= elapsed) return 0;
  // At 64 bytes/ms, 65536 bytes moved 200 ms into the period need 1024 ms, so the pause is 824 ms.
  uint64_t pause = budget - elapsed;
  clock_.sleepMs(pause);
  return pause;
}
