/*
 * Formats the online pages and the system status grid. OnlinePage gives each online page's column
 * table, and OnlineRowCells turns a tagOnlineInfo into that page's cells in the same column order.
 * The menu functions list the command ids to grey out for the current state. DbcTableRows keeps
 * the last table rows and failure texts so that only changed rows are rewritten. StatusGridCells
 * reads tagSysStatus at fixed byte offsets into the status grid's rows, which StatusRowBackground
 * and StatusRowText colour.
 */
#include "pageforms/online_form.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "concore/console_helpers.h"
#include "qvmemory/fields.h"

namespace {

// Column alignment codes: left, centre, right.
constexpr int L = 0, C = 1, R = 2;

std::string Num(uint64_t v) { return FormatLargeNumber(v); }
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text longer than 127 bytes is cut by vsnprintf to fit the 128-byte buffer.
std::string Fmt(const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}
// v[0] is the low half and v[1] the high half: {5, 1} gives 4294967301.
uint64_t Pair(const uint32_t* v) { return static_cast<uint64_t>(v[1]) << 32 | v[0]; }
// Red is the low byte: Rgb(11, 116, 207) is 0xCF740B.
constexpr int64_t Rgb(int r, int g, int b) { return r | g << 8 | b << 16; }

template <class T>
T At(const tagSysStatus& s, size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const char*>(&s) + offset, sizeof v);
  return v;
}

}  // namespace

const OnlinePageInfo& OnlinePage(OnlinePageKind page) {
  static const OnlinePageInfo pages[] = {
      {1, 1026, "online_ftpservice", "item", true,
       {{"ID", L, 60}, {"USER", L, 100}, {"ADDRESS", L, 100}, {"CURRENT", L, 70}, {"DOWNLOADS", R, 70},
        {"UPLOADS", R, 70}, {"DOWNLOADED", R, 70}, {"UPLOADED", R, 70}, {"CLIENT", L, 80}, {"REMARK", L, 200},
        {"LAST ACCESS", C, 126}}},
      {3, 1001, "online_flservice", "list", true,
       {{"ID", L, 60}, {"USER", C, 100}, {"FILES", C, 70}, {"BYTES", C, 70}, {"LEFT", C, 80}, {"LENGTH", C, 70},
        {"PROCESS", C, 70}, {"REMARK", L, 260}, {"ADDRESS", C, 106}, {"ACCESS", C, 126}}},
      {4, 1026, "online_flclient", "list", false,
       {{"ID", L, 60}, {"ITEM", C, 100}, {"FILES", R, 70}, {"BYTES", R, 70}, {"LEFT", C, 80}, {"LENGTH", R, 70},
        {"PROCESS", C, 70}, {"REMARK", L, 260}, {"ACCESS", C, 126}, {"DEST", C, 140}}},
      {5, 1026, "online_dbservice", "list", true,
       {{"ID", L, 60}, {"ACCOUNT", C, 100}, {"RECORDS", R, 80}, {"BYTES", R, 80}, {"TABLE", C, 120},
        {"REMOTE", R, 74}, {"LOCAL", R, 74}, {"PROGRESS", C, 70}, {"IP ADDRESS", C, 100}, {"LOGON TIME", C, 126},
        {"DATABASE", L, 200}}},
      {6, 1026, "online_dbclient", "list", false,
       {{"ID", L, 60}, {"ACCOUNT", C, 100}, {"TABLE", C, 160}, {"ACCESS", C, 126}, {"RECORDS", R, 86},
        {"BYTES", R, 70}, {"REMARK", L, 260}}},
  };
  return pages[page];
}

std::string AddressText(const uint8_t (&a)[4]) { return Fmt("%u.%u.%u.%u", a[0], a[1], a[2], a[3]); }

// The low 16 bits come first: 0x00030002 gives "2/3".
std::string HalvesText(uint32_t value) { return Fmt("%u/%u", value & 0xFFFF, value >> 16); }

// A zero total gives " ---" instead of dividing; 1 of 3 gives "33.33 %".
std::string ProgressText(uint64_t done, uint64_t total) {
  if (total == 0) return " ---";
  return Fmt("%.02f %%", static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

// 1234 gives "12.34 %".
std::string HundredthsText(uint32_t value) { return Fmt("%u.%02u %%", value / 100, value % 100); }

// Uses K/S only when the average exceeds 1024 bytes a second. 3000 bytes in 2 s gives "1 K/S"
// (3000 > 2048), while 2000 bytes in 2 s gives "1000 B/S". Zero seconds gives "0 K/S".
std::string RateText(uint64_t bytes, uint32_t seconds) {
  if (seconds == 0) return "0 K/S";
  if (bytes > static_cast<uint64_t>(seconds) * 1024) return Fmt("%" PRIu64 " K/S", bytes / seconds / 1024);
  return Fmt("%" PRIu64 " B/S", bytes / seconds);
}

// Hours are not wrapped: 3725 gives "1:02:05", and 90000 gives "25:00:00".
std::string DurationText(uint32_t s) { return Fmt("%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60); }

std::vector<std::string> OnlineRowCells(OnlinePageKind page, const tagOnlineInfo& r) {
  const std::string id = Fmt("%" PRIu64, r.id), user = qvm::GetField(r.user), current = qvm::GetField(r.current),
                    remark = qvm::GetField(r.remark), access = ListTimeText(r.lastAccess), address = AddressText(r.address);
  // values[0..1] hold the done count and values[2..3] the total, each a 64-bit pair. values[4] is
  // shown as halves.
  const uint64_t done = Pair(&r.values[0]), total = Pair(&r.values[2]);
  switch (page) {
    // The FTP page puts count2 and amount2 under the download columns and count1 and amount1 under
    // the upload columns. The other pages show their sums.
    case kFtpOnline:
      return {id, user, address, current, Num(r.count2), Num(r.count1), FormatByteSize(r.amount2),
              FormatByteSize(r.amount1), qvm::GetField(r.client), remark, access};
    case kFlsOnline:
      return {id, user, Num(r.count1 + r.count2), FormatByteSize(r.amount1 + r.amount2), HalvesText(r.values[4]),
              FormatByteSize(total), ProgressText(done, total), remark, address, access};
    case kFlcOnline:
      return {id, user, Num(r.count1 + r.count2), FormatByteSize(r.amount1 + r.amount2), HalvesText(r.values[4]),
              FormatByteSize(total), ProgressText(done, total), remark, access, current};
    case kDbsOnline:
      // The database service page shows only the id's low 32 bits as signed, and shows done and
      // total as counts rather than byte sizes.
      return {Fmt("%d", static_cast<int32_t>(r.id)), user, Num(r.count1 + r.count2),
              FormatByteSize(r.amount1 + r.amount2), current, Num(done), Num(total), HundredthsText(r.values[4]),
              address, access, remark};
    case kDbcOnline:
      return {id, user, current, access, Num(r.count1 + r.count2), FormatByteSize(r.amount1 + r.amount2), remark};
  }
  // A page value outside the switch gives an empty row.
  return {};
}

// Service and client commands share action codes: start is 0, stop 1, restart or start all 2,
// close all or stop all 3, close one 4. Any other command is -1.
int OnlineCommandAction(int command) {
  switch (command) {
    case kOnlineStartService: case kOnlineStartTransfer: return 0;
    case kOnlineStopService: case kOnlineStopTransfer: return 1;
    case kOnlineRestartService: case kOnlineStartAll: return 2;
    case kOnlineCloseAll: case kOnlineStopAll: return 3;
    case kOnlineCloseOne: return 4;
    default: return -1;
  }
}

// Any nonzero running greys Start, and -1 or 0 greys Stop and Restart, so -1 greys all three.
std::vector<int> ServiceMenuDisabled(int64_t running, bool hasRows, bool hasSelection) {
  std::vector<int> out;
  if (running != 0) out.push_back(kOnlineStartService);
  if (running == -1 || running == 0) out.insert(out.end(), {kOnlineStopService, kOnlineRestartService});
  if (!hasRows) out.push_back(kOnlineCloseAll);
  if (!hasSelection) out.push_back(kOnlineCloseOne);
  return out;
}

// With no selection, Stop Transfer may be listed twice when there are also no rows. With a
// selection, only the command that doesn't fit the row's status is greyed.
std::vector<int> ClientMenuDisabled(bool hasRows, bool hasSelection, uint32_t selectedStatus) {
  std::vector<int> out;
  if (!hasRows) out.insert(out.end(), {kOnlineStartAll, kOnlineStopTransfer});
  if (!hasSelection)
    out.insert(out.end(), {kOnlineStartTransfer, kOnlineStopTransfer});
  else
    out.push_back(OnlineRowRunning(selectedStatus) ? kOnlineStartTransfer : kOnlineStopTransfer);
  return out;
}

std::vector<int> TableMenuDisabled(bool sessionSelected, bool sessionRunning, bool tableSelected, bool tableBusy) {
  std::vector<int> out;
  // Start needs a selected running session with an idle selected table; Stop needs the same with a
  // busy table.
  const bool ready = sessionSelected && sessionRunning && tableSelected;
  if (!(ready && !tableBusy)) out.push_back(kOnlineTableStart);
  if (!(ready && tableBusy)) out.push_back(kOnlineTableStop);
  if (!sessionSelected) out.insert(out.end(), {kOnlineTableStartAll, kOnlineTableStopAll});
  return out;
}

DbcTableRows::Change DbcTableRows::Apply(const std::vector<tagTableInfo>& tables,
                                         const std::vector<std::string>& failures) {
  Change change;
  const int n = static_cast<int>(tables.size());
  // An empty reply, or a list more than three rows longer than the reply, starts over. For
  // example, 10 shown and 6 arriving clears, since 10 > 9. With 8 arriving, changed rows are
  // rewritten and the resize drops the last two.
  if (n == 0 || Count() > n + 3) {
    change.cleared = true;
    Clear();
  }
  // Keeps failures_ as long as rows_ before it is indexed below.
  failures_.resize(rows_.size());
  for (int i = 0; i < n; ++i) {
    const std::string& failure = i < static_cast<int>(failures.size()) ? failures[i] : std::string();
    if (i < Count()) {
      // A row whose bytes and failure text both match is left out of written.
      if (std::memcmp(&rows_[i], &tables[i], sizeof(tagTableInfo)) == 0 && failures_[i] == failure) continue;
      rows_[i] = tables[i];
      failures_[i] = failure;
    } else {
      rows_.push_back(tables[i]);
      failures_.push_back(failure);
    }
    change.written.push_back(i);
  }
  // Drops rows beyond the reply; keep tells the caller how many list rows stay.
  rows_.resize(n);
  failures_.resize(n);
  change.keep = n;
  return change;
}

std::array<std::string, 13> TableStatusCells(const tagTableInfo& t, const std::string& resultText,
                                             const std::string& failure) {
  std::string result;
  // No result text when t.result is 0; otherwise resultText, followed by ": failure" when a
  // failure text exists.
  if (t.result != 0) result = failure.empty() ? resultText : resultText + ": " + failure;
  // A negative row count shows "------".
  auto rows = [](int64_t v) { return v < 0 ? std::string("------") : ListNumberText(v, true); };
  return {qvm::GetField(t.name),
          ListTimeText(t.lastAccess),
          DurationText(t.seconds),
          rows(t.peerRows),
          rows(t.localRows),
          Num(t.inserted),
          Num(t.deleted),
          FormatByteSize(t.bytes),
          Fmt("%u K/S", t.speed),
          RateText(t.bytes, t.seconds),
          HundredthsText(t.progress),
          Num(t.updated),
          result};
}

// Rows 0, 6, ..., 36 are band rows, seven in all.
bool StatusBandRow(int row) { return row % 6 == 0 && row <= 36; }

int64_t StatusRowBackground(int row) {
  if (StatusBandRow(row)) return Rgb(11, 116, 207);
  if (row >= 37) return Rgb(255, 254, 222);
  static const int64_t blocks[] = {Rgb(255, 254, 222), Rgb(200, 227, 250), Rgb(235, 230, 248),
                                   Rgb(223, 240, 226), Rgb(162, 213, 170), Rgb(244, 220, 206)};
  // Rows 1 to 35 take colour block row / 6, so rows 1 to 5 use block 0 and rows 31 to 35 use block
  // 5. Band row 36 returns earlier.
  return blocks[row / 6];
}

// Other rows get a grey equal to their row number: row 20 gives Rgb(20, 20, 20).
int64_t StatusRowText(int row) { return StatusBandRow(row) ? Rgb(255, 255, 255) : Rgb(row, row, row); }

std::vector<StatusGridCell> StatusGridCells(const tagSysStatus& s, const std::string& off, const std::string& on) {
  auto word = [&](uint32_t bit) { return (s.running & bit) ? on : off; };
  auto u32 = [&](size_t o) { return Num(At<uint32_t>(s, o)); };
  auto u64 = [&](size_t o) { return Num(At<uint64_t>(s, o)); };
  auto bytes = [&](size_t o) { return FormatByteSize(At<uint64_t>(s, o)); };
  auto pair = [](const std::string& a, const std::string& b) { return a + " | " + b; };
  std::vector<StatusGridCell> cells;
  auto put = [&](int row, std::string text) { cells.push_back({row, 2, std::move(text)}); };
  // A zero start tick shows an all-zero time instead of being converted.
  put(1, s.startTick ? ListTimeText(s.startTick) : std::string("0000-00-00 00:00:00"));
  // Bit 0x01 of running picks the word for the port row, and bit 0x02 for the pipe row.
  put(2, Fmt("%-8s [ %u ]", word(0x01).c_str(), s.port));
  char pipe[160];
  // A 160-byte buffer, larger than Fmt's 128, leaves room for a long pipe name.
  std::snprintf(pipe, sizeof pipe, "%-8s [%s]", word(0x02).c_str(), qvm::GetField(s.pipe).c_str());
  put(3, pipe);
  put(4, pair(u32(8), u32(12)));
  put(7, Fmt("%u", s.ftpDomains));
  put(8, pair(u64(200), u64(208)));
  put(9, pair(u64(216), u64(224)));
  put(10, pair(bytes(232), bytes(240)));
  // The four services share one layout each: file service and database service,
  // file client and database client.
  for (auto [band, base, bit] : {std::tuple{12, 248, 0x08u}, std::tuple{24, 352, 0x10u}}) {
    put(band + 1, word(bit));
    put(band + 2, pair(u32(base), u64(base + 4)));
    put(band + 3, pair(u64(base + 12), u64(base + 20)));
    put(band + 4, pair(bytes(base + 28), bytes(base + 36)));
  }
  // These bands show three 32-bit counts joined with " | " on their first row, then pairs at base
  // + 12, + 28 and + 44.
  for (auto [band, base] : {std::pair{18, 292}, std::pair{30, 396}}) {
    put(band + 1, pair(pair(u32(base), u32(base + 4)), u32(base + 8)));
    put(band + 2, pair(u64(base + 12), u64(base + 20)));
    put(band + 3, pair(u64(base + 28), u64(base + 36)));
    put(band + 4, pair(bytes(base + 44), bytes(base + 52)));
  }
  // Eight six-byte cards fill rows 37 to 40: cards 0 to 3 in column 1 and cards 4 to 7 in column
  // 2. An all-zero card leaves its cell empty.
  for (int k = 0; k < 8; ++k) {
    const uint8_t* m = s.cards[k];
    const bool zero = !(m[0] | m[1] | m[2] | m[3] | m[4] | m[5]);
    cells.push_back({37 + k % 4, k < 4 ? 1 : 2,
                     zero ? std::string()
                          : Fmt("%02X-%02X-%02X-%02X-%02X-%02X   ", m[0], m[1], m[2], m[3], m[4], m[5])});
  }
  return cells;
}
