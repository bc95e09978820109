/*
 * Turns ascending stamp lists into ranges to fetch or delete, counting rows as 1 + further per
 * stamp. Stamps found only in source become copy ranges of at most copySize stamps, and runs found
 * only in target become remove ranges. A stamp on both sides with differing counts becomes a
 * one-stamp replace range. QVDBKeepShrinking moves the replace ranges whose target holds more rows
 * into a separate list.
 */
#include "qvdbclt/stamp_ranges.h"

#include <algorithm>

void QVDBMergeStampLists(const std::vector<DBStampCount>& source, const std::vector<DBStampCount>& target,
                         unsigned long copySize, DBRangeLists* out) {
  // A size of 0 is taken as 1, so each copy range holds at least one stamp.
  const unsigned long size = std::max<unsigned long>(copySize, 1);
  size_t s = 0, t = 0;
  // Source stamps from s on that lie below limit (exclusive; none when !bounded), in ranges of size.
  auto copyRun = [&](bool bounded, int64_t limit) {
    while (s < source.size() && (!bounded || source[s].stamp < limit)) {
      DBQueuedRange r{source[s].stamp, source[s].stamp, 0, false};
      unsigned long taken = 0;
      while (s < source.size() && (!bounded || source[s].stamp < limit) && taken < size) {
        r.to = source[s].stamp;
        r.count += 1 + source[s].further;
        ++taken;
        ++s;
      }
      out->copy.push_back(r);
    }
  };
  // Every target stamp below the limit goes into one remove range; size does not cut it.
  auto removeRun = [&](bool bounded, int64_t limit) {
    if (t >= target.size() || (bounded && target[t].stamp >= limit)) return;
    DBQueuedRange r{target[t].stamp, target[t].stamp, 0, false};
    while (t < target.size() && (!bounded || target[t].stamp < limit)) {
      r.to = target[t].stamp;
      r.count += 1 + target[t].further;
      ++t;
    }
    out->remove.push_back(r);
  };
  // With source 1,2,3,5, target 3,4 and size 2: copy [1,2], nothing for 3, remove [4,4], then copy
  // [5,5] after the loop.
  while (s < source.size() && t < target.size()) {
    if (source[s].stamp == target[t].stamp) {
      if (source[s].further != target[t].further)
        out->copy.push_back({source[s].stamp, source[s].stamp, 1 + source[s].further, true});
      ++s;
      ++t;
    } else if (source[s].stamp < target[t].stamp) {
      copyRun(true, target[t].stamp);
    } else {
      removeRun(true, source[s].stamp);
    }
  }
  copyRun(false, 0);
  removeRun(false, 0);
}

void QVDBKeepShrinking(const std::vector<DBStampCount>& target, std::vector<DBQueuedRange>* copy,
                       std::vector<DBQueuedRange>* shrinking) {
  auto more = [&](const DBQueuedRange& r) {
    if (!r.replace) return false;
    auto at = std::lower_bound(target.begin(), target.end(), r.from,
                               [](const DBStampCount& c, int64_t stamp) { return c.stamp < stamp; });
    // Widened to 64 bits so further + 1 cannot wrap before it is compared.
    return at != target.end() && at->stamp == r.from && uint64_t{at->further} + 1 > r.count;
  };
  // Order is kept on both sides of the partition.
  auto kept = std::stable_partition(copy->begin(), copy->end(), [&](const DBQueuedRange& r) { return !more(r); });
  shrinking->insert(shrinking->end(), kept, copy->end());
  copy->erase(kept, copy->end());
}

void QVDBQueueStamps(const int64_t* stamps, long count, unsigned long size, std::vector<DBQueuedRange>* out) {
  const unsigned long most = std::max<unsigned long>(size, 1);
  long i = 0;
  while (i < count) {
    DBQueuedRange r{stamps[i], stamps[i], 0, false};
    unsigned long distinct = 0;
    // Repeats of the last stamp join the range past the limit, so a stamp never spans two ranges.
    while (i < count && (distinct < most || stamps[i] == r.to)) {
      // The first entry already equals r.to, so r.count == 0 is what counts it.
      if (stamps[i] != r.to || r.count == 0) ++distinct;
      r.to = stamps[i];
      ++r.count;
      ++i;
    }
    out->push_back(r);
  }
}
