// Range lists of a table's comparison and the merge of two ascending stamp
// lists (one per side) into the ranges to copy and the ranges to delete.
#pragma once
#include <cstdint>
#include <vector>

#include "qvdbclt/peer_replies.h"

struct DBQueuedRange {
  int64_t from;
  int64_t to;
  uint32_t count;    // stamps (or rows) the range stands for, for progress
  bool replace;      // the same stamp is held on both sides with other rows: clear it first
};

struct DBRangeLists {
  std::vector<DBQueuedRange> copy;    // rows of the source the target lacks
  std::vector<DBQueuedRange> remove;  // stamps the target holds and the source does not
};

// Merges the source's and the target's stamps of one chunk. Source stamps
// that the target lacks are copied in ranges of at most copySize stamps;
// target stamps the source lacks are removed in one range per run; a stamp
// on both sides with different row counts is copied as a replacing range
// (the caller clears it on the target right before the copy).
void QVDBMergeStampLists(const std::vector<DBStampCount>& source, const std::vector<DBStampCount>& target,
                         unsigned long copySize, DBRangeLists* out);

// Moves the replacing copy ranges of a stamp the target holds with more rows
// than the source from copy to shrinking, in order. Rows may still move out of
// such a stamp by key while the other ranges are stored, so it is settled only
// after them; emptying it earlier would leave a reader short of rows.
void QVDBKeepShrinking(const std::vector<DBStampCount>& target, std::vector<DBQueuedRange>* copy,
                       std::vector<DBQueuedRange>* shrinking);

// Stamps one by one (ascending, repeats allowed) into copy ranges of at most
// size distinct stamps.
void QVDBQueueStamps(const int64_t* stamps, long count, unsigned long size, std::vector<DBQueuedRange>* out);
