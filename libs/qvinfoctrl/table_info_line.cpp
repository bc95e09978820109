/*
 * Formats and parses the day-file line of one (table, id) node. The line holds 14 '|'-separated
 * fields: name, id, two counts, two hhmmss times and four 64-bit totals, each written as two
 * 32-bit halves. Parsing rebuilds the two times as ticks on the day file's date, so a line means
 * nothing without its file's date.
 */
#include "table_info_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvmemory/fields.h"
#include "qvtimer/dates.h"

namespace qvi {
namespace {

// Longer lines are cut to this length before they are parsed.
constexpr size_t kLineMax = 254;
// Trimmed lines shorter than this are skipped.
constexpr size_t kShortestKept = 25;
constexpr int kFields = 14;  // name, id, two counts, two times, four totals in halves

// The halves are printed with %d, so a half at or above 2^31 appears negative, and Number casts it
// back to the same 32 bits. Example: 5000000000 is written as "1|705032704".
int Hi(uint64_t v) { return static_cast<int>(static_cast<uint32_t>(v >> 32)); }
int Lo(uint64_t v) { return static_cast<int>(static_cast<uint32_t>(v)); }

uint32_t Number(std::string_view field) {
  char digits[24] = {};
  std::memcpy(digits, field.data(), field.size() < sizeof digits - 1 ? field.size() : sizeof digits - 1);
  // A field without leading digits reads as 0.
  return static_cast<uint32_t>(std::strtol(digits, nullptr, 10));
}

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

}  // namespace

bool TableNameOk(std::string_view name) {
  if (name.empty() || name.find_first_of(":|") != std::string_view::npos) return false;
  // Control characters (NUL and line breaks among them) would not read back.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// Example: a report at 9:30:05 is written as "093005", and a node that never moved data has
// "000000".
std::string FormatTableLine(const tagTBRPTInfo& n) {
  char line[kLineMax + 200];
  std::string name = qvm::GetField(n.table);
  int report = QVTGetTimeFromTick(n.lastReport);
  int moved = n.lastMoved ? QVTGetTimeFromTick(n.lastMoved) : 0;
  uint64_t t1 = n.total1, t2 = n.total2, t3 = n.total3, t4 = n.total4;
  std::snprintf(line, sizeof line, "%s|%d|%d|%d|%02d%02d%02d|%02d%02d%02d|%d|%d|%d|%d|%d|%d|%d|%d\r\n", name.c_str(),
                static_cast<int>(n.id), static_cast<int>(n.count1), static_cast<int>(n.count2), report / 10000,
                report / 100 % 100, report % 100, moved / 10000, moved / 100 % 100, moved % 100, Hi(t1), Lo(t1),
                Hi(t2), Lo(t2), Hi(t3), Lo(t3), Hi(t4), Lo(t4));
  return line;
}

bool ParseTableLine(std::string_view line, unsigned long date, tagTBRPTInfo* out) {
  if (line.size() > kLineMax) line = line.substr(0, kLineMax);
  line = Trim(line);
  if (line.size() < kShortestKept) return false;
  std::string_view fields[kFields];
  int n = 0;
  size_t pos = 0;
  // The 14th field stops at the next bar, so any further fields are ignored; a line with fewer
  // than 14 fields is refused.
  while (n < kFields) {
    size_t bar = line.find('|', pos);
    if (bar == std::string_view::npos) {
      fields[n++] = line.substr(pos);
      break;
    }
    fields[n++] = line.substr(pos, bar - pos);
    pos = bar + 1;
  }
  if (n < kFields || !TableNameOk(fields[0]) || fields[0].size() > 63) return false;
  *out = tagTBRPTInfo{};
  qvm::SetField(out->table, fields[0]);
  out->id = Number(fields[1]);
  // A line with id 0 is skipped, just as ReportInfo refuses id 0.
  if (out->id == 0) return false;
  out->count1 = Number(fields[2]);
  out->count2 = Number(fields[3]);
  uint32_t reportTime = Number(fields[4]);
  uint32_t movedTime = Number(fields[5]);
  auto quad = [&](int i) { return static_cast<uint64_t>(Number(fields[i])) << 32 | Number(fields[i + 1]); };
  out->total1 = quad(6);
  out->total2 = quad(8);
  out->total3 = quad(10);
  out->total4 = quad(12);
  // A time of 0 in the moved field keeps lastMoved at 0 rather than a tick of midnight.
  out->lastReport = QVTGetTMTick(static_cast<int>(date), static_cast<int>(reportTime));
  out->lastMoved = movedTime ? QVTGetTMTick(static_cast<int>(date), static_cast<int>(movedTime)) : 0;
  // Files of older versions may lack the data-moving time of a report that moved data.
  if (out->lastMoved == 0 && (out->total1 || out->total2 || out->total3)) out->lastMoved = out->lastReport;
  return true;
}

}  // namespace qvi
