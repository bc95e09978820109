/*
 * Checks CPGDbsReplaceForm, which parses a database service account's replace text of old|new|
 * pairs into rows and rebuilds it. It also checks CDlgTextReplaceForm::Check, which validates one
 * pair typed in its dialog. The tests fix the parsing rules, the 256-row cap, the kMaxText byte
 * limit that a new or changed row must fit, and the characters a pair may not hold.
 */
#include "acctforms/replace_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using Pair = CPGDbsReplaceForm::Pair;

// Each field ends at '|' and fields are taken two at a time. An empty new text still makes a pair
// ("a||"), and text starting with '|' gives no rows. The length passed to FromText counts the
// terminator.
TEST(ReplaceText, ReadAsTheDaemonReadsIt) {
  struct Case {
    std::string text;
    size_t rows;
    std::string lastOld, lastNew;
  } cases[] = {
      {"a|b|c|d|", 2, "c", "d"},
      {"a|b|c", 1, "a", "b"},  // a field without its partner is not a pair
      {"a||", 1, "a", ""},
      {"|b|c|d|", 0, "", ""},
      {"a|b||x|c|d|", 1, "a", "b"},  // an empty old text ends the list
      {"", 0, "", ""},
  };
  for (const Case& c : cases) {
    CPGDbsReplaceForm form;
    form.FromText(c.text.c_str(), c.text.size() + 1);
    ASSERT_EQ(form.rows.size(), c.rows) << c.text;
    if (c.rows) {
      EXPECT_EQ(form.rows.back().oldText, c.lastOld) << c.text;
      EXPECT_EQ(form.rows.back().newText, c.lastNew) << c.text;
    }
  }
}

TEST(ReplaceText, TwoPairsSaveAsTheyCame) {
  auto record = std::make_unique<tagAccountDBService>();
  std::memset(record.get(), 0, sizeof *record);
  std::strcpy(record->replace, "a|b|c|d|");
  std::memset(record->replace + 9, 'x', 20);  // stale bytes after the text are cleared
  CPGDbsReplaceForm form;
  form.FromRecord(*record);
  form.ToRecord(record.get());
  // Loading and saving two pairs gives back the same text.
  EXPECT_STREQ(record->replace, "a|b|c|d|");
  EXPECT_EQ(record->replace[9], '\0');
}

// The text holds 257 pairs, but reading stops at 256 rows. CanPut refuses a new row at index
// rows.size() as Full.
TEST(ReplaceText, AtMost256PairsAreRead) {
  std::string text;
  for (int i = 0; i < 257; ++i) text += "o|n|";
  CPGDbsReplaceForm form;
  form.FromText(text.c_str(), text.size() + 1);
  EXPECT_EQ(form.rows.size(), 256u);
  EXPECT_EQ(form.CanPut(form.rows.size(), {"a", "b"}), CPGDbsReplaceForm::Refusal::Full);
  EXPECT_EQ(form.CanPut(0, {"a", "b"}), CPGDbsReplaceForm::Refusal::None);  // a change still fits
}

TEST(ReplaceText, APairThatPassesTheDaemonsLimitIsRefused) {
  CPGDbsReplaceForm form;
  // 59 pairs of 63 + 1 + 0 + 1 ... keep it simple: rows of 64 bytes each ("63|" + "|").
  for (int i = 0; i < 59; ++i) form.rows.push_back({std::string(62, 'a'), ""});  // 64 bytes a row
  // Each row is 62 'a's plus two '|' separators, 64 bytes, so 59 rows use 3776 bytes.
  const size_t used = form.Text().size();
  ASSERT_EQ(used, 59u * 64);
  const size_t room = CPGDbsReplaceForm::kMaxText - used;  // 24
  struct Case {
    size_t row;
    size_t oldSize;
    CPGDbsReplaceForm::Refusal refusal;
  } cases[] = {
      {59, room - 2, CPGDbsReplaceForm::Refusal::None},
      {59, room - 1, CPGDbsReplaceForm::Refusal::TooLong},
      {0, 62, CPGDbsReplaceForm::Refusal::None},  // a modified row replaces its own length
      {0, 63, CPGDbsReplaceForm::Refusal::None},
  };
  // A new row costs its old text plus two separators, so an old text of room - 2 bytes fills the
  // text exactly, and room - 1 is TooLong. Changing row 0 first gives back its 64 bytes, so a
  // 63-byte old text (65 bytes in all) still fits.
  for (const Case& c : cases)
    EXPECT_EQ(form.CanPut(c.row, {std::string(c.oldSize, 'b'), ""}), c.refusal) << c.row << " " << c.oldSize;
  form.rows.push_back({std::string(room - 2, 'b'), ""});
  // Adding that row fills the text to exactly kMaxText, the limit CanPut allowed.
  EXPECT_EQ(form.Text().size(), CPGDbsReplaceForm::kMaxText);
}

TEST(ReplaceText, DialogRefusesWhatTheDaemonWouldSplit) {
  using R = CDlgTextReplaceForm::Refusal;
  struct Case {
    std::string oldText, newText;
    R refusal;
  } cases[] = {
      {"a", "", R::None},
      {"", "b", R::EmptyOld},
      {std::string(63, 'a'), std::string(63, 'b'), R::None},
      {std::string(64, 'a'), "", R::TooLong},
      {"a", std::string(64, 'b'), R::TooLong},
      {"a|b", "c", R::Separator},
      {"a", "\x81\x7C", R::Separator},  // the GBK character whose trail byte is '|'
      {"\xD6\xD0\xCE\xC4", "x", R::None},
  };
  // Old and new texts may each be 63 bytes but not 64. The old text may not be empty. Neither may
  // contain the '|' byte, even inside a double-byte character, while double-byte text without that
  // byte passes.
  for (const Case& c : cases) EXPECT_EQ(CDlgTextReplaceForm::Check(c.oldText, c.newText), c.refusal) << c.oldText;
}

}  // namespace
