// The console's once-a-second clock decisions: when it closes for an update,
// and when a decided close may really happen.
#pragma once
#include <cstdint>
#include <string>

class ConsoleUpdateClock {
 public:
  enum Decision { kStay, kCloseForUpdate };
  // One tick at hour (0 to 23); pendingPackage is asked only on a new hour
  // other than 0 and only when it is not the first tick.
  template <class Pending>
  Decision Tick(int hour, Pending pendingPackage) {
    if (hour == hourSeen_) return kStay;
    const int previous = hourSeen_;
    hourSeen_ = hour;
    if (previous > 24) return kStay;  // the first tick never closes
    if (hour == 0) return kCloseForUpdate;
    return pendingPackage() ? kCloseForUpdate : kStay;
  }
  int HourSeen() const { return hourSeen_; }

 private:
  int hourSeen_ = 30;
};

// A decided close waits while the operator is in a modal window (a sheet, a
// message box, a menu) or a request runs: closing then would drop what is typed.
inline bool UpdateCloseMayRun(bool modalOpen, bool requestRunning) { return !modalOpen && !requestRunning; }

// "%02d:%02d:%02d".
std::string ClockText(int hour, int minute, int second);
