/*
 * Checks the console's formatting and conversion helpers against literal tables: paths, byte sizes
 * and thousands separators, 64-bit values kept as two 32-bit halves, date-rule texts, picker
 * clamping, list cell texts, menu greying and list export. Each case compares an exact string or
 * number, so any change of format shows up as a mismatch. The export test writes into a TempFolder
 * and reads the CSV back with python3's csv module.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "concore/console_helpers.h"
#include "qvplus/trans_stats.h"
#include "qvtimer/dates.h"
#include "temp_folder.h"

namespace {

TEST(ConsoleHelpers, PathsAndNumbers) {
  // Backslashes become slashes and repeated separators collapse to one; the bool only decides
  // whether a single trailing slash is kept.
  EXPECT_EQ(NormalizePath("C:\\data\\\\in\\", false), "C:/data/in");
  EXPECT_EQ(NormalizePath("C:\\data\\\\in\\", true), "C:/data/in/");
  EXPECT_EQ(NormalizePath("//srv//x", false), "/srv/x");
  // A GBK character whose trail byte is 0x5C stays whole.
  EXPECT_EQ(NormalizePath("a/\xB1\x5C\\", false), "a/\xB1\x5C");
  const struct {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{10239, "10,239 B"}, {10240, "10 K"}, {104857600, "100 M"}, {0, "0 B"}};
  // 10240 (10 x 1024) is the first size shown in K, and 104857600 is 100 x 1024 x 1024, hence "100
  // M".
  for (const auto& c : sizes) EXPECT_EQ(FormatByteSize(c.bytes), c.text);
  const struct {
    const char* in;
    const char* out;
  } seps[] = {{"1234567", "1,234,567"}, {"-1234.5678", "-1,234.5678"}, {"123", "123"}, {"-100", "-100"}, {"", ""}};
  for (const auto& c : seps) EXPECT_EQ(InsertThousandsSep(c.in), c.out);
  EXPECT_EQ(FormatLargeNumber(12345678901ull), "12,345,678,901");
  // 0x100000002 splits into a high half of 1 and a low half of 2, and the high half is written
  // first.
  EXPECT_EQ(Format64Ini(0x100000002ull), "1|2");
  EXPECT_EQ(Parse64Ini("1|2"), 0x100000002ull);
  EXPECT_EQ(Parse64Ini(Format64Ini(0xFFFFFFFF80000000ull)), 0xFFFFFFFF80000000ull);
  EXPECT_EQ(Parse64Ini(""), 0u);
}

TEST(ConsoleHelpers, DateRuleTexts) {
  const struct {
    uint32_t flags, date1, date2, days;
    const char* text;
  } cases[] = {{0x200, 0, 0, 7, "YYYYMMDD - 7"},
               {0x400, 0, 0, 3, "YYYYMMDD + 3"},
               {0x800, 20080101, 0, 5, "20080101 - 5"},
               {0x1000, 20080101, 0, 5, "20080101 + 5"},
               {0x100, 19000101, 20080907, 0, "<= 20080907"},
               {0x100, 20080101, 99991231, 0, ">= 20080101"},
               {0x100, 19000101, 99991231, 0, "*"},
               {0x100, 20080101, 20080907, 0, "20080101-20080907"},
               {0x300, 20080101, 20080907, 2, "YYYYMMDD - 2"},  // the first matching flag wins
               {0, 1, 2, 3, "*"}};
  // 0x300 holds both 0x100 and 0x200 and gets the 0x200 text, so 0x200 is tested first. Under
  // 0x100, 19000101 and 99991231 act as open ends: one open end gives "<=" or ">=", and both give
  // "*".
  for (const auto& c : cases) EXPECT_EQ(DateRuleText(c.flags, c.date1, c.date2, c.days), c.text) << c.flags;
}

TEST(ConsoleHelpers, PickersClampToValidValues) {
  const struct {
    uint32_t in;
    int y, m, d;
  } dates[] = {{20080231, 2008, 2, 29}, {20070231, 2007, 2, 28}, {1, 1900, 1, 1}, {99999999, 9999, 12, 31},
               {20081300, 2008, 12, 1}};
  // Each part is clamped on its own: 31 February becomes 29 in 2008 and 28 in 2007, month 13
  // becomes 12, and day 0 becomes 1.
  for (const auto& c : dates) {
    const PickerDate d = DateToPicker(c.in);
    EXPECT_EQ(d.year, c.y) << c.in;
    EXPECT_EQ(d.month, c.m) << c.in;
    EXPECT_EQ(d.day, c.d) << c.in;
  }
  EXPECT_EQ(PickerToDate({2008, 2, 29}), 20080229u);
  const PickerTime t = TimeToPicker(256199, false);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  // With true the value is seconds, so 3723 is 1 h 2 min 3 s, which written back with false is
  // HHMMSS 10203. Likewise, 256199 above reads as 25:61:99 and is clamped to 23:59:59.
  EXPECT_EQ(PickerToTime(TimeToPicker(3723, true), true), 3723u);
  EXPECT_EQ(PickerToTime(TimeToPicker(3723, true), false), 10203u);
}

TEST(ConsoleHelpers, CellTexts) {
  EXPECT_EQ(ListTimeText(0), "-------- --:--:--");
  EXPECT_EQ(ListTimeText(QVTGetTMTick(20080907, 123456)), "2008-09-07 12:34:56");
  EXPECT_EQ(ListDateText(0), "--------");
  EXPECT_EQ(ListDateText(20080907), "2008-09-07");
  EXPECT_EQ(ListHexText(0xAB), "AB");
  EXPECT_EQ(ListNumberText(-1234567, true), "-1,234,567");
  EXPECT_EQ(ListNumberText(1234567, false), "1234567");
  tagUserList row{};
  std::strcpy(row.account, "acc");
  std::strcpy(row.user, "usr");
  std::strcpy(row.memo, "memo");
  row.type = (2u << 16) | 1;
  row.modified = QVTGetTMTick(20080907, 10203);
  const std::string dirs[4] = {"down", "up", "both", "other"};
  const auto cells = FileClientAccountRow(row, dirs, "text");
  // The columns are account, kind, direction, the passed text, user, modified time, a zero time
  // shown as dashes, and memo. A type with 2 in its high 16 bits picked dirs[2].
  const std::vector<std::string> want = {"acc", "FILE", "both", "text", "usr", "2008-09-07 01:02:03",
                                         "-------- --:--:--", "memo"};
  EXPECT_EQ(cells, want);
  // A high part of 7 lies past the end of dirs and yields its last entry.
  row.type = (7u << 16) | 5;
  EXPECT_EQ(FileClientAccountRow(row, dirs, "")[1], "FTP");
  EXPECT_EQ(FileClientAccountRow(row, dirs, "")[2], "other");
}

TEST(ConsoleHelpers, ListMenuGreysOnlyItemsItHas) {
  // 5000 is greyed in none of the cases, and each result keeps the menu's order.
  const std::vector<int> menu = {1040, 1041, 1065, 33008, 33040, 5000};
  const struct {
    bool empty, editable, selection;
    std::vector<int> want;
  } cases[] = {{true, true, false, {1040, 1041, 1065, 33008, 33040}},
               {false, false, true, {33008}},
               {false, true, false, {1040, 1041, 33008, 33040}},
               {false, true, true, {}}};
  for (const auto& c : cases) EXPECT_EQ(ListMenuDisabledIds(menu, c.empty, c.editable, c.selection), c.want);
}

std::string ReadBack(const std::string& path, const std::string& script) {
  // The script sits inside single quotes for the shell, so it may contain only double quotes; the
  // path arrives as sys.argv[1].
  const std::string cmd = "/usr/bin/python3 -c '" + script + "' " + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(ConsoleHelpers, ExportReadsBackWithPythonsCsv) {
  TempFolder dir;
  const std::vector<std::string> titles = {"name", "note"};
  const std::vector<std::vector<std::string>> rows = {
      {"a,b", "say \"hi\""}, {"line\r\nbreak", "tab\there"}, {"中文", ""}};
  const std::string csv = dir / "list.CSV";
  ASSERT_TRUE(ExportListToFile(csv, titles, rows));
  // repr of each row as Python's csv module reads the file.
  const std::string got =
      ReadBack(csv, "import csv,sys\nfor r in csv.reader(open(sys.argv[1],newline=\"\",encoding=\"utf-8\")): print(repr(r))");
  EXPECT_EQ(got,
            "['name', 'note']\n['a,b', 'say \"hi\"']\n['line\\r\\nbreak', 'tab\\there']\n['中文', '']\n");
  const std::string txt = dir / "list.txt";
  ASSERT_TRUE(ExportListToFile(txt, titles, rows));
  std::ifstream in(txt, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // Text export joins cells with tabs and ends rows with CRLF. A CR, LF or tab inside a cell
  // becomes a space, hence the two spaces in "line  break".
  EXPECT_EQ(ss.str(), "name\tnote\r\na,b\tsay \"hi\"\r\nline  break\ttab here\r\n中文\t\r\n");
  EXPECT_EQ(ExportListText(titles, {}, true), "\"name\",\"note\"\r\n");
  // Titles are cut to 63 bytes of their GBK form, on a whole character.
  std::string chinese, latin(70, 'x');
  for (int i = 0; i < 40; ++i) chinese += "名";
  // "名" is 2 bytes in GBK and 3 in UTF-8, so 63 GBK bytes hold 31 whole characters, which is 93
  // UTF-8 bytes.
  EXPECT_EQ(ExportListText({chinese, latin}, {}, false),
            chinese.substr(0, 31 * 3) + "\t" + latin.substr(0, 63) + "\r\n");
  // A failed export keeps the existing file.
  // (a folder where the temporary file would go: refused even to root)
  std::filesystem::create_directories(txt + ".tmp~/x");
  EXPECT_FALSE(ExportListToFile(txt, titles, {}));
  std::ifstream again(txt, std::ios::binary);
  std::stringstream ss2;
  ss2 << again.rdbuf();
  EXPECT_EQ(ss2.str(), ss.str());
}

}  // namespace
