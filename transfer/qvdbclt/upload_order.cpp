/*
 * Appends one chunk's ranges to an upload order: plain copies grow; a replace range grows when its
 * count passes the peer's rows at its first stamp, and settles as well if the table is keyed;
 * otherwise it only settles. Removes are appended unchanged.
 */
#include "qvdbclt/upload_order.h"

#include <algorithm>

void QVDBOrderUpload(const DBRangeLists& lists, const std::vector<DBStampCount>& peer, bool keyed,
                     DBUploadOrder* out) {
  for (const DBQueuedRange& r : lists.copy) {
    if (!r.replace) {
      out->grow.push_back(r);
      continue;
    }
    auto at = std::lower_bound(peer.begin(), peer.end(), r.from,
                               [](const DBStampCount& c, int64_t stamp) { return c.stamp < stamp; });
    // Peer {1,9} holds 10 rows; a stamp the peer lacks holds none.
    const uint64_t peerRows = at != peer.end() && at->stamp == r.from ? uint64_t{at->further} + 1 : 0;
    if (r.count > peerRows) {
      out->grow.push_back(r);
      if (keyed) out->settle.push_back(r);
    } else {
      out->settle.push_back(r);
    }
  }
  out->remove.insert(out->remove.end(), lists.remove.begin(), lists.remove.end());
}
