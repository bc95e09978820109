/*
 * Turns lines of an FTP directory listing into FtpListEntry records, reading LIST output in Unix
 * ls style or DOS style, and MLSD fact lines. Each line yields an FtpLineKind: kEntry for a file
 * or folder, kSkip for links and special files, kIgnore for totals, blank lines and the "." and
 * ".." entries, and kBad for anything unreadable. Tokens, Number, MonthOf and ClockOf are small
 * checked scanners that the DOS and Unix parsers use to locate columns, and Finish validates the
 * date and stores every entry. Unix lines without a year take it from the caller's FtpListClock,
 * while MLSD times are read as UTC and turned into local fields.
 */
#include "ftp_list_parse.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

#include "ftp_time.h"

namespace {

// Offsets into the scanned line, so names can later be cut from the line itself with their inner
// spaces intact.
struct Token {
  size_t begin, end;
};

// Splits on runs of spaces into at most most tokens; text past the last token is not scanned,
// which is why callers take names from the raw line.
std::vector<Token> Tokens(std::string_view line, size_t most) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size() && out.size() < most) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    size_t b = i;
    while (i < line.size() && line[i] != ' ') ++i;
    out.push_back({b, i});
  }
  return out;
}

// Accepts only 1 to maxDigits decimal digits, so signs, spaces and empty input fail and *v is left
// untouched.
bool Number(std::string_view s, uint64_t* v, size_t maxDigits = 20) {
  if (s.empty() || s.size() > maxDigits) return false;
  uint64_t x = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    uint64_t next = x * 10 + static_cast<uint64_t>(c - '0');
    // A wrapped product is always below 10 * x, so dividing back differs from x exactly when the
    // value overflowed 64 bits.
    if (next / 10 != x) return false;
    x = next;
  }
  *v = x;
  return true;
}

// Returns 1 to 12 for a case-insensitive three-letter month name, 0 for anything else.
int MonthOf(std::string_view s) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (s.size() != 3) return 0;
  for (int i = 0; i < 12; ++i)
    if (strncasecmp(s.data(), kMonths[i], 3) == 0) return i + 1;
  return 0;
}

// "HH:MM" (hours 0..23); with ampm, "HH:MMAM"/"HH:MMPM" (hours 1..12).
bool ClockOf(std::string_view s, bool ampm, int* hour, int* minute) {
  bool pm = false;
  if (ampm) {
    if (s.size() < 3) return false;
    std::string_view suffix = s.substr(s.size() - 2);
    if (strncasecmp(suffix.data(), "AM", 2) == 0) pm = false;
    else if (strncasecmp(suffix.data(), "PM", 2) == 0) pm = true;
    else return false;
    s.remove_suffix(2);
  }
  size_t colon = s.find(':');
  uint64_t h, m;
  if (colon == std::string_view::npos || !Number(s.substr(0, colon), &h, 2) || colon + 3 != s.size() ||
      !Number(s.substr(colon + 1), &m, 2) || m > 59)
    return false;
  if (ampm) {
    if (h < 1 || h > 12) return false;
    // Maps the 12-hour clock onto 0 to 23: 12:30AM gives 0, 12:05PM gives 12 and 1:00PM gives 13.
    h = h % 12 + (pm ? 12 : 0);
  } else if (h > 23) {
    return false;
  }
  *hour = static_cast<int>(h);
  *minute = static_cast<int>(m);
  return true;
}

// Writes nothing and returns kBad on an invalid date or empty name, so a failed line leaves
// out->name unchanged.
FtpLineKind Finish(const FtpCivilTime& t, std::string_view name, FtpListEntry* out) {
  if (!FtpValidCivil(t) || name.empty()) return FtpLineKind::kBad;
  if (name == "." || name == "..") return FtpLineKind::kIgnore;
  // Packs the date as the decimal digits YYYYMMDD and the time as HHMMSS, so plain integer
  // comparison orders them.
  out->date = static_cast<uint32_t>(t.year * 10000 + t.month * 100 + t.day);
  out->time = static_cast<uint32_t>(t.hour * 10000 + t.minute * 100 + t.second);
  out->name.assign(name);
  return FtpLineKind::kEntry;
}

FtpLineKind ParseDos(std::string_view line, FtpListEntry* out) {
  std::vector<Token> t = Tokens(line, 3);
  if (t.size() < 3) return FtpLineKind::kBad;
  std::string_view date = line.substr(t[0].begin, t[0].end - t[0].begin);
  std::string_view clock = line.substr(t[1].begin, t[1].end - t[1].begin);
  std::string_view kind = line.substr(t[2].begin, t[2].end - t[2].begin);
  uint64_t mm, dd, yy;
  // Takes MM-DD-YY or MM-DD-YYYY; a 9-character date passes the digit checks but fails the length
  // test.
  if (date.size() < 8 || date[2] != '-' || date[5] != '-' || !Number(date.substr(0, 2), &mm, 2) ||
      !Number(date.substr(3, 2), &dd, 2) || !Number(date.substr(6), &yy, 4) ||
      (date.size() != 8 && date.size() != 10))
    return FtpLineKind::kBad;
  FtpCivilTime c;
  // Two-digit years below 70 count as 20xx and the rest as 19xx: 05 gives 2005, 98 gives 1998.
  c.year = static_cast<int>(date.size() == 8 ? (yy < 70 ? 2000 + yy : 1900 + yy) : yy);
  c.month = static_cast<int>(mm);
  c.day = static_cast<int>(dd);
  if (!ClockOf(clock, true, &c.hour, &c.minute)) return FtpLineKind::kBad;
  if (kind == "<DIR>") {
    out->folder = true;
    out->size = 0;
  } else if (Number(kind, &out->size)) {
    out->folder = false;
  } else {
    return FtpLineKind::kBad;
  }
  // The name is everything after the size or <DIR> column, so names containing spaces survive.
  size_t nameAt = t[2].end;
  while (nameAt < line.size() && line[nameAt] == ' ') ++nameAt;
  return Finish(c, line.substr(nameAt), out);
}

FtpLineKind ParseUnix(std::string_view line, const FtpListClock& now, FtpListEntry* out) {
  char type = line[0];
  std::vector<Token> t = Tokens(line, 9);
  // Find "<size> <Mon> <day> <HH:MM|year>" after the permissions.
  for (size_t m = 2; m + 2 < t.size(); ++m) {
    // The month token may sit at different columns, as listings without an owner or group have
    // fewer columns before it; the first match with a number before and a day after is used.
    auto tok = [&](size_t k) { return line.substr(t[k].begin, t[k].end - t[k].begin); };
    int month = MonthOf(tok(m));
    uint64_t size, day;
    // The size column must be numeric and the day at most two digits, otherwise the next token is
    // tried as the month.
    if (!month || !Number(tok(m - 1), &size) || !Number(tok(m + 1), &day, 2)) continue;
    FtpCivilTime c;
    c.month = month;
    c.day = static_cast<int>(day);
    uint64_t year;
    if (ClockOf(tok(m + 2), false, &c.hour, &c.minute)) {
      // The year is left out for recent dates: this year, unless that lies
      // ahead of today (with a day's slack for zones), then last year.
      c.year = now.year;
      // Dates compare as MMDD numbers: with today as month 1 day 10 the bound is 111, so Dec 31
      // (1231) falls in last year and Jan 11 (111) stays in this year.
      if (c.month * 100 + c.day > now.month * 100 + now.day + 1) c.year = now.year - 1;
    } else if (Number(tok(m + 2), &year, 4)) {
      c.year = static_cast<int>(year);
    } else {
      return FtpLineKind::kBad;
    }
    // Exactly one separator is skipped, so further leading spaces stay part of the name; a line
    // ending at the time column gives kBad here, and one ending in a single space gives an empty
    // name and kBad in Finish.
    size_t nameAt = t[m + 2].end + 1;
    if (nameAt > line.size()) return FtpLineKind::kBad;
    std::string_view name = line.substr(nameAt);
    // A link is not transferred as what it points at: only its own name counts.
    if (type == 'l') name = name.substr(0, name.find(" -> "));
    out->folder = type == 'd';
    out->size = out->folder ? 0 : size;
    FtpLineKind k = Finish(c, name, out);
    // Links, devices, pipes and sockets are reported as kSkip only when the line itself parsed,
    // with their name and date kept but folder and size cleared.
    if (k == FtpLineKind::kEntry && type != 'd' && type != '-') {
      out->folder = false;
      out->size = 0;
      return FtpLineKind::kSkip;
    }
    return k;
  }
  return FtpLineKind::kBad;
}

}  // namespace

FtpLineKind FtpParseListLine(std::string_view line, const FtpListClock& now, FtpListEntry* out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A blank or all-space line, also one left empty after the CR is dropped, is ignored rather than
  // bad.
  if (line.find_first_not_of(' ') == std::string_view::npos) return FtpLineKind::kIgnore;
  if (line.size() > 6 && strncasecmp(line.data(), "total ", 6) == 0) {
    uint64_t n;
    std::string_view rest = line.substr(6);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return Number(rest, &n) ? FtpLineKind::kIgnore : FtpLineKind::kBad;
  }
  // DOS listings start with the date digits; Unix lines need a known type letter and room for the
  // ten-character permission column.
  if (std::isdigit(static_cast<unsigned char>(line[0]))) return ParseDos(line, out);
  if (line.size() < 10 || !std::strchr("-dlcbps", line[0])) return FtpLineKind::kBad;
  return ParseUnix(line, now, out);
}

FtpLineKind FtpParseMlsdLine(std::string_view line, FtpListEntry* out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return FtpLineKind::kBad;
  std::string_view facts = line.substr(0, space);
  std::string_view name = line.substr(space + 1);
  std::string_view type, size, modify;
  // Facts split on ';' and each on its first '='; unknown keys and facts without '=' are passed
  // over, and a repeated key keeps its last value.
  while (!facts.empty()) {
    size_t semi = facts.find(';');
    std::string_view fact = facts.substr(0, semi);
    facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
    size_t eq = fact.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = fact.substr(0, eq), value = fact.substr(eq + 1);
    if (key.size() == 4 && strncasecmp(key.data(), "type", 4) == 0) type = value;
    else if (key.size() == 4 && strncasecmp(key.data(), "size", 4) == 0) size = value;
    else if (key.size() == 6 && strncasecmp(key.data(), "modify", 6) == 0) modify = value;
  }
  auto is = [&](const char* word) {
    return type.size() == std::strlen(word) && strncasecmp(type.data(), word, type.size()) == 0;
  };
  // A missing type fact leaves type empty, which matches no word here and ends as kBad.
  if (is("cdir") || is("pdir")) return FtpLineKind::kIgnore;
  if (is("dir")) {
    out->folder = true;
    out->size = 0;
  } else if (is("file")) {
    out->folder = false;
    if (!Number(size, &out->size)) return FtpLineKind::kBad;
  } else if (type.size() > 3 && strncasecmp(type.data(), "OS.", 3) == 0) {
    // Links and devices are not transferred; their time does not matter.
    if (name.empty() || name == "." || name == "..") return FtpLineKind::kIgnore;
    out->folder = false;
    out->size = 0;
    out->name.assign(name);
    return FtpLineKind::kSkip;
  } else {
    return FtpLineKind::kBad;
  }
  uint64_t y, mo, d, h, mi, s;
  // Only the first 14 characters YYYYMMDDHHMMSS are read, so any fractional seconds after them are
  // ignored.
  if (modify.size() < 14 || !Number(modify.substr(0, 4), &y, 4) || !Number(modify.substr(4, 2), &mo, 2) ||
      !Number(modify.substr(6, 2), &d, 2) || !Number(modify.substr(8, 2), &h, 2) ||
      !Number(modify.substr(10, 2), &mi, 2) || !Number(modify.substr(12, 2), &s, 2))
    return FtpLineKind::kBad;
  FtpCivilTime utc{static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d),
                   static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s)};
  if (!FtpValidCivil(utc)) return FtpLineKind::kBad;
  FtpCivilTime local;
  if (!FtpLocalFields(FtpUtcSeconds(utc), &local)) return FtpLineKind::kBad;
  return Finish(local, name, out);
}
