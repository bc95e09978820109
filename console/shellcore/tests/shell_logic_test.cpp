/*
 * Tests three pieces of shell logic: the gate that skips a repeated page refresh, the conversion
 * between chosen folders and paths relative to a base, and the back/next navigation history with
 * pruning and a size cap.
 */
#include <gtest/gtest.h>

#include "shellcore/folder_paths.h"
#include "shellcore/nav_history.h"
#include "shellcore/page_refresh.h"

namespace {

TEST(PageRefreshGate, SkipsOnlyTheSameRefreshWithinItsInterval) {
  int connA = 0, connB = 0;
  const PageRefreshGate::Nodes n{1, 2, 3};
  struct Step {
    uint32_t key;
    const void* conn;
    PageRefreshGate::Nodes nodes;
    bool active;
    double now;
    bool reset;
    bool skip;
  } steps[] = {
      {3023, &connA, n, true, 100, false, false},          // first refresh runs
      {3023, &connA, n, true, 102, false, true},           // 2 s later with interval 3
      {3023, &connA, n, true, 102, true, false},           // after Refresh at once
      {3023, &connA, n, false, 200, false, true},          // hidden page never
      {3023, nullptr, n, true, 200, false, true},          // no connection
      {3023, &connB, n, true, 102.5, false, false},        // another connection
      {3023, &connB, {1, 7, 3}, true, 102.6, false, false},// another node
      {3020, &connB, {1, 7, 3}, true, 102.7, false, false},// another key
      {3020, &connB, {1, 7, 3}, true, 105.7, false, false},// the interval passed
  };
  // One gate serves every step, so each step sees the refreshes recorded by the steps before it.
  PageRefreshGate gate;
  for (const Step& s : steps) {
    if (s.reset) gate.Reset();
    EXPECT_EQ(gate.Skip(s.key, 3, s.conn, s.nodes, s.active, s.now), s.skip) << s.now;
  }
}

TEST(FolderPaths, RelativeAndStartPaths) {
  // FolderRelativePath returns chosen folders with a trailing slash. It climbs with ../ under a
  // shared parent, keeps the root and unrelated paths absolute, and compares case-sensitively.
  struct Case {
    const char *base, *chosen, *relative;
  } cases[] = {
      {"/opt/prog", "/opt/prog/", ""},           {"/opt/prog", "/", "/"},
      {"/opt/prog", "/opt/prog/data/in", "data/in/"}, {"/opt/prog", "/opt/other/", "../other/"},
      {"/opt/prog/bin", "/opt/prog/", "../"},    {"/opt/prog/bin", "/opt/prog/x/", "../x/"},
      {"/opt/prog/bin", "/a/b/", "/a/b/"},       {"/opt/prog", "/opt/Prog/", "../Prog/"},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderRelativePath(c.chosen, c.base), c.relative) << c.chosen;
  // FolderStartPath resolves a relative start against the base and drops a trailing slash; an
  // empty start stays empty.
  EXPECT_EQ(FolderStartPath("/opt/prog/bin", "../data"), "/opt/prog/data");
  EXPECT_EQ(FolderStartPath("/opt/prog/bin", "/logs/"), "/logs");
  EXPECT_EQ(FolderStartPath("/opt/prog/bin", ""), "");
}

TEST(NavHistory, BackNextAndDroppedNodes) {
  NavHistory h;
  h.Record({1, 0});
  EXPECT_FALSE(h.CanBack());
  h.Record({1, 0});  // the same page again adds nothing
  h.Record({2, 1});
  h.Record({3, 2});
  auto b = h.Back();
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (NavEntry{2, 1}));
  h.Record(*b);  // the selection Back makes records nothing
  h.EndMove();
  EXPECT_TRUE(h.CanNext());
  EXPECT_EQ(*h.Back(), (NavEntry{1, 0}));
  h.EndMove();
  EXPECT_EQ(*h.Next(), (NavEntry{2, 1}));
  h.EndMove();
  EXPECT_TRUE(h.CanNext());  // the forward entry survives
  // Domain 2 is deleted: its entry is dropped, Back goes to node 1.
  h.Prune([](uint64_t node) { return node != 2; });
  EXPECT_EQ(h.Position(), 1);
  EXPECT_FALSE(h.CanBack());
  EXPECT_EQ(*h.Next(), (NavEntry{3, 2}));
  h.EndMove();
  // Three hundred new pages exceed kShiftAt, yet the list stays within it and still ends with the
  // newest page at the current position.
  for (uint32_t i = 0; i < 300; ++i) h.Record({100 + i, 1});
  EXPECT_LE(h.Entries().size(), static_cast<size_t>(NavHistory::kShiftAt));
  EXPECT_EQ(h.Entries()[h.Position() - 1], (NavEntry{399, 1}));
  EXPECT_EQ(*h.Back(), (NavEntry{398, 1}));
}

}  // namespace
