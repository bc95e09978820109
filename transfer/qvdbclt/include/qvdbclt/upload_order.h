// The order in which an upload changes a peer's table when the peer takes
// the replace form of its insert: what the peer's table gains goes first,
// what it loses last, so that a reader of it never counts fewer rows than
// the local table holds (a moved row may be seen twice for a moment, never
// missed).
#pragma once
#include <vector>

#include "qvdbclt/peer_replies.h"
#include "qvdbclt/stamp_ranges.h"

struct DBUploadOrder {
  std::vector<DBQueuedRange> grow;    // sent at once: stamps the peer lacks or holds fewer rows of
  std::vector<DBQueuedRange> settle;  // asked again after the pass's other ranges; replaced if they still differ
  std::vector<DBQueuedRange> remove;  // stamps only the peer holds: deleted after the settling
};

// Sorts one chunk's merge (QVDBMergeStampLists of the local stamps over the
// peer's stamps peer, ascending) into out, appending. A stamp held on both
// sides goes to grow when the local side holds more rows of it, else to
// settle: the rows it loses may be rows that moved to a stamp sent later. On
// a keyed table a grown stamp is stored over by key, which leaves the rows
// of it the local side no longer has: it is settled too.
void QVDBOrderUpload(const DBRangeLists& lists, const std::vector<DBStampCount>& peer, bool keyed,
                     DBUploadOrder* out);
