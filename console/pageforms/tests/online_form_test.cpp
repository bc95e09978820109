/*
 * Tests the online pages: the cell texts each page shows for a session record and the number
 * formats behind them. It covers which menu commands are greyed in each state, how DbcTableRows
 * decides which table rows to rewrite or whether to rebuild, and the status grid built from a
 * tagSysStatus record. DbcTableRows keeps the last applied tables and failures, so each Apply is
 * judged against the one before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "pageforms/online_form.h"

namespace {

tagOnlineInfo Session() {
  tagOnlineInfo r{};
  // The id needs more than 32 bits: most pages show 4294967303, while the database service page
  // shows only 7.
  r.id = 0x100000007ull;
  r.status = 2;
  r.amount1 = 20480;
  r.amount2 = 1000;
  r.count1 = 1234;
  r.count2 = 1000;
  std::strcpy(r.user, "alice");
  std::strcpy(r.client, "curl");
  const uint8_t addr[4] = {127, 0, 0, 1};
  std::memcpy(r.address, addr, 4);
  std::strcpy(r.current, "cur");
  std::strcpy(r.remark, "rem");
  r.values[0] = 1;  // done 1
  r.values[2] = 4;  // total 4
  // Two 16-bit halves, low half first, which the pages show as "3/9".
  r.values[4] = 3 | 9 << 16;
  return r;
}

TEST(OnlineForm, EachPageShowsItsColumns) {
  const tagOnlineInfo r = Session();
  // Worked values: count1 + count2 = 1,234 + 1,000 = 2,234, and amount1 of 20480 bytes shows as
  // "20 K". Done 1 over total 4 gives "25.00 %", and times left at zero show as dashes.
  struct Case {
    OnlinePageKind page;
    std::vector<std::string> cells;
  } cases[] = {
      {kFtpOnline,
       {"4294967303", "alice", "127.0.0.1", "cur", "1,000", "1,234", "1,000 B", "20 K", "curl", "rem",
        "-------- --:--:--"}},
      {kFlsOnline, {"4294967303", "alice", "2,234", "20 K", "3/9", "4 B", "25.00 %", "rem", "127.0.0.1",
                    "-------- --:--:--"}},
      {kFlcOnline, {"4294967303", "alice", "2,234", "20 K", "3/9", "4 B", "25.00 %", "rem", "-------- --:--:--",
                    "cur"}},
      {kDbsOnline, {"7", "alice", "2,234", "20 K", "cur", "1", "4", "5898.27 %", "127.0.0.1", "-------- --:--:--",
                    "rem"}},
      {kDbcOnline, {"4294967303", "alice", "cur", "-------- --:--:--", "2,234", "20 K", "rem"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OnlineRowCells(c.page, r), c.cells) << c.page;
    EXPECT_EQ(OnlinePage(c.page).columns.size(), c.cells.size());
  }
}

TEST(OnlineForm, CellFormats) {
  EXPECT_EQ(ProgressText(0, 0), " ---");
  EXPECT_EQ(ProgressText(1, 3), "33.33 %");
  EXPECT_EQ(HundredthsText(10000), "100.00 %");
  EXPECT_EQ(HundredthsText(5), "0.05 %");
  // The rate is bytes divided by seconds. 5000 / 4 = 1250 is above 1024 and shows in K, 3000 / 4 =
  // 750 stays in bytes, and zero seconds gives "0 K/S" instead of a division.
  EXPECT_EQ(RateText(5000, 4), "1 K/S");
  EXPECT_EQ(RateText(3000, 4), "750 B/S");
  EXPECT_EQ(RateText(3000, 0), "0 K/S");
  EXPECT_EQ(RateText(4096, 4), "1024 B/S");  // equal is not above
  EXPECT_EQ(DurationText(3661), "1:01:01");
  // The low half is printed first: 0xFFFF0001 gives 1, then 65535.
  EXPECT_EQ(HalvesText(0xFFFF0001), "1/65535");
}

bool Has(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

TEST(OnlineForm, ServiceMenuGreysByRunningState) {
  // Running 1 greys Start, 0 greys Stop and Restart, and -1 greys all three. Without a selection
  // Close One is greyed as well, and without rows Close All is greyed too.
  struct Case {
    int64_t running;
    bool rows, selection;
    std::vector<int> want;
  } cases[] = {
      {1, true, true, {kOnlineStartService}},
      {0, true, true, {kOnlineStopService, kOnlineRestartService}},
      {-1, true, false, {kOnlineStartService, kOnlineStopService, kOnlineRestartService, kOnlineCloseOne}},
      {1, false, false, {kOnlineStartService, kOnlineCloseAll, kOnlineCloseOne}},
  };
  for (const Case& c : cases) {
    std::vector<int> got = ServiceMenuDisabled(c.running, c.rows, c.selection);
    std::sort(got.begin(), got.end());
    std::vector<int> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.running;
  }
}

TEST(OnlineForm, ClientAndTableMenus) {
  // Start Transfer is greyed while the status is 2. Stop Transfer is allowed at status 2 and
  // greyed at 0 and 5.
  EXPECT_TRUE(Has(ClientMenuDisabled(true, true, 2), kOnlineStartTransfer));
  EXPECT_FALSE(Has(ClientMenuDisabled(true, true, 2), kOnlineStopTransfer));
  EXPECT_TRUE(Has(ClientMenuDisabled(true, true, 5), kOnlineStopTransfer));
  EXPECT_TRUE(Has(ClientMenuDisabled(true, true, 0), kOnlineStopTransfer));
  EXPECT_TRUE(Has(ClientMenuDisabled(false, false, 0), kOnlineStartAll));
  EXPECT_FALSE(Has(ClientMenuDisabled(true, false, 0), kOnlineStartAll));
  EXPECT_EQ(TableMenuDisabled(true, true, true, false), std::vector<int>{kOnlineTableStop});
  EXPECT_EQ(TableMenuDisabled(true, true, true, true), std::vector<int>{kOnlineTableStart});
  EXPECT_EQ(TableMenuDisabled(true, false, true, true), (std::vector<int>{kOnlineTableStart, kOnlineTableStop}));
  EXPECT_EQ(TableMenuDisabled(false, false, false, false).size(), 4u);
  // Statuses 2, 3 and 4 count as busy; 0, 1 and 5 do not.
  for (int s = 0; s < 6; ++s) EXPECT_EQ(TableBusy(s), s >= 2 && s <= 4);
  EXPECT_EQ(OnlineCommandAction(kOnlineCloseOne), 4);
  EXPECT_EQ(OnlineCommandAction(kOnlineStartAll), 2);
}

// Builds zeroed table records named t0, t1 and so on, so two calls with the same n and stamp
// compare equal byte for byte.
std::vector<tagTableInfo> Tables(int n, int stamp = 0) {
  std::vector<tagTableInfo> t(n);
  for (int i = 0; i < n; ++i) {
    std::memset(&t[i], 0, sizeof t[i]);
    std::snprintf(t[i].name, sizeof t[i].name, "t%d", i);
    t[i].inserted = stamp;
  }
  return t;
}

TEST(OnlineForm, TableRowsKeepEqualRecordsAndRebuildWhenTheyShrinkMuch) {
  DbcTableRows rows;
  auto c = rows.Apply(Tables(10));
  EXPECT_EQ(c.written.size(), 10u);
  // Growing from 10 to 14 rows rewrites only the four new rows. Later, one changed byte in row 5
  // rewrites only row 5.
  c = rows.Apply(Tables(14));
  EXPECT_FALSE(c.cleared);
  EXPECT_EQ(c.written, (std::vector<int>{10, 11, 12, 13}));
  auto changed = Tables(14);
  changed[5].bytes = 1;
  c = rows.Apply(changed);
  EXPECT_EQ(c.written, std::vector<int>{5});
  // Shrinking keeps the list while the old count is at most the new count plus 3. Going from 11 to
  // 7, 11 exceeds 10, so the rows are cleared and all seven are written again.
  c = rows.Apply(Tables(11));  // 14 <= 11 + 3: rows behind go
  EXPECT_FALSE(c.cleared);
  EXPECT_EQ(c.keep, 11);
  c = rows.Apply(Tables(8));  // 11 rows are not more than 8 + 3
  EXPECT_FALSE(c.cleared);
  rows.Apply(Tables(11));
  c = rows.Apply(Tables(7));  // 11 rows are more than 7 + 3
  EXPECT_TRUE(c.cleared);
  EXPECT_EQ(c.written.size(), 7u);
  c = rows.Apply(Tables(2));
  EXPECT_TRUE(c.cleared);
  EXPECT_EQ(c.written.size(), 2u);
  EXPECT_EQ(rows.Count(), 2);
  c = rows.Apply({});
  EXPECT_TRUE(c.cleared);
  EXPECT_EQ(rows.Count(), 0);
}

TEST(OnlineForm, TableStatusRows) {
  tagTableInfo t{};
  std::strcpy(t.name, "orders");
  t.seconds = 4;
  t.bytes = 5000;
  t.peerRows = -1;
  t.localRows = 12345;
  t.speed = 7;
  t.progress = 4321;
  t.result = 0;
  // Worked cells: 4 seconds show as 0:00:04, a peer count of -1 as dashes, and speed 7 as "7 K/S".
  // 5000 bytes over 4 seconds show as "1 K/S" and progress 4321 hundredths as "43.21 %"; result 0
  // leaves the status cell empty.
  auto cells = TableStatusCells(t, "x");
  EXPECT_EQ(cells[0], "orders");
  EXPECT_EQ(cells[2], "0:00:04");
  EXPECT_EQ(cells[3], "------");
  EXPECT_EQ(cells[4], "12,345");
  EXPECT_EQ(cells[8], "7 K/S");
  EXPECT_EQ(cells[9], "1 K/S");
  EXPECT_EQ(cells[10], "43.21 %");
  EXPECT_EQ(cells[12], "");
  t.result = 105;
  EXPECT_EQ(TableStatusCells(t, "busy")[12], "busy");
  // What ended the table, in the database's words, after the result's own text.
  EXPECT_EQ(TableStatusCells(t, "busy", "[orders]:Insert(l):2 rows not stored: Data too long")[12],
            "busy: [orders]:Insert(l):2 rows not stored: Data too long");
  t.result = 0;
  EXPECT_EQ(TableStatusCells(t, "busy", "left from before")[12], "");
}

TEST(OnlineForm, TableRowsKeepTheFailureOfEachRowAndRewriteARowWhoseFailureChanged) {
  DbcTableRows rows;
  // Failures pair with rows by index, and a list shorter than the rows leaves the remaining rows
  // without one. A row whose failure text changes is rewritten even when its record did not
  // change.
  auto c = rows.Apply(Tables(3), {"", "[t1]:refused"});
  EXPECT_EQ(c.written.size(), 3u);
  EXPECT_EQ(rows.Failure(0), "");
  EXPECT_EQ(rows.Failure(1), "[t1]:refused");
  EXPECT_EQ(rows.Failure(2), "");  // shorter than the rows: none for the rest
  c = rows.Apply(Tables(3), {"", "[t1]:refused"});
  EXPECT_TRUE(c.written.empty());
  c = rows.Apply(Tables(3), {"", "[t1]:refused again", "[t2]:lost"});
  EXPECT_EQ(c.written, (std::vector<int>{1, 2}));
  EXPECT_EQ(rows.Failure(2), "[t2]:lost");
  // Applying with no failures clears the failures of rows 1 and 2, so both rows are rewritten.
  c = rows.Apply(Tables(3));
  EXPECT_EQ(c.written, (std::vector<int>{1, 2}));
  EXPECT_EQ(rows.Failure(1), "");
  c = rows.Apply(Tables(1), {"[t0]:x"});
  EXPECT_EQ(rows.Count(), 1);
  EXPECT_EQ(rows.Failure(0), "[t0]:x");
}

TEST(OnlineForm, StatusGridFromTheRecordOffsets) {
  tagSysStatus s{};
  s.running = 0x01 | 0x10;
  s.port = 9981;
  std::strcpy(s.pipe, "\\\\.\\pipe\\q");
  s.consoles = 1234;
  s.consoleLogons = 5;
  s.ftpDomains = 3;
  // These write values at fixed byte offsets in the record, and the grid must read its rows from
  // the same offsets.
  auto put64 = [&](size_t o, uint64_t v) { std::memcpy(reinterpret_cast<char*>(&s) + o, &v, 8); };
  auto put32 = [&](size_t o, uint32_t v) { std::memcpy(reinterpret_cast<char*>(&s) + o, &v, 4); };
  put64(232, 20480);
  put32(248, 7);
  put64(252, 1000000);
  put32(292, 1);
  put32(296, 2);
  put32(300, 3);
  put64(440, 5);
  put64(448, 104857600);
  const uint8_t card[6] = {0x0A, 0xBC, 0, 1, 2, 0xFF};
  std::memcpy(s.cards[5], card, 6);
  // Each cell is keyed row * 10 + column, so row 14, column 2 is key 142.
  std::map<int, std::string> grid;  // row * 10 + column
  for (const StatusGridCell& c : StatusGridCells(s, "stop", "run")) grid[c.row * 10 + c.column] = c.text;
  // Status words are padded to a fixed width before the bracketed port or pipe. The card address
  // is six bytes in hex joined by dashes and padded with spaces.
  EXPECT_EQ(grid[2 * 10 + 2], "run      [ 9981 ]");
  EXPECT_EQ(grid[3 * 10 + 2], "stop     [\\\\.\\pipe\\q]");
  EXPECT_EQ(grid[4 * 10 + 2], "1,234 | 5");
  EXPECT_EQ(grid[7 * 10 + 2], "3");
  EXPECT_EQ(grid[10 * 10 + 2], "20 K | 0 B");
  EXPECT_EQ(grid[13 * 10 + 2], "stop");
  EXPECT_EQ(grid[14 * 10 + 2], "7 | 1,000,000");
  EXPECT_EQ(grid[19 * 10 + 2], "1 | 2 | 3");
  EXPECT_EQ(grid[25 * 10 + 2], "run");
  EXPECT_EQ(grid[34 * 10 + 2], "5 B | 100 M");
  EXPECT_EQ(grid[38 * 10 + 2], "0A-BC-00-01-02-FF   ");
  // Rows 37 to 40 have empty labels in column 1, and row 36 is a band row while 37 is not.
  for (int row = 37; row <= 40; ++row) EXPECT_EQ(grid[row * 10 + 1], "") << row;
  EXPECT_TRUE(StatusBandRow(36));
  EXPECT_FALSE(StatusBandRow(37));
  EXPECT_EQ(StatusRowBackground(12), 0xCF740B);
  EXPECT_EQ(StatusRowBackground(40), 0xDEFEFF);
  EXPECT_EQ(StatusRowBackground(26), 0xAAD5A2);
  EXPECT_EQ(StatusRowText(5), 0x050505);
}

}  // namespace
