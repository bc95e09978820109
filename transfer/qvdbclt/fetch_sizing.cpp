#include "qvdbclt/fetch_sizing.h"

#include <algorithm>

namespace {
// [soap][batch]
constexpr uint64_t kFetchBudget[2][3] = {{500000, 100000, 30000}, {50000, 20000, 10000}};
constexpr uint64_t kUploadBudget[2][3] = {{200000, 40000, 10000}, {60000, 20000, 10000}};
constexpr unsigned long kLeast[2][3] = {{20, 10, 3}, {10, 6, 3}};
// Most stamps of a measured fetch range: the byte budget already bounds the
// reply, this only keeps a table of tiny rows from asking for a huge record set
// whose later rows may be far wider than those measured.
constexpr unsigned long kMeasuredFetchMost = 20000;
}  // namespace

DBRowEstimate QVDBEstimateRow(const tagTableStru* columns, unsigned long count) {
  DBRowEstimate e;
  for (unsigned long i = 0; i < count; ++i) {
    unsigned type = columns[i].type;
    if (type >= 13 && type <= 17) {
      e.rowSize += 10000;
      ++e.largeColumns;
    } else if (type >= 18 && type <= 21) {
      e.rowSize += 500000;
      ++e.largeColumns;
    } else {
      e.rowSize += columns[i].length;
    }
  }
  return e;
}

DBRangeSizer::DBRangeSizer(const DBSizeRules& rules, const DBRowEstimate& row) : rules_(rules), row_(row) {
  const int s = rules.soap ? 1 : 0;
  const int b = std::min<unsigned>(rules.batch, 2);
  budget_ = rules.download ? kFetchBudget[s][b] : kUploadBudget[s][b];
  least_ = kLeast[s][b];
  const uint64_t rowSize = std::max<uint64_t>(row.rowSize, 1);
  first_ = Bound(budget_ / rowSize);
  if (rules.download && !rules.sqlServerPair && rules.peerKind == 1) first_ = std::min<unsigned long>(first_, 100);
  if (row.largeColumns > 1) first_ = 1;
  if (rules.download && !rules.sqlServerPair && rules.peerKind == 2 && row.largeColumns > 0) first_ = 1;
  const uint64_t deleteBudget = rules.download ? 500000 : 200000;
  if (rules.sqlServerPair)
    deleteSize_ = static_cast<unsigned long>(std::clamp<uint64_t>(deleteBudget / rowSize, 20, 2000));
  else
    deleteSize_ = static_cast<unsigned long>(std::clamp<uint64_t>(deleteBudget / rowSize, 1, 1000));
  if (row.largeColumns > 1) deleteSize_ = 1;
}

unsigned long DBRangeSizer::Bound(uint64_t value) const {
  if (rules_.sqlServerPair) return static_cast<unsigned long>(std::clamp<uint64_t>(value, least_, 2000));
  return static_cast<unsigned long>(std::clamp<uint64_t>(value, 1, 1000));
}

unsigned long DBRangeSizer::CopySize() const {
  if (stamps_ == 0 || bytes_ == 0) return first_;
  // The peer that stores large values elsewhere keeps its one-stamp rule.
  if (rules_.download && !rules_.sqlServerPair && rules_.peerKind == 2 && row_.largeColumns > 0) return 1;
  const uint64_t perStamp = std::max<uint64_t>(bytes_ / stamps_, 1);
  // Measured fetches are bounded by the bytes they bring, not by the estimate's
  // stamp cap: every round trip costs the peer's read, the wire and a local
  // write pass, so ranges as large as the budget allows keep those few.
  if (rules_.download)
    return static_cast<unsigned long>(
        std::clamp<uint64_t>(budget_ / perStamp, rules_.sqlServerPair ? least_ : 1, kMeasuredFetchMost));
  return Bound(budget_ / perStamp);
}

void DBRangeSizer::Measure(uint64_t bytes, uint64_t stamps) {
  bytes_ += bytes;
  stamps_ += stamps;
}

int64_t QVDBAskEnd(int64_t from, int64_t min, int64_t max, uint64_t count, uint64_t rows) {
  if (from >= max || count == 0 || min > max) return max;
  using Wide = long double;  // stamps may span the whole 64-bit range
  const Wide spacing = (static_cast<Wide>(max) - static_cast<Wide>(min) + 1) / static_cast<Wide>(count);
  const Wide span = std::max<Wide>(1, spacing * static_cast<Wide>(rows));
  if (span > static_cast<Wide>(max) - static_cast<Wide>(from)) return max;
  return static_cast<int64_t>(static_cast<Wide>(from) + span - 1);
}
