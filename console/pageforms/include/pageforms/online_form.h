// The online pages' forms: the columns of each session-list page, the cells of
// a tagOnlineInfo row, the context menus' greyed items, the database-client
// page's table rows and status rows, and the daemon status grid. Texts are GBK
// or ASCII. Thread-safe (no state but the table rows each page owns).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qvplus/online.h"
#include "qvrecords/daemon_records.h"
#include "qvrecords/table_state.h"

struct PageColumn {
  const char* title;  // the built-in header text
  int align;          // 0 left, 1 centre, 2 right
  int width;
};

enum OnlinePageKind { kFtpOnline, kFlsOnline, kFlcOnline, kDbsOnline, kDbcOnline };

struct OnlinePageInfo {
  uint32_t kind;        // the service kind sent
  int listId;
  const char* section;  // language section
  const char* prefix;   // header key prefix
  bool service;         // service menu (else client menu)
  std::vector<PageColumn> columns;
};
const OnlinePageInfo& OnlinePage(OnlinePageKind page);

// The cells of one session row, in column order.
std::vector<std::string> OnlineRowCells(OnlinePageKind page, const tagOnlineInfo& row);

// Cell formats.
std::string AddressText(const uint8_t (&address)[4]);
// values[4] as its low and high 16 bits joined by "/".
std::string HalvesText(uint32_t value);
// done x 100 / total as "%.02f %%", " ---" when total is 0.
std::string ProgressText(uint64_t done, uint64_t total);
// Hundredths as "%d.%02d %%".
std::string HundredthsText(uint32_t value);
// "0 K/S" without seconds; K/S when bytes exceed seconds x 1024, else B/S.
std::string RateText(uint64_t bytes, uint32_t seconds);
std::string DurationText(uint32_t seconds);  // "%d:%02d:%02d"

// Menu commands.
enum OnlineCommand : int {
  kOnlineStartService = 33019,
  kOnlineStopService = 33020,
  kOnlineRestartService = 33016,
  kOnlineCloseAll = 33021,
  kOnlineCloseOne = 33017,
  kOnlineStartTransfer = 33012,
  kOnlineStopTransfer = 33013,
  kOnlineStartAll = 33014,
  kOnlineStopAll = 33015,
  kOnlineTableStart = 33029,
  kOnlineTableStop = 33030,
  kOnlineTableStartAll = 33031,
  kOnlineTableStopAll = 33032,
};
// The 1002 action of a command (service and client pages), -1 for others.
int OnlineCommandAction(int command);
// A client row's transfer runs while its status is neither 0 nor 5.
inline bool OnlineRowRunning(uint32_t status) { return status != 0 && status != 5; }
// Greyed items of the service menu; running is -1 for the FTP service node.
std::vector<int> ServiceMenuDisabled(int64_t running, bool hasRows, bool hasSelection);
// Greyed items of the client menu; selectedStatus is read only with a selection.
std::vector<int> ClientMenuDisabled(bool hasRows, bool hasSelection, uint32_t selectedStatus);
// Greyed items of the database client's table menu.
inline bool TableBusy(uint8_t state) { return state >= 2 && state <= 4; }
std::vector<int> TableMenuDisabled(bool sessionSelected, bool sessionRunning, bool tableSelected, bool tableBusy);

// The tables of the selected database-client run. The rows own their records,
// so nothing a list row points to outlives the row.
class DbcTableRows {
 public:
  struct Change {
    bool cleared = false;      // every row went first
    std::vector<int> written;  // rows whose name and image are written (new or changed)
    int keep = 0;              // rows kept; those behind go
  };
  // A new reply; an empty vector empties the list. failures: what ended each
  // failed table, by row (the database's words), empty or shorter when none came.
  Change Apply(const std::vector<tagTableInfo>& tables, const std::vector<std::string>& failures = {});
  void Clear() {
    rows_.clear();
    failures_.clear();
  }
  int Count() const { return static_cast<int>(rows_.size()); }
  const tagTableInfo& Row(int i) const { return rows_[i]; }
  const std::string& Failure(int i) const { return failures_[i]; }

 private:
  std::vector<tagTableInfo> rows_;
  std::vector<std::string> failures_;
};

// Column 2 of the 13 status rows; resultText is the language text of the
// result code, failure what ended the table in its own words (shown after it).
std::array<std::string, 13> TableStatusCells(const tagTableInfo& table, const std::string& resultText,
                                             const std::string& failure = {});

// The daemon status grid: 42 rows, columns 1 and 2.
struct StatusGridCell {
  int row, column;
  std::string text;
};
constexpr int kStatusRows = 42;
bool StatusBandRow(int row);
// The background of a row as 0x00BBGGRR, and its text colour.
int64_t StatusRowBackground(int row);
int64_t StatusRowText(int row);
// The value cells from a 456-byte status record; off/on are "status1" and "status2".
std::vector<StatusGridCell> StatusGridCells(const tagSysStatus& status, const std::string& off, const std::string& on);
