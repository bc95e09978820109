// The statistics pages' forms: the totals rows of 2022 (with the database
// kinds' swapped columns), the table reports of 3402, the 30 days of 2021, the
// date range a request carries and the default range. Texts are GBK or ASCII.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pageforms/online_form.h"
#include "qvinfoctrl/table_info.h"
#include "qvplus/trans_stats.h"

// Totals (kind of the page decides columns 6 and 7 and the headers).
const std::vector<PageColumn>& TotalInfoColumns();
// The header key of column i (0-based): "list%d", or "dblist5" to "dblist8" for
// columns 4 to 7 of kinds 5 and 6.
std::string TotalInfoHeaderKey(int kind, int column);
std::vector<std::string> TotalInfoCells(int kind, const tagTotalInfo& row);
inline int TotalInfoImage(const tagTotalInfo& row) { return row.kind <= 3 ? row.kind : 0; }

// Table reports.
const std::vector<PageColumn>& TableInfoColumns();
std::vector<std::string> TableInfoCells(const tagTBRPTInfo& row);

// The 30 days of one account.
const std::vector<PageColumn>& TransInfoColumns();
std::string TransInfoHeaderKey(int kind, int column);
// The rows shown: every day up to the first one dated before 20000000.
std::vector<std::vector<std::string>> TransInfoRows(const std::vector<tagTransDayInfo>& days);

// (earlier, later) of two YYYYMMDD dates.
std::pair<uint32_t, uint32_t> AscendingDates(uint32_t a, uint32_t b);
// A new page's range: today - 6 days to today.
std::pair<uint32_t, uint32_t> LastWeek(uint32_t today);
// Whether a list of rows is emptied before n rows are written (more than n + 3 rows).
inline bool EmptyListFirst(int rows, int n) { return rows > n + 3; }
