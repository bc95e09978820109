/*
 * Formats hour, minute and second as HH:MM:SS text, each part taken modulo 100.
 */
#include "framecore/update_clock.h"

#include <cstdio>

std::string ClockText(int hour, int minute, int second) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour % 100, minute % 100, second % 100);
  return text;
}
