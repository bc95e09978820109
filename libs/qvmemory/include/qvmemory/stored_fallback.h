// When compressing a stream pays: blocks that do not shrink (archives, media,
// packed data) switch the stream to stored blocks, and compression is tried
// again every kStoredRun blocks. The fastest level shrinks text nearly as well
// as the strongest at several times the speed. Levels are zlib's numbers.
#pragma once
#include <cstdint>

namespace qvm {

class StoredFallback {
 public:
  static constexpr int kStored = 0;   // Z_NO_COMPRESSION
  static constexpr int kFastest = 1;  // Z_BEST_SPEED
  static constexpr int kStoredRun = 16;

  // The level the stream is at; set it once the switch has been made.
  int level = kFastest;

  // The level the next block should be deflated at, given what the last block
  // took in and gave out.
  int NextLevel(uint64_t in, uint64_t out) {
    if (level == kStored) return --storedLeft_ > 0 ? kStored : kFastest;
    if (in && out >= in) storedLeft_ = kStoredRun;
    return storedLeft_ > 0 ? kStored : kFastest;
  }

 private:
  int storedLeft_ = 0;
};

}  // namespace qvm
