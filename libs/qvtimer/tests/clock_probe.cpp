// Calls QVTKeepwatch a number of times with a pause and prints, per pass that
// changed the time: result, date, time, weekday.
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "qvtimer/clock.h"

int main(int argc, char** argv) {
  int passes = argc > 1 ? std::atoi(argv[1]) : 10;
  int pauseMs = argc > 2 ? std::atoi(argv[2]) : 100;
  uint32_t lastSecond = 0;
  for (int i = 0; i < passes; ++i) {
    int ret = QVTKeepwatch();
    if (TMSecond.load() != lastSecond) {
      lastSecond = TMSecond.load();
      std::printf("%d %d %d %d\n", ret, YYYYMMDD.load(), HHMMSS.load(), WEEK.load());
      std::fflush(stdout);
    }
    qvplat::SleepMs(static_cast<uint32_t>(pauseMs));
  }
  return 0;
}
