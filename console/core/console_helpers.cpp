/*
 * Shared console helpers: path normalization, number and byte-size text, the two-part ini form of
 * 64-bit values, date and time conversion for pickers and list cells, and export of list rows as
 * CSV or tab-separated text. Most functions stand alone. Format64Ini and Parse64Ini are a matched
 * pair. ExportListText reserves its buffer from LineSize before AppendLine fills it, so the two
 * must agree on which characters a cell adds.
 */
#include "concore/console_helpers.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "concore/text_boundary.h"
#include "platform/files.h"
#include "platform/install_path.h"
#include "qvmemory/fields.h"
#include "qvmemory/gbk_text.h"
#include "qvplus/text.h"
#include "qvplus/trans_stats.h"
#include "qvtimer/dates.h"

// Turns both kinds of separator into '/' and collapses runs of them, so "a\\\\b//c" gives "a/b/c".
// trailing then adds or removes one final '/': an empty text with trailing gives "/".
std::string NormalizePath(std::string text, bool trailing) {
  std::string out;
  bool lastSeparator = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // A GBK character's trail byte may be 0x5C: it is never a separator.
    if (lead >= 0x81 && lead <= 0xFE && i + 1 < text.size()) {
      out.append(text, i++, 2);
      lastSeparator = false;
      continue;
    }
    const bool separator = lead == '\\' || lead == '/';
    if (separator && lastSeparator) continue;
    out += separator ? '/' : text[i];
    lastSeparator = separator;
  }
  if (trailing && (out.empty() || out.back() != '/')) out += '/';
  if (!trailing && !out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string GetExeDir() {
  std::string dir = NormalizePath(qvplat::InstallFolder(), true);
  // Also makes that folder the current working folder, so relative paths used later resolve
  // against it.
  qvplat::ChangeFolder(dir.c_str());
  return dir;
}

int TrimString(char* text) { return QVPTrimString(text); }

// Groups only the integer digits and keeps the sign and any fraction as they are: "-1234567.89"
// gives "-1,234,567.89".
std::string InsertThousandsSep(const std::string& number) {
  size_t start = number.empty() || (number[0] != '-' && number[0] != '+') ? 0 : 1;
  size_t end = number.find('.', start);
  if (end == std::string::npos) end = number.size();
  std::string out = number.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    out += number[i];
    const size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  out += number.substr(end);
  return out;
}

// Below 10240 the size is shown in bytes ("9,999 B"). Below 100 MiB it is shown in whole KiB, cut
// down, so 10240 gives "10 K". From 104857600 on it is shown in whole MiB, "100 M".
std::string FormatByteSize(uint64_t bytes) {
  if (bytes < 10240) return InsertThousandsSep(std::to_string(bytes)) + " B";
  if (bytes < 104857600) return InsertThousandsSep(std::to_string(bytes / 1024)) + " K";
  return InsertThousandsSep(std::to_string(bytes / 1048576)) + " M";
}

std::string FormatLargeNumber(uint64_t value) { return InsertThousandsSep(std::to_string(value)); }

std::string Format64Ini(uint64_t value) {
  char buf[32];
  // Each half is printed as a signed 32-bit number, so 0xFFFFFFFF00000001 is written as "-1|1".
  // Parse64Ini and Load turn it back through uint32.
  std::snprintf(buf, sizeof buf, "%d|%d", static_cast<int32_t>(value >> 32), static_cast<int32_t>(value));
  return buf;
}

// The copy gives QVPGetApart a buffer it may work in; a missing or non-numeric half reads as 0.
uint64_t Parse64Ini(const std::string& text) {
  std::string copy = text;
  int pos = 0;
  const char* high = QVPGetApart(copy.data(), &pos, '|');
  const uint32_t h = static_cast<uint32_t>(std::strtol(high, nullptr, 10));
  const char* low = QVPGetApart(copy.data(), &pos, '|');
  const uint32_t l = static_cast<uint32_t>(std::strtol(low, nullptr, 10));
  return (static_cast<uint64_t>(h) << 32) | l;
}

std::string DateRuleText(uint32_t flags, uint32_t date1, uint32_t date2, uint32_t days) {
  char buf[64];
  // The first flag set wins, checked in this order. The four relative rules use the placeholder
  // YYYYMMDD or date1 together with days.
  if (flags & 0x200) {
    std::snprintf(buf, sizeof buf, "YYYYMMDD - %u", days);
  } else if (flags & 0x400) {
    std::snprintf(buf, sizeof buf, "YYYYMMDD + %u", days);
  } else if (flags & 0x800) {
    std::snprintf(buf, sizeof buf, "%u - %u", date1, days);
  } else if (flags & 0x1000) {
    std::snprintf(buf, sizeof buf, "%u + %u", date1, days);
  } else if (flags & 0x100) {
    // 19000101 and 99991231 stand for an open lower and upper end; when both ends are open the
    // rule is shown as "*".
    const bool openLow = date1 == 19000101, openHigh = date2 == 99991231;
    if (openLow && openHigh) return "*";
    if (openHigh) std::snprintf(buf, sizeof buf, ">= %u", date1);
    else if (openLow) std::snprintf(buf, sizeof buf, "<= %u", date2);
    else std::snprintf(buf, sizeof buf, "%u-%u", date1, date2);
  } else {
    return "*";
  }
  return buf;
}

uint32_t CurrentPackedTime() {
  std::tm tm{};
  // Local time is packed from yyyymmdd and hhmmss; 0 is returned when the time cannot be read, and
  // ListTimeText shows 0 as dashes.
  if (!QVTGetTM(std::time(nullptr), &tm)) return 0;
  return QVTGetTMTick((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday,
                      tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec);
}

void PackedFileTime(int64_t seconds, uint32_t* low, uint32_t* high) {
  uint32_t packed[2] = {};
  QVTGetTMFromTime(packed, static_cast<time_t>(seconds));
  *low = packed[0];
  *high = packed[1];
}

namespace {
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
int MonthDays(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: years divisible by 4 are leap years, except centuries not divisible by 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}
}  // namespace

// Reads value either as seconds of the day or as packed hhmmss: 3725 seconds and 10205 both give
// 01:02:05. Parts out of range are clamped, so 90000 seconds gives hour 23.
PickerTime TimeToPicker(uint32_t value, bool asSeconds) {
  int h, m, s;
  if (asSeconds) {
    h = static_cast<int>(value / 3600);
    m = static_cast<int>(value / 60 % 60);
    s = static_cast<int>(value % 60);
  } else {
    h = static_cast<int>(value / 10000);
    m = static_cast<int>(value / 100 % 100);
    s = static_cast<int>(value % 100);
  }
  return {Clamp(h, 0, 23), Clamp(m, 0, 59), Clamp(s, 0, 59)};
}

uint32_t PickerToTime(const PickerTime& t, bool asSeconds) {
  return asSeconds ? static_cast<uint32_t>(t.hour * 3600 + t.minute * 60 + t.second)
                   : static_cast<uint32_t>(t.hour * 10000 + t.minute * 100 + t.second);
}

PickerDate DateToPicker(uint32_t yyyymmdd) {
  PickerDate d{};
  // Each part is clamped in turn, so 0 gives year 1900, month 1 and day 1.
  d.year = Clamp(static_cast<int>(yyyymmdd / 10000), 1900, 9999);
  d.month = Clamp(static_cast<int>(yyyymmdd / 100 % 100), 1, 12);
  // A day past the month's end would make no valid date: cut it to the last day.
  d.day = Clamp(static_cast<int>(yyyymmdd % 100), 1, MonthDays(d.year, d.month));
  return d;
}

uint32_t PickerToDate(const PickerDate& d) { return static_cast<uint32_t>(d.year * 10000 + d.month * 100 + d.day); }

// 0 stands for no time and is shown as dashes of the same width as a real value.
std::string ListTimeText(uint32_t packed) {
  if (packed == 0) return "-------- --:--:--";
  const int date = QVTGetDateFromTick(packed), time = QVTGetTimeFromTick(packed);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", date / 10000, date / 100 % 100, date % 100,
                time / 10000, time / 100 % 100, time % 100);
  return buf;
}

std::string ListDateText(uint32_t yyyymmdd) {
  if (yyyymmdd == 0) return "--------";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u-%02u-%02u", yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
  return buf;
}

std::string ListHexText(uint16_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%X", value);
  return buf;
}

std::string ListNumberText(int64_t value, bool separators) {
  const std::string text = std::to_string(value);
  return separators ? InsertThousandsSep(text) : text;
}

std::vector<std::string> FileClientAccountRow(const tagUserList& row, const std::string (&directions)[4],
                                              const std::string& accountText) {
  // The low 16 bits of type pick the protocol text, 0 QOR, 1 FILE, any other FTP. The high 16 bits
  // index directions, and values from 3 up all take the last entry.
  const uint32_t low = row.type & 0xFFFF, high = row.type >> 16;
  std::vector<std::string> cells;
  cells.push_back(qvm::GetField(row.account));
  cells.push_back(low == 0 ? "QOR" : low == 1 ? "FILE" : "FTP");
  cells.push_back(directions[high < 3 ? high : 3]);
  cells.push_back(accountText);
  cells.push_back(qvm::GetField(row.user));
  cells.push_back(ListTimeText(row.modified));
  cells.push_back(ListTimeText(row.lastLogon));
  cells.push_back(qvm::GetField(row.memo));
  return cells;
}

// Returns, in menuIds order, those ids that the current state disables. The break adds each menu
// id at most once, even where wanted lists it twice, as 33008 is when nothing is editable and
// nothing is selected.
std::vector<int> ListMenuDisabledIds(const std::vector<int>& menuIds, bool listEmpty, bool editable,
                                     bool hasSelection) {
  std::vector<int> wanted;
  if (listEmpty) wanted.insert(wanted.end(), {1065, 33040});
  if (!editable) wanted.push_back(33008);
  if (!hasSelection) wanted.insert(wanted.end(), {1041, 1040, 1061, 1060, 33008, 33040});
  std::vector<int> out;
  for (int id : menuIds)
    for (int w : wanted)
      if (id == w) {
        out.push_back(id);
        break;
      }
  return out;
}

// A case-insensitive ".csv" ending picks CSV; every other name gets tab-separated text.
bool IsCsvFileName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".csv";
}

namespace {
// Cells are appended in runs between the characters that change, into a text
// sized once: an export of 100,000 rows otherwise spends its time growing it.
void AppendCell(std::string* out, const std::string& cell, bool csv) {
  // CSV cells are quoted, with inner quotes doubled. Tab-separated cells have tab, CR and LF
  // replaced by a space so that each row stays on one line.
  const char* specials = csv ? "\"" : "\t\r\n";
  if (csv) *out += '"';
  size_t from = 0;
  for (size_t at = cell.find_first_of(specials); at != std::string::npos;
       at = cell.find_first_of(specials, at + 1)) {
    out->append(cell, from, at - from);
    out->append(csv ? "\"\"" : " ");
    from = at + 1;
  }
  out->append(cell, from, std::string::npos);
  if (csv) *out += '"';
}
void AppendLine(std::string* out, const std::vector<std::string>& cells, bool csv) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) *out += csv ? ',' : '\t';
    AppendCell(out, cells[i], csv);
  }
  *out += "\r\n";
}
size_t LineSize(const std::vector<std::string>& cells, bool csv) {
  // Counts CRLF plus one separator for each cell, one more than AppendLine writes, and for CSV the
  // two quotes plus one extra per '"'. The count is therefore never below the written size.
  size_t n = 2 + cells.size();
  for (const std::string& c : cells) {
    n += c.size();
    if (csv) n += 2 + static_cast<size_t>(std::count(c.begin(), c.end(), '"'));
  }
  return n;
}
}  // namespace

namespace {
// A title is cut as its GBK form would be (63 bytes on a whole character), so
// that a Chinese title keeps as many characters as in the system's own lists.
std::string CutTitle(const std::string& utf8) {
  constexpr size_t kMax = 63;
  std::string gbk;
  // Measures in GBK: a title that fits in 63 GBK bytes is kept as its UTF-8 text. A longer one is
  // cut in GBK and converted back.
  if (Utf8ToGbk(utf8, &gbk)) return gbk.size() <= kMax ? utf8 : GbkToUtf8(gbk.substr(0, qvm::CutGbk(gbk, kMax)));
  // When the text has no GBK form, it is cut at 63 UTF-8 bytes and moved back off continuation
  // bytes, so no character is split.
  size_t n = std::min(kMax, utf8.size());
  while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  return utf8.substr(0, n);
}
}  // namespace

std::string ExportListText(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                           bool csv) {
  std::string out;
  std::vector<std::string> cut;
  for (const std::string& t : titles) cut.push_back(CutTitle(t));
  size_t size = LineSize(cut, csv);
  for (const auto& row : rows) size += LineSize(row, csv);
  // One reservation covers the whole export, so the appends below do not reallocate.
  out.reserve(size);
  AppendLine(&out, cut, csv);
  for (const auto& row : rows) AppendLine(&out, row, csv);
  return out;
}

bool ExportListToFile(const std::string& path, const std::vector<std::string>& titles,
                      const std::vector<std::vector<std::string>>& rows) {
  // The file is replaced as a whole with mode 0644.
  const std::string text = ExportListText(titles, rows, IsCsvFileName(path));
  return qvplat::ReplaceFileContent(path.c_str(), text.data(), text.size(), 0644);
}
