/*
 * Reads the leading decimal number of a version text after spaces and tabs, giving 0 when none.
 */
#include "version_text.h"

namespace qvdb {

int MajorVersion(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Checking after each digit returns 0 past 0x7FFF, so long arithmetic never overflows.
    if (value > 0x7FFF) return 0;
  }
  return static_cast<int>(value);
}

}  // namespace qvdb
