// How many stamps one fetch (download) or one upload range spans. The first
// range of a table is sized from an estimate over the columns; later ranges
// from the bytes per stamp measured so far, within the same byte budget, so
// that a table with a small blob column is not fetched one stamp per round
// trip. Measured fetch ranges are not held to the estimate's stamp cap of
// 1000 (2000 for the SQL Server pair), only to the budget and a wide bound.
#pragma once
#include <cstdint>

#include "qvdbplus/table_stru.h"

struct DBRowEstimate {
  uint64_t rowSize = 0;        // bytes; large columns counted at their worst
  unsigned long largeColumns = 0;
};
// Large text types count 10000 bytes, large binary types 500000; every other
// column its length.
DBRowEstimate QVDBEstimateRow(const tagTableStru* columns, unsigned long count);

struct DBSizeRules {
  bool download = true;
  unsigned batch = 0;        // 0 large, 1 medium, 2 small
  bool soap = false;         // the account's connection uses the SOAP transport
  bool sqlServerPair = false;  // local and peer databases are both SQL Server
  uint32_t peerKind = 1;     // the peer's database kind (0 SQL Server, 1 MySQL, 2 Oracle, 3 DB2)
};

class DBRangeSizer {
 public:
  DBRangeSizer(const DBSizeRules& rules, const DBRowEstimate& row);
  // Stamps per copy range: the estimate until a measure exists.
  unsigned long CopySize() const;
  // Stamps per delete range (download) or peer-delete range (upload).
  unsigned long DeleteSize() const { return deleteSize_; }
  bool Measured() const { return stamps_ != 0 && bytes_ != 0; }
  // Bytes that stamps stamps took on the wire.
  void Measure(uint64_t bytes, uint64_t stamps);

 private:
  unsigned long Bound(uint64_t value) const;
  DBSizeRules rules_;
  DBRowEstimate row_;
  uint64_t budget_ = 0;
  unsigned long least_ = 1;
  unsigned long first_ = 1;
  unsigned long deleteSize_ = 1;
  uint64_t bytes_ = 0;
  uint64_t stamps_ = 0;
};

// The last stamp of a request for the stamp ranges of about rows rows from
// from on, by the average spacing of the peer's count stamps over [min, max]:
// the peer reads every stamp of what is asked, so an ask over the whole rest
// of a large table holds the connection for all of it at once. At least from,
// never beyond max.
int64_t QVDBAskEnd(int64_t from, int64_t min, int64_t max, uint64_t count, uint64_t rows);
