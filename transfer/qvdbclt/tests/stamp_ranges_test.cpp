// The merge of two stamp lists into ranges to copy and ranges to remove.
#include <gtest/gtest.h>

#include <vector>

#include "qvdbclt/stamp_ranges.h"

namespace {

using List = std::vector<DBStampCount>;
using Ranges = std::vector<DBQueuedRange>;

// Equal only when both lists hold the same number of ranges and, position by position, from, to,
// count and replace all match, so order counts.
bool Same(const Ranges& a, const Ranges& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].from != b[i].from || a[i].to != b[i].to || a[i].count != b[i].count || a[i].replace != b[i].replace)
      return false;
  return true;
}

// Renders ranges as [from,to nCount], with R added for a replace range, so that a failed
// expectation shows what the merge gave.
std::string Show(const Ranges& r) {
  std::string s;
  for (auto& x : r)
    s += "[" + std::to_string(x.from) + "," + std::to_string(x.to) + " n" + std::to_string(x.count) +
         (x.replace ? " R" : "") + "]";
  return s;
}

// One merge case: source and target stamp lists, the range size, and the copy and remove lists
// expected. A stamp's rows are its further value plus one, so {2,1} stands for two rows.
struct Case {
  const char* name;
  List source, target;
  unsigned long size;
  Ranges copy, remove;
};

TEST(StampRanges, MergeCases) {
  // In the second case the size caps stamps per range, not rows: stamps 1 and 2 give [1,2] with
  // three rows, 3 and 4 the next range, and 5 stands alone.
  const Case cases[] = {
      {"equal lists", {{1, 0}, {2, 0}}, {{1, 0}, {2, 0}}, 10, {}, {}},
      {"empty target copies in ranges of the size",
       {{1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}},
       {},
       2,
       {{1, 2, 3, false}, {3, 4, 2, false}, {5, 5, 1, false}},
       {}},
      {"empty source removes one run", {}, {{7, 0}, {9, 2}}, 5, {}, {{7, 9, 4, false}}},
      {"shared stamp with other rows is replaced",
       {{4, 2}},
       {{4, 1}},
       5,
       {{4, 4, 3, true}},
       {}},
      {"interleaved",
       {{1, 0}, {3, 0}, {4, 0}, {8, 0}},
       {{2, 0}, {4, 0}, {6, 0}, {7, 0}, {9, 0}},
       10,
       {{1, 1, 1, false}, {3, 3, 1, false}, {8, 8, 1, false}},
       {{2, 2, 1, false}, {6, 7, 2, false}, {9, 9, 1, false}}},
      {"a copy run stops at the next target stamp",
       {{1, 0}, {2, 0}, {3, 0}, {10, 0}},
       {{3, 0}},
       10,
       {{1, 2, 2, false}, {10, 10, 1, false}},
       {}},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so each case starts from empty lists.
    DBRangeLists out;
    QVDBMergeStampLists(c.source, c.target, c.size, &out);
    EXPECT_TRUE(Same(out.copy, c.copy)) << c.name << ": copy " << Show(out.copy);
    EXPECT_TRUE(Same(out.remove, c.remove)) << c.name << ": remove " << Show(out.remove);
  }
}

// Stamp 1 holds 9999 source rows against 10000 in the target, so its replace range leaves the copy
// list for shrinking; stamp 2 in the next case grows (10001 against 10000) and stays.
TEST(StampRanges, ShrinkingStampsWaitForTheGrowingOnes) {
  struct Shrink {
    const char* name;
    List source, target;
    Ranges copy, shrinking;
  };
  const Shrink cases[] = {
      {"a row moved out of a shared stamp to a new one",
       {{1, 9998}, {5, 0}},
       {{1, 9999}},
       {{5, 5, 1, false}},
       {{1, 1, 9999, true}}},
      {"a row moved between two shared stamps: the growing one is copied, the other waits",
       {{1, 9998}, {2, 10000}},
       {{1, 9999}, {2, 9999}},
       {{2, 2, 10001, true}},
       {{1, 1, 9999, true}}},
      {"a stamp gone from the source is a remove, not a shrink", {{3, 0}}, {{2, 0}}, {{3, 3, 1, false}}, {}},
      {"equal counts are neither", {{4, 2}}, {{4, 2}}, {}, {}},
      {"several shrinking stamps keep their order among new ones",
       {{1, 0}, {2, 0}, {3, 4}, {4, 0}, {6, 0}},
       {{1, 3}, {3, 1}, {4, 1}, {5, 0}},
       {{2, 2, 1, false}, {3, 3, 5, true}, {6, 6, 1, false}},
       {{1, 1, 1, true}, {4, 4, 1, true}}},
  };
  for (const Shrink& c : cases) {
    DBRangeLists lists;
    QVDBMergeStampLists(c.source, c.target, 10, &lists);
    Ranges shrinking;
    // Changes lists.copy in place: what it keeps must match the copy column, and what it takes out
    // must match the shrinking one.
    QVDBKeepShrinking(c.target, &lists.copy, &shrinking);
    EXPECT_TRUE(Same(lists.copy, c.copy)) << c.name << ": copy " << Show(lists.copy);
    EXPECT_TRUE(Same(shrinking, c.shrinking)) << c.name << ": shrinking " << Show(shrinking);
  }
}

TEST(StampRanges, QueueStampsKeepsRepeatsInOneRange) {
  const int64_t stamps[] = {1, 1, 2, 3, 3, 3, 4, 9};
  Ranges out;
  // Sorted stamps at size 2: repeats never split, so 1,1,2 form [1,2] with 3 rows, 3,3,3,4 form
  // [3,4] with 4, and 9 stands alone.
  QVDBQueueStamps(stamps, 8, 2, &out);
  EXPECT_TRUE(Same(out, {{1, 2, 3, false}, {3, 4, 4, false}, {9, 9, 1, false}})) << Show(out);
}

}  // namespace
