// When a page's once-a-second refresh really asks its daemon: a new key, a
// new connection or new node words refresh at once, the same ones only after
// the interval in seconds of the monotonic clock (a wall-clock change never
// stops a page).
#pragma once
#include <array>
#include <cstdint>

class PageRefreshGate {
 public:
  using Nodes = std::array<uint32_t, 3>;
  // True: skip this refresh. nowSeconds comes from a monotonic clock.
  bool Skip(uint32_t key, uint32_t interval, const void* connection, const Nodes& nodes, bool active,
            double nowSeconds);
  // The Refresh button: the next call runs.
  void Reset() { valid_ = false; }

 private:
  bool valid_ = false;
  uint32_t key_ = 0;
  const void* connection_ = nullptr;
  Nodes nodes_{};
  double time_ = 0;
};

// The monotonic clock in seconds.
double MonotonicSeconds();
