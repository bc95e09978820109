/*
 * Tests CPGLogviewForm, which keeps received log pages and tracks the next sequence to request per
 * connection and domain. It also filters the kept entries and collects owners and numbers for the
 * filter lists, and the free functions render an entry as cells and an image. Apply must run
 * before Entry, Filtered, Owners or Numbers have anything to return.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pageforms/logview_form.h"

namespace {

// Builds a log entry whose text is "entry <seq>" and whose default date falls inside the range
// All() covers.
tagQvpLogInfo E(uint32_t seq, const char* who, uint8_t type = 0, uint32_t value = 0, uint32_t date = 20261214,
                uint8_t event = 1) {
  tagQvpLogInfo e{};
  e.sequence = seq;
  e.date = date;
  e.time = 101112;
  e.type = type;
  e.event = event;
  e.value = value;
  std::strcpy(e.who, who);
  std::snprintf(e.text, sizeof e.text, "entry %u", seq);
  return e;
}

LogFilter All() {
  LogFilter f;
  f.firstDate = 20261201;
  f.lastDate = 20261231;
  return f;
}

std::vector<uint32_t> Seqs(const CPGLogviewForm& form, const std::vector<size_t>& rows) {
  std::vector<uint32_t> out;
  for (size_t i : rows) out.push_back(uint32_t{form.Entry(i).sequence});
  return out;
}

TEST(LogviewForm, PagesFollowEachOtherAndTheNextSequenceMovesPast) {
  CPGLogviewForm form;
  int conn = 0;
  // Before any page arrives the next sequence is 0, so the first request starts from scratch.
  EXPECT_EQ(form.NextSequence(&conn, 0, 0), 0u);
  std::vector<tagQvpLogInfo> page;
  for (uint32_t s = 1; s <= kLogPage; ++s) page.push_back(E(s, "a"));
  auto a = form.Apply(0, page, All());
  EXPECT_TRUE(a.fromScratch);
  EXPECT_TRUE(a.fullPage);
  EXPECT_EQ(a.rows.size(), 500u);
  // A full page of 500 entries ending at sequence 500 moves the next request to 501.
  EXPECT_EQ(form.NextSequence(&conn, 0, 0), 501u);
  a = form.Apply(501, {E(501, "b"), E(502, "A")}, All());
  EXPECT_FALSE(a.fromScratch);
  EXPECT_FALSE(a.fullPage);
  EXPECT_EQ(Seqs(form, a.rows), (std::vector<uint32_t>{501, 502}));
  EXPECT_EQ(form.Owners(), (std::vector<std::string>{"b", "a"}));  // newest first, case-blind
  EXPECT_EQ(form.NextSequence(&conn, 0, 0), 503u);
  a = form.Apply(503, {}, All());  // a tick without news
  EXPECT_TRUE(a.rows.empty());
  // An empty reply leaves the next sequence where it was.
  EXPECT_EQ(form.NextSequence(&conn, 0, 0), 503u);
  // The sequence belongs to one connection and domain, so a different domain or a different
  // connection pointer starts again at 0.
  EXPECT_EQ(form.NextSequence(&conn, 0, 1), 0u);  // another domain starts again
  int other = 0;
  form.NextSequence(&conn, 0, 0);
  EXPECT_EQ(form.NextSequence(&other, 0, 0), 0u);
}

TEST(LogviewForm, FiltersByTypeSourceOwnerNumberAndDates) {
  CPGLogviewForm form;
  form.Apply(0,
             {E(1, "alice", 0, 5), E(2, "Bob", 7, 6, 20261214, 3), E(3, "bob", 1, 5, 20261130),
              E(4, "carol", 2, 0xFFFFFFFF, 20261215, 11)},
             All());
  EXPECT_EQ(form.Entry(1).type, 2);  // a type above 2 is the third
  // Entry 3 is dated in November, outside All(), so it appears only when the dates are narrowed to
  // it. Source 4 picks entry 2, whose event is 3, and type 3 picks both entries stored as type 2;
  // a first date after the last date matches nothing.
  struct Case {
    LogFilter f;
    std::vector<uint32_t> want;
  } cases[] = {
      {All(), {1, 2, 4}},
      {[] { auto f = All(); f.type = 3; return f; }(), {2, 4}},
      {[] { auto f = All(); f.source = 4; return f; }(), {2}},
      {[] { auto f = All(); f.owner = "BOB"; return f; }(), {2}},
      {[] { auto f = All(); f.number = 5; return f; }(), {1}},
      {[] { auto f = All(); f.number = 0xFFFFFFFF; return f; }(), {4}},
      {[] { auto f = All(); f.firstDate = 20261130; f.lastDate = 20261130; return f; }(), {3}},
      {[] { auto f = All(); f.firstDate = 20261215; f.lastDate = 20261214; return f; }(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Seqs(form, form.Filtered(c.f)), c.want);
  const auto owners = LogOwnerItems("owner", form.Owners());
  EXPECT_EQ(owners[0].text, "owner");
  EXPECT_EQ(owners[1].text, "carol");
  EXPECT_EQ(ItemIndexByText(owners, "alice"), 3);
  EXPECT_EQ(ItemIndexByText(owners, "zed"), 0);
  // The number list starts with the "# -----" placeholder of id -1. 0xFFFFFFFF shows as "# -1" and
  // comes first, and 5 lands at index 3, behind 6.
  const auto numbers = LogNumberItems(form.Numbers());
  EXPECT_EQ(numbers[0].text, "# -----");
  EXPECT_EQ(numbers[0].id, -1);
  EXPECT_EQ(numbers[1].text, "# -1");
  EXPECT_EQ(numbers[1].id, 0xFFFFFFFFll);
  EXPECT_EQ(AccountIndex(numbers, 5), 3);
}

TEST(LogviewForm, Cells) {
  const std::string types[3] = {"message", "warning", "error"};
  std::string sources[11];
  for (int i = 0; i < 11; ++i) sources[i] = "s" + std::to_string(i);
  // Type 7 maps to the third type text, and date 20260105 and time 101112 are split with dashes
  // and colons. Event 10 indexes the eleventh source name, while event 11 is past all eleven names
  // and leaves the source cell empty.
  EXPECT_EQ(LogEntryCells(E(9, "w", 7, 42, 20260105, 10), types, sources),
            (std::vector<std::string>{"error", "2026-01-05", "10:11:12", "s10", "w", "# 42", "entry 9"}));
  EXPECT_EQ(LogEntryCells(E(9, "w", 0, 0, 20260105, 11), types, sources)[3], "");
  EXPECT_EQ(LogEntryImage(E(1, "", 7)), 2);
}

}  // namespace
