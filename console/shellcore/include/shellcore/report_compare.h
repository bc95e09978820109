// Row orderings of the report list: number-aware text order and the remote
// file page's record order. Texts are GBK.
#pragma once
#include <cstdint>
#include <string_view>

// <0, 0, >0. Numbers (digits, ',' and '%', a leading '-', up to '.' or 26
// characters) compare by sign, then by value, then by the rest as text;
// anything else compares as text without regard to case, a GBK character
// at a time.
int ReportTextCompare(std::string_view a, std::string_view b);

// Case-blind GBK text order (trail bytes are never folded).
int ReportNoCaseCompare(std::string_view a, std::string_view b);

struct ReportFileKey {
  uint32_t kind = 0;  // lower kinds (folders) stay ahead in either direction
  uint64_t size = 0;
  uint64_t writeTime = 0;
  uint32_t accessTick = 0;
  uint32_t count = 0;
};

// Record order within a kind by the sort column: 1 size, 2 write time,
// 3 access tick, 4 count, else the name. kindFirst tells the caller the
// result must not be reversed for a descending sort.
int ReportRecordCompare(const ReportFileKey& a, std::string_view nameA, const ReportFileKey& b,
                        std::string_view nameB, int column, bool* kindDecided);
