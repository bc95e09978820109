/*
 * Tests that table figures kept per account number and table name come back only for that account,
 * under any letter case of the name and into the figure fields alone, and that keeping the same
 * pair again replaces the entry.
 */
#include "qvdbclt/table_figures.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(TableFigures, KeptPerAccountAndTableWithoutRegardToCase) {
  tagTableInfo done{};
  done.peerRows = 120, done.localRows = 118, done.deleted = 2, done.updated = 3, done.inserted = 4, done.bytes = 5000;
  QVDBKeepTableFigures(7, "Orders", done);

  tagTableInfo shown{};
  std::strcpy(shown.name, "ORDERS");
  shown.state = 5;
  ASSERT_TRUE(QVDBRestoreTableFigures(7, "orders", &shown));
  EXPECT_EQ(+shown.peerRows, 120);
  EXPECT_EQ(+shown.bytes, 5000u);
  EXPECT_EQ(+shown.state, 5);  // only the figures come back
  EXPECT_STREQ(shown.name, "ORDERS");
  EXPECT_FALSE(QVDBRestoreTableFigures(8, "orders", &shown));

  done.bytes = 9;
  QVDBKeepTableFigures(7, "ORDERS", done);  // the same pair again: replaced, not added
  QVDBRestoreTableFigures(7, "Orders", &shown);
  EXPECT_EQ(+shown.bytes, 9u);

  // A 90-character name that was kept is found again by its first 67 characters.
  std::string longName(90, 't');
  QVDBKeepTableFigures(7, longName.c_str(), done);
  EXPECT_TRUE(QVDBRestoreTableFigures(7, std::string(67, 't').c_str(), &shown));
}
