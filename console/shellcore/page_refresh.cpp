/*
 * Remembers the key, connection, nodes and monotonic time of the last refresh that ran, and uses
 * them to decide whether the next one runs.
 */
#include "shellcore/page_refresh.h"

#include <chrono>

bool PageRefreshGate::Skip(uint32_t key, uint32_t interval, const void* connection, const Nodes& nodes,
                           bool active, double nowSeconds) {
  if (connection == nullptr || !active) return true;
  // With interval 5 after a run at 100.0, the same inputs skip at 104.9 and run at 105.0.
  if (valid_ && key == key_ && connection == connection_ && nodes == nodes_ &&
      nowSeconds < time_ + interval)
    return true;
  valid_ = true;
  key_ = key;
  connection_ = connection;
  nodes_ = nodes;
  time_ = nowSeconds;
  return false;
}

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
