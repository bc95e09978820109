// Helpers that the consoles' frames, trees, pages and dialogs share: paths,
// number, size, date and time texts, the date pickers' plain values, list cell
// texts and the list context menu's disabling rule. Texts are GBK or ASCII as
// the records hold them. Thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qvrecords/file_rules.h"

struct tagUserList;

// '\' becomes '/', runs of separators collapse to one; then a trailing '/' is
// added (trailing) or removed.
std::string NormalizePath(std::string text, bool trailing);
// The install folder with a trailing '/', made the current folder.
std::string GetExeDir();
// Blanks, tabs, CR and LF removed at both ends in place; the new length.
int TrimString(char* text);

// ',' every three digits left of the decimal point, after a leading '-'.
std::string InsertThousandsSep(const std::string& number);
// "10,239 B", "10 K", "100 M".
std::string FormatByteSize(uint64_t bytes);
// The decimal text of a 64-bit count with thousands separators.
std::string FormatLargeNumber(uint64_t value);
// "%d|%d", high word first, and back (missing fields read as 0).
std::string Format64Ini(uint64_t value);
uint64_t Parse64Ini(const std::string& text);

// The text of a date rule (flags and three words of a file mask or auto-delete rule).
std::string DateRuleText(uint32_t flags, uint32_t date1, uint32_t date2, uint32_t days);

// The local time packed (second 0-5, minute 6-11, hour 12-16, day 17-21, month 22-25, year-2000 26-31).
uint32_t CurrentPackedTime();
// A time value (seconds since 1970) as the remote file page's two words.
void PackedFileTime(int64_t seconds, uint32_t* low, uint32_t* high);

// The date pickers' plain values.
struct PickerTime {
  int hour, minute, second;
};
struct PickerDate {
  int year, month, day;
};
// HHMMSS (or seconds since midnight when asSeconds) to hour, minute, second:
// the hour cut to 23, minute and second to 59.
PickerTime TimeToPicker(uint32_t value, bool asSeconds);
uint32_t PickerToTime(const PickerTime& t, bool asSeconds);
// YYYYMMDD to a valid date: year cut to 1900..9999, month to 1..12, day to 1..
// the month's last day.
PickerDate DateToPicker(uint32_t yyyymmdd);
uint32_t PickerToDate(const PickerDate& d);

// Cell texts.
std::string ListTimeText(uint32_t packed);  // "YYYY-MM-DD hh:mm:ss" or "-------- --:--:--"
std::string ListDateText(uint32_t yyyymmdd);  // "YYYY-MM-DD" or "--------"
std::string ListHexText(uint16_t value);
std::string ListNumberText(int64_t value, bool separators);

// The file-client account list's eight columns from a tagUserList row; the
// direction texts (index 0 to 3, the last for 3 or more) come from the page.
std::vector<std::string> FileClientAccountRow(const tagUserList& row, const std::string (&directions)[4],
                                              const std::string& accountText);

// The menu ids of the list context menu to grey out, among those it has.
std::vector<int> ListMenuDisabledIds(const std::vector<int>& menuIds, bool listEmpty, bool editable,
                                     bool hasSelection);

// Writes titles and rows as CSV (every field quoted, quotes doubled) or as tab
// text (tabs and line breaks inside a cell become blanks), CR LF line ends,
// UTF-8. The form is CSV when the name ends in ".csv" without regard to case.
// The file is written whole under a temporary name and renamed: false keeps an
// existing file.
bool IsCsvFileName(const std::string& path);
std::string ExportListText(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                           bool csv);
bool ExportListToFile(const std::string& path, const std::vector<std::string>& titles,
                      const std::vector<std::vector<std::string>>& rows);
