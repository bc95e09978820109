// The order of an upload's ranges on a peer that takes the replace form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdbclt/upload_order.h"

namespace {

using List = std::vector<DBStampCount>;
using Ranges = std::vector<DBQueuedRange>;

// Shows only each range's bounds, the only part that the expected strings check.
std::string Show(const Ranges& r) {
  std::string s;
  for (const DBQueuedRange& x : r) s += "[" + std::to_string(x.from) + "," + std::to_string(x.to) + "]";
  return s;
}

// One case: local and peer stamp lists, whether the table is keyed, and the expected grow, settle
// and remove lists as Show prints them.
struct Case {
  const char* name;
  List local, peer;
  bool keyed;
  const char *grow, *settle, *remove;
};

TEST(UploadOrder, GrowFirstShrinkAndRemoveLast) {
  // For the shared stamps, stamp 2 holds 11 local rows against 10 on the peer, so it grows and on
  // a keyed table is settled too; stamp 1, with 9 against 10, only settles.
  const Case cases[] = {
      {"equal", {{1, 9}, {2, 0}}, {{1, 9}, {2, 0}}, false, "", "", ""},
      {"a row moved to a new stamp", {{1, 8}, {5, 0}}, {{1, 9}}, false, "[5,5]", "[1,1]", ""},
      {"the same on a keyed table", {{1, 8}, {5, 0}}, {{1, 9}}, true, "[5,5]", "[1,1]", ""},
      {"a row moved between two shared stamps", {{1, 8}, {2, 10}}, {{1, 9}, {2, 9}}, false, "[2,2]", "[1,1]", ""},
      {"keyed: the grown stamp is settled too", {{1, 8}, {2, 10}}, {{1, 9}, {2, 9}}, true, "[2,2]", "[1,1][2,2]", ""},
      {"the only row of a stamp moved away", {{1, 0}, {4, 0}}, {{1, 0}, {3, 0}}, false, "[4,4]", "", "[3,3]"},
      {"a row deleted", {{1, 8}}, {{1, 9}}, true, "", "[1,1]", ""},
      {"stamps only the peer holds, in one run", {{1, 0}, {9, 0}}, {{1, 0}, {3, 0}, {4, 2}, {9, 0}}, false, "", "",
       "[3,4]"},
      {"the peer lacks the whole chunk", {{1, 0}, {2, 0}}, {}, false, "[1,2]", "", ""},
  };
  for (const Case& c : cases) {
    DBRangeLists lists;
    // The local list plays the source and the peer list the target of the merge.
    QVDBMergeStampLists(c.local, c.peer, 10, &lists);
    DBUploadOrder order;
    QVDBOrderUpload(lists, c.peer, c.keyed, &order);
    EXPECT_EQ(Show(order.grow), c.grow) << c.name;
    EXPECT_EQ(Show(order.settle), c.settle) << c.name;
    EXPECT_EQ(Show(order.remove), c.remove) << c.name;
  }
}

TEST(UploadOrder, AppendsAcrossChunks) {
  DBUploadOrder order;
  // The order is declared once, so the second chunk's ranges append after the first's rather than
  // replacing them.
  for (int64_t base : {0, 100}) {
    DBRangeLists lists;
    const List peer = {{base + 1, 3}, {base + 2, 0}};
    QVDBMergeStampLists({{base + 1, 1}}, peer, 10, &lists);
    QVDBOrderUpload(lists, peer, false, &order);
  }
  EXPECT_EQ(Show(order.settle), "[1,1][101,101]");
  EXPECT_EQ(Show(order.remove), "[2,2][102,102]");
}

}  // namespace
