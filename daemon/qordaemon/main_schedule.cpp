#include "qordaemon/main_schedule.h"

namespace qordaemon {

PassPlan DaemonSchedule::Pass(const LoopReading& now, const RestartRule& rule) {
  PassPlan plan;
  bool newDate = now.date != loopDate_;
  if (now.minuteChanged || now.configChanged) {
    // A change of date runs the day change in place of the minute work.
    plan.minuteWork = !newDate;
    plan.dayChange = newDate;
  }
  if (now.minuteChanged) {
    plan.minuteTick = true;
    plan.hourlyWork = ++minutes_ % 60 == 0;
  }
  // From the first pass of a new day on, any restart time of that day counts.
  if (newDate) restartFloor_ = -1;
  if ((rule.weekday == 0 || rule.weekday == now.weekday) && restartFloor_ <= rule.time && rule.time < now.time)
    plan.scheduledRestart = true;
  loopDate_ = now.date;
  return plan;
}

}  // namespace qordaemon
