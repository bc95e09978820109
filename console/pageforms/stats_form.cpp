/*
 * Builds the statistics pages' column tables and cells from tagTotalInfo, tagTBRPTInfo and
 * tagTransDayInfo records. The header-key functions give each column's text key, including the
 * keys of the database kinds and of kind 4's second day column. AscendingDates orders a request's
 * two dates, and LastWeek gives a new page's seven-day range.
 */
#include "pageforms/stats_form.h"

#include <cstdio>

#include "concore/console_helpers.h"
#include "qvmemory/fields.h"
#include "qvtimer/dates.h"

namespace {

constexpr int L = 0, C = 1, R = 2;
std::string Num(uint64_t v) { return FormatLargeNumber(v); }
// YYYYMMDD as one integer becomes "YYYY-MM-DD": 20010203 gives "2001-02-03".
std::string Day(uint32_t d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", d / 10000, d / 100 % 100, d % 100);
  return buf;
}

}  // namespace

const std::vector<PageColumn>& TotalInfoColumns() {
  static const std::vector<PageColumn> columns = {{"ACCOUNT", L, 160},  {"DATE", C, 72},     {"LOGONS", R, 70},
                                                  {"ONLINE", R, 80},    {"DOWNLOADS", R, 100}, {"DOWNLOADED", R, 100},
                                                  {"UPLOADS", R, 100}, {"UPLOADED", R, 100}};
  return columns;
}

std::string TotalInfoHeaderKey(int kind, int column) {
  // Kinds 5 and 6 use the "dblist" keys from column index 4, so index 4 gives "dblist5".
  if ((kind == 5 || kind == 6) && column >= 4) return "dblist" + std::to_string(column + 1);
  return "list" + std::to_string(column + 1);
}

std::vector<std::string> TotalInfoCells(int kind, const tagTotalInfo& r) {
  const tagTransDayInfo& d = r.day;
  // Database kinds 5 and 6 show upload bytes as a plain number in column 6 and the upload count in
  // column 7; other kinds show count, then byte size.
  const bool db = kind == 5 || kind == 6;
  return {qvm::GetField(r.name),
          Day(d.date),
          Num(d.logons),
          DurationText(d.onlineSeconds),
          Num(d.downloadCount),
          FormatByteSize(d.downloadBytes),
          db ? Num(d.uploadBytes) : Num(d.uploadCount),
          db ? Num(d.uploadCount) : FormatByteSize(d.uploadBytes)};
}

const std::vector<PageColumn>& TableInfoColumns() {
  static const std::vector<PageColumn> columns = {
      {"TABLE NAME", L, 132}, {"TIMES", R, 60},   {"SECONDS", R, 60},      {"RECORDS", R, 72},
      {"BYTES", R, 70},       {"DELETED", R, 70}, {"ERROR", R, 70},        {"LAST ACCESS", C, 126},
      {"LAST UPDATE", C, 126}};
  return columns;
}

std::vector<std::string> TableInfoCells(const tagTBRPTInfo& r) {
  // count2 is shown as a duration under SECONDS.
  return {qvm::GetField(r.table), Num(r.count1),     DurationText(r.count2),      Num(r.total1),
          FormatByteSize(r.total2), Num(r.total3),    Num(r.total4),               ListTimeText(r.lastReport),
          ListTimeText(r.lastMoved)};
}

const std::vector<PageColumn>& TransInfoColumns() {
  static const std::vector<PageColumn> columns = {
      {"DATE", L, 72}, {"LOGONS", R, 70}, {"ONLINE", R, 70}, {"FILES", R, 90}, {"BYTES", R, 86}};
  return columns;
}

std::string TransInfoHeaderKey(int kind, int column) {
  // Kind 4's second column uses key "list22"; every other column uses "list" and its number from
  // 1.
  if (kind == 4 && column == 1) return "list22";
  return "list" + std::to_string(column + 1);
}

std::vector<std::vector<std::string>> TransInfoRows(const std::vector<tagTransDayInfo>& days) {
  std::vector<std::vector<std::string>> rows;
  for (const tagTransDayInfo& d : days) {
    // Stops at the first day dated before 20000000, so later entries are not shown even when
    // valid; a zero date ends the list.
    if (d.date < 20000000) break;
    rows.push_back({Day(d.date), std::to_string(d.logons), DurationText(d.onlineSeconds),
                    Num(d.uploadCount + d.downloadCount), FormatByteSize(d.downloadBytes + d.uploadBytes)});
  }
  return rows;
}

// Equal dates are returned in the order given.
std::pair<uint32_t, uint32_t> AscendingDates(uint32_t a, uint32_t b) { return a <= b ? std::pair{a, b} : std::pair{b, a}; }

std::pair<uint32_t, uint32_t> LastWeek(uint32_t today) {
  // QVTNextDate is asked for the day six days earlier, so the range covers seven days, both ends
  // included.
  return {static_cast<uint32_t>(QVTNextDate(today, -6)), today};
}
