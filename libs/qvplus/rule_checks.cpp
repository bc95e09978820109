/*
 * Applies the rule lists of accounts: IP access rules, password kinds, file masks and automatic
 * deletion rules. Day, time and date conditions read the clock globals WEEK, HHMMSS and YYYYMMDD
 * at each call. In every list the first rule that applies decides, and a list ends at its first
 * empty rule or at its count.
 */
#include "qvplus/rule_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvmemory/command_string.h"
#include "qvplus/digest.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"
#include "qvtimer/dates.h"

namespace {

enum Order { kBelow, kEqual, kAbove };

// weekday 0 means every day; start and end bound the HHMMSS number inclusively, so a window with
// start above end never holds. Example: 80000 to 180000 holds at 123000.
bool InWindow(uint8_t weekday, uint32_t start, uint32_t end) {
  int32_t week = WEEK.load(std::memory_order_relaxed);
  uint32_t now = static_cast<uint32_t>(HHMMSS.load(std::memory_order_relaxed));
  return (weekday == 0 || weekday == week) && start <= now && now <= end;
}

// A part is wildcarded when a '*' or '?' comes before its end.
bool HasWildcard(const char (&parts)[4][4]) {
  for (const auto& part : parts)
    if (::strnlen(part, 4) != ::strcspn(part, "*?")) return true;
  return false;
}

// Compares the address with a rule address; a pattern gives equal on a match
// and noMatch otherwise.
Order Compare(const unsigned char address[4], const char (&parts)[4][4], Order noMatch) {
  // A pattern is matched as dotted text with QVMLike, each rule part cut to three characters, such
  // as 192.168.*.* against 192.168.4.7.
  if (HasWildcard(parts)) {
    char text[16], pattern[20];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    std::snprintf(pattern, sizeof(pattern), "%.3s.%.3s.%.3s.%.3s", parts[0], parts[1], parts[2], parts[3]);
    return QVMLike(text, pattern) ? kEqual : noMatch;
  }
  for (int i = 0; i < 4; ++i) {
    char part[4];
    std::memcpy(part, parts[i], 3);
    part[3] = '\0';
    int value = std::atoi(part);
    if (address[i] < value) return kBelow;
    if (address[i] > value) return kAbove;
  }
  return kEqual;
}

// A null name counts as empty, and a pattern of exactly "*" matches any name.
bool NameMatches(const char* name, const char* pattern, size_t patternSize) {
  char p[40];
  size_t n = ::strnlen(pattern, patternSize);
  std::memcpy(p, pattern, n);
  p[n] = '\0';
  return std::strcmp(p, "*") == 0 || QVMLike(name ? name : "", p);
}

// Both ends are included.
bool DateIn(unsigned long date, int from, int to) { return long(date) >= from && long(date) <= to; }

// The size and date conditions shared by file masks and deletion rules.
bool ConditionsHold(uint32_t flags, unsigned long date, unsigned long size, uint32_t size1, uint32_t size2,
                    uint32_t date1, uint32_t date2, uint32_t days) {
  if (flags & QV_MASK_SIZE_MIN) {
    if (size < size1) return false;
  } else if (flags & QV_MASK_SIZE_MAX) {
    if (size > size1) return false;
  } else if (flags & QV_MASK_SIZE_RANGE) {
    if (size < size1 || size > size2) return false;
  }
  unsigned today = static_cast<unsigned>(YYYYMMDD.load(std::memory_order_relaxed));
  int span = static_cast<int>(days);
  if (flags & QV_MASK_DATE_PAST) return DateIn(date, QVTNextDate(today, -span), static_cast<int>(today));
  if (flags & QV_MASK_DATE_FUTURE) return DateIn(date, static_cast<int>(today), QVTNextDate(today, span));
  if (flags & QV_MASK_DATE_BEFORE) return DateIn(date, QVTNextDate(date1, -span), static_cast<int>(date1));
  if (flags & QV_MASK_DATE_AFTER) return DateIn(date, static_cast<int>(date1), QVTNextDate(date1, span));
  if (flags & QV_MASK_DATE_RANGE) return DateIn(date, static_cast<int>(date1), static_cast<int>(date2));
  return true;
}

// Such a mask ends a list.
bool IsEmptyMask(const tagFileMask& m) { return m.flags == 0 && m.pattern[0] == '\0' && m.size1 <= 19000100; }

}  // namespace

int QVPIPCheckAccess(const unsigned char address[4], const tagIPAccess* rule) {
  if (!address || !rule) return 0;
  if (!InWindow(rule->weekday, rule->start, rule->end)) return 0;
  bool applies;
  Order low = Compare(address, rule->low, kBelow);
  if (rule->high[0][0] == '\0') {
    applies = low == kEqual;
  } else {
    applies = low != kBelow && Compare(address, rule->high, kAbove) != kAbove;
  }
  if (!applies) return 0;
  return rule->allow ? 1 : 2;
}

// Refused only when the first applying rule refuses.
bool QVPAddressRefused(const unsigned char address[4], const tagIPAccess* rules, unsigned long count) {
  if (!address || !rules) return false;
  for (unsigned long i = 0; i < count && !isnull_ipaccess(&rules[i]); ++i)
    if (int verdict = QVPIPCheckAccess(address, &rules[i])) return verdict == 2;
  return false;
}

// Null passwords count as empty. The MD5 kind compares the hex digest exactly, so a stored digest
// must be in the case QVPMakeMd5 writes; the ANY kind accepts everything, EMAIL needs an '@', and
// an unknown kind refuses.
unsigned long QVPChkpasswd(unsigned long kind, const char* given, const char* stored) {
  if (!given) given = "";
  if (!stored) stored = "";
  bool ok = false;
  switch (kind) {
    case QVP_PASSWD_PLAIN:
      ok = std::strcmp(given, stored) == 0;
      break;
    case QVP_PASSWD_MD5: {
      char digest[33];
      QVPMakeMd5(digest, sizeof(digest), given, std::strlen(given));
      ok = std::strcmp(digest, stored) == 0;
      break;
    }
    case QVP_PASSWD_ANY:
      ok = true;
      break;
    case QVP_PASSWD_EMAIL:
      ok = std::strchr(given, '@') != nullptr;
      break;
    default:
      break;
  }
  return ok ? QV_SUCCESS : QV_ERR_PASSWORD;
}

// Only the first mask is inspected.
bool QVPHasFileMasks(const tagFileMask* masks, unsigned long count) {
  return masks && count > 0 && !IsEmptyMask(masks[0]);
}

// type 1 skips masks marked not for reading and type 2 those marked not for writing. The first
// mask whose conditions hold and whose pattern matches decides: 0 when it excludes, 1 otherwise.
// When none decides, the answer is 1 only for an empty list; a list whose masks all passed over
// the name refuses it.
int QVPCheckFileMask(int checkAttributes, int type, const char* name, unsigned long date, unsigned long size,
                     const tagFileMask* masks, unsigned long count) {
  unsigned long listed = 0;
  for (; masks && listed < count && !IsEmptyMask(masks[listed]); ++listed) {
    const tagFileMask& m = masks[listed];
    if (type == 2 && (m.flags & QV_MASK_NOT_WRITE)) continue;
    if (type == 1 && (m.flags & QV_MASK_NOT_READ)) continue;
    // A condition that does not hold skips the mask, excluding or not: an
    // exclusion of large *.tmp files must not refuse a small a.txt.
    if (checkAttributes && !ConditionsHold(m.flags, date, size, m.size1, m.size2, m.date1, m.date2, m.days)) continue;
    if (NameMatches(name, m.pattern, sizeof(m.pattern))) return (m.flags & QV_MASK_EXCLUDE) ? 0 : 1;
  }
  return listed == 0 ? 1 : 0;
}

// flagA chooses local or remote rules and flagB rules before or after the transfer; a rule must
// also be within its day and time window. Nothing deciding means 0, no deletion.
int QVPCheckDelete(int checkAttributes, int flagA, int flagB, const char* name, unsigned long date,
                   unsigned long size, const tagAutoDelInfo* rules, unsigned long count) {
  for (unsigned long i = 0; rules && i < count; ++i) {
    const tagAutoDelInfo& r = rules[i];
    if (r.flags == 0 || r.pattern[0] == '\0') break;
    if (!(r.flags & (flagA ? QV_DEL_LOCAL : QV_DEL_REMOTE))) continue;
    if (!(r.flags & (flagB ? QV_DEL_BEFORE : QV_DEL_AFTER))) continue;
    if (!InWindow(r.weekday, r.start, r.end)) continue;
    if (checkAttributes && !ConditionsHold(r.flags, date, size, r.size1, r.size2, r.date1, r.date2, r.days)) continue;
    if (NameMatches(name, r.pattern, sizeof(r.pattern))) return (r.flags & QV_MASK_EXCLUDE) ? 0 : 1;
  }
  return 0;
}
