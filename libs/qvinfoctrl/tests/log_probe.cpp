// Writes log entries for the day-change and same-second scenarios, which run
// this program under faketime.
//   log_probe day <folder/>   entries every 200 ms for 4 s, then a flush
//   log_probe sql <text>      two failures in one call of the clock (frozen)
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "qvinfoctrl/log_ctrl.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (std::strcmp(argv[1], "day") == 0) {
    IQVLogCtrl log(0, "%s", argv[2]);
    for (int i = 0; i < 20; ++i) {
      log.Write(1, QV_LOG_SERVICE, static_cast<unsigned>(i), "probe", ("entry " + std::to_string(i)).c_str(), 1);
      qvplat::SleepMs(200);
    }
    log.Flush();
    return 0;
  }
  if (std::strcmp(argv[1], "sql") == 0) {
    LOGSqlError((std::string(argv[2]) + " first").c_str());
    LOGSqlError((std::string(argv[2]) + " second").c_str());
    return 0;
  }
  return 2;
}
