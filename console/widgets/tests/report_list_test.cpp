/*
 * Exercises CReportListCtrl through a fixture of three columns and given first-column texts. The
 * tests cover check modes under clicks and the space bar, header sorting with the sortDone signal,
 * and record comparison that keeps folder-kind rows first. They also cover the in-place editor's
 * clicks and keys. Rows are addressed by item index and mapped through ViewRow to their place in
 * the view.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "conwidgets/report_list.h"
#include "gui_env.h"

namespace {

using namespace rstate;

// A shown list of three columns and the given first-column texts.
struct ListFixture {
  explicit ListFixture(std::initializer_list<const char*> texts) {
    list.resize(420, 200);
    list.InsertColumn(0, "name", 0, 120);
    list.InsertColumn(1, "size", 2, 120);
    list.InsertColumn(2, "note", 1, 120);
    int i = 0;
    for (const char* t : texts) {
      list.InsertItem(i, t);
      // Column 1 holds the index times ten, so row 2 reads "20" when the editor moves down to it.
      list.SetCellText(i, 1, std::to_string(i * 10));
      // Item data of 100 plus the index shows which item a row is after sorting, for example 101
      // for item 1.
      list.SetItemData(i, 100 + i);
      ++i;
    }
    list.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
  }
  QPoint Cell(int row, int column) {
    return list.visualRect(list.model()->index(list.ViewRow(row), column)).center();
  }
  QPoint Box(int row) {
    QRect r = list.visualRect(list.model()->index(list.ViewRow(row), 0));
    // Ten pixels in from the cell's left edge, so the click lands on the check box.
    return QPoint(r.left() + 10, r.center().y());
  }
  void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(list.viewport(), button, {}, at);
  }
  std::string Order() {
    std::string s;
    for (int v = 0; v < list.GetItemCount(); ++v)
      s += list.model()->index(v, 0).data().toString().toStdString() + " ";
    return s;
  }
  CReportListCtrl list;
};

TEST(ReportList, CheckModesByClick) {
  struct Case {
    int mode;
    bool rowChecked;
    int checkedRows;
    int notices;
    int selected;  // the only selected row afterwards, or -1 when untouched
  } cases[] = {
      {kCheckNone, false, 1, 0, -1},
      {kCheckNormal, true, 2, 1, 1},
      {kCheckSingle, true, 1, 1, 1},
      {kCheckReadOnly, false, 1, 0, -1},
  };
  // Row 0 starts checked and row 2 selected. Clicking row 1's box gives two checked rows in normal
  // mode and makes it the only checked row in single mode. In none and read-only modes nothing
  // changes, the selection included.
  for (const Case& c : cases) {
    ListFixture f{"a", "b", "c"};
    f.list.SetExtendedStyle(CReportListCtrl::kCheckBoxes | CReportListCtrl::kFullRowSelect);
    f.list.SetCheckMode(c.mode);
    f.list.SetCheck(0, true);
    f.list.SetItemFlags(2, kSelected | kFocused);
    QSignalSpy spy(&f.list, &CReportListCtrl::checkChanged);
    f.Click(f.Box(1));
    EXPECT_EQ(f.list.GetCheck(1), c.rowChecked) << c.mode;
    EXPECT_EQ(f.list.CountItemsByState(kChecked), c.checkedRows) << c.mode;
    ASSERT_EQ(spy.count(), c.notices) << c.mode;
    if (c.notices) {
      // The notice carries the row, then the mouse button.
      EXPECT_EQ(spy[0][0].toInt(), 1);
      EXPECT_EQ(spy[0][1].toInt(), static_cast<int>(Qt::LeftButton));
    }
    if (c.selected >= 0) {
      EXPECT_EQ(f.list.CountItemsByState(kSelected), 1) << c.mode;
      EXPECT_TRUE(f.list.IsItemInState(c.selected, kSelected | kFocused)) << c.mode;
    }
    // The space bar never changes a box.
    QTest::keyClick(&f.list, Qt::Key_Space);
    EXPECT_EQ(f.list.GetCheck(1), c.rowChecked) << c.mode;
  }
  ListFixture f{"a", "b", "c"};
  f.list.SetExtendedStyle(CReportListCtrl::kCheckBoxes);
  f.list.SetCheckMode(kCheckSingle);
  // All three rows are set, yet single mode keeps only row 0 checked.
  EXPECT_EQ(f.list.SetItemsStateByMask(kAll, kChecked), 3);
  EXPECT_EQ(f.list.FindNextItemByState(kChecked), 0);
  EXPECT_EQ(f.list.CountItemsByState(kChecked), 1);
  SaveShot(&f.list, "report_list_checks");
}

TEST(ReportList, HeaderClicksSortAscendingThenDescending) {
  // The ascending order -20 9 10 100 shows the comparison is by number; by text, "100" would come
  // before "9".
  ListFixture f{"9", "100", "10", "-20"};
  f.list.SetHeaderSortOff(false);
  QSignalSpy spy(&f.list, &CReportListCtrl::sortDone);
  auto header = [&] {
    QHeaderView* h = f.list.horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 20, h->height() / 2));
  };
  header();
  EXPECT_EQ(f.Order(), "-20 9 10 100 ");
  header();
  EXPECT_EQ(f.Order(), "100 10 9 -20 ");
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy[0][1].toBool(), true);
  EXPECT_EQ(spy[1][0].toInt(), 0);
  EXPECT_EQ(spy[1][1].toBool(), false);
  // A refresh rewriting cells keeps the operator's order and the rows' data.
  f.list.SetCellText(1, 0, "5");
  EXPECT_EQ(f.Order(), "10 9 5 -20 ");
  EXPECT_EQ(f.list.GetSortColumn(), 0);
  EXPECT_EQ(f.list.GetItemData(1), 101u);
}

TEST(ReportList, RecordOrderKeepsFoldersAhead) {
  ListFixture f{"b.txt", "dir", "a.txt"};
  f.list.SetRecordCompare(true);
  f.list.SetHeaderSortOff(false);
  for (int r = 0; r < 3; ++r) {
    ReportFileKey key;
    // Item 1, "dir", gets kind 0 and the others kind 1; with record comparison it stays first in
    // both directions.
    key.kind = r == 1 ? 0 : 1;
    f.list.SetItemFileKey(r, key);
  }
  f.list.SortItems(0, true);
  EXPECT_EQ(f.Order(), "dir a.txt b.txt ");
  f.list.SortItems(0, false);
  EXPECT_EQ(f.Order(), "dir b.txt a.txt ");
}

TEST(ReportList, EditingSequence) {
  ListFixture f{"a", "b", "c"};
  f.list.SetEditable(true);
  QSignalSpy spy(&f.list, &CReportListCtrl::editCommitted);
  f.Click(f.Cell(1, 1));
  EXPECT_FALSE(f.list.IsEditing());  // an unselected row is only selected
  EXPECT_TRUE(f.list.IsItemInState(1, kSelected | kFocused));
  // Row 1 is now selected, so this second click opens the editor on column 2.
  f.Click(f.Cell(1, 2));
  ASSERT_TRUE(f.list.IsEditing());
  QLineEdit* editor = f.list.Editor();
  QTest::keyClick(editor, Qt::Key_Tab);
  EXPECT_TRUE(f.list.IsEditing());
  EXPECT_EQ(editor->text(), QStringLiteral("b"));  // the last column wrapped to column 0
  QTest::keyClicks(editor, QStringLiteral("zz"));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(f.list.IsEditing());
  EXPECT_EQ(f.list.GetCellText(1, 0), "b");
  ASSERT_TRUE(f.list.BeginSubItemEdit(1, 0));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(spy.count(), 0);  // unchanged text: nothing said
  ASSERT_TRUE(f.list.BeginSubItemEdit(1, 1));
  QTest::keyClicks(editor, QStringLiteral("77"));
  // Down commits "77" to row 1, column 1, signals (1, 1) and opens the editor one row below.
  QTest::keyClick(editor, Qt::Key_Down);
  EXPECT_EQ(f.list.GetCellText(1, 1), "77");
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toInt(), 1);
  EXPECT_EQ(spy[0][1].toInt(), 1);
  ASSERT_TRUE(f.list.IsEditing());
  EXPECT_EQ(editor->text(), QStringLiteral("20"));  // the row below, same column
  editor->insert(QStringLiteral("\u4E2D\u6587"));
  SaveShot(&f.list, "report_list_edit");
  f.list.SetCellText(0, 2, "refresh");  // a refresh commits the edit first
  EXPECT_FALSE(f.list.IsEditing());
  // The two inserted characters come back as four bytes in the list's stored text.
  EXPECT_EQ(f.list.GetCellText(2, 1), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(spy.count(), 2);
  EXPECT_FALSE(f.list.BeginSubItemEdit(9, 0));
  EXPECT_EQ(f.list.DeleteItems(kAll), 3);
  // DeleteItems removed all three rows, so item data for row 0 reads 0.
  EXPECT_EQ(f.list.GetItemData(0), 0u);
  EXPECT_FALSE(f.list.IsEditing());
}

}  // namespace
