// What one pass of the daemon's main loop has to do, decided from the clock
// alone so it can be tested without waiting for minutes or midnights. The loop
// reads the clock (QVTKeepwatch, QVIIsUpdate), asks Pass, and acts on the plan.
// Not thread-safe: it belongs to the main loop.
#pragma once

namespace qordaemon {

// The scheduled restart of the settings ([system] reboot).
struct RestartRule {
  int weekday = 0;     // 0 every day, 1 Monday ... 7 Sunday
  long time = 0;       // HHMMSS
  bool reboot = false; // reboot the machine instead of restarting the daemon
};

// The clock as one pass sees it.
struct LoopReading {
  long date = 0;             // YYYYMMDD
  long time = 0;             // HHMMSS
  int weekday = 0;           // 1 Monday ... 7 Sunday
  bool minuteChanged = false;
  bool configChanged = false;
};

struct PassPlan {
  bool minuteWork = false;        // the system module's minute work
  bool dayChange = false;         // a new date: the services' day change (and not the minute work)
  bool minuteTick = false;        // idle-close tick, package installs, pending-package check
  bool hourlyWork = false;        // every 60th minute of the run: pooled memory back to the heap
  bool scheduledRestart = false;  // hand over now (the rule's time has just passed)
};

class DaemonSchedule {
 public:
  // date and time when the loop starts: the loop date, and the restart floor
  // (a restart time earlier than the start of the day does not fire that day).
  DaemonSchedule(long date, long time) : loopDate_(date), restartFloor_(time) {}

  PassPlan Pass(const LoopReading& now, const RestartRule& rule);

  long LoopDate() const { return loopDate_; }

 private:
  long loopDate_;
  long restartFloor_;
  unsigned long minutes_ = 0;
};

}  // namespace qordaemon
