/*
 * Widget tests for the flat button, the lockable table header, the icon status bar and the flat
 * splitter. They drive shown windows with synthetic Qt events and QTest input, assert on the
 * resulting state, and save screenshots through SaveShot where useful.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "conwidgets/flat_button.h"
#include "conwidgets/flat_splitter.h"
#include "conwidgets/icon_status_bar.h"
#include "conwidgets/lock_header.h"
#include "gui_env.h"

namespace {

// A 16x16 single-colour pixmap, so a test can sample the centre pixel at (8, 8) and tell which of
// two icons the button is showing.
QIcon Solid(Qt::GlobalColor c) {
  QPixmap p(16, 16);
  p.fill(c);
  return QIcon(p);
}

TEST(FlatButton, RaisesUnderTheMouseAndStaysPressedWhenDraggedOff) {
  QWidget host;
  host.resize(200, 80);
  auto* b = new CFlatButton(&host);
  b->setText(QStringLiteral("OK"));
  b->SetIcon(Solid(Qt::red), Solid(Qt::gray));
  b->setGeometry(10, 10, 80, 24);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_TRUE(b->autoRaise());
  EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
  // Enter and leave are sent directly rather than by moving the real cursor, so the hot state does
  // not depend on where the pointer happens to be.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(15, 15));
  QApplication::sendEvent(b, &enter);
  EXPECT_TRUE(b->IsHot());
  EXPECT_EQ(b->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(b, &leave);
  EXPECT_FALSE(b->IsHot());
  EXPECT_EQ(b->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::gray));
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(b->isDown());
  // The move has no triggering button but holds LeftButton. The point (150, 60) lies well outside
  // the 80x24 button, so this models dragging away while pressed.
  QMouseEvent drag(QEvent::MouseMove, QPointF(150, 60), QPointF(150, 60), QPointF(160, 70), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(b, &drag);
  QTest::mouseMove(b, QPoint(5, 5));  // back over it: still the same press
  EXPECT_TRUE(b->isDown());
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(b->isDown());
  b->SetCursorRes(-1);
  EXPECT_FALSE(b->testAttribute(Qt::WA_SetCursor));
  SaveShot(&host, "flat_button");
}

TEST(LockHeader, ADividerDragLeavesTheWidthWhileLocked) {
  QStandardItemModel model(3, 3);
  for (bool lock : {true, false}) {
    QTableView view;
    auto* header = new CLockHeaderCtrl(&view);
    view.setHorizontalHeader(header);
    view.setModel(&model);
    view.resize(400, 200);
    header->resizeSection(0, 100);
    header->SetLock(lock);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // One pixel left of section 0's right edge, which is where the resize handle of the 100-pixel
    // section sits.
    QPoint divider(header->sectionViewportPosition(0) + 100 - 1, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, divider);
    QMouseEvent move(QEvent::MouseMove, QPointF(divider + QPoint(60, 0)), QPointF(divider + QPoint(60, 0)),
                     QPointF(divider + QPoint(60, 0)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, divider + QPoint(60, 0));
    if (lock)
      EXPECT_EQ(header->sectionSize(0), 100);
    else
      EXPECT_GT(header->sectionSize(0), 100);  // the drag itself works
  }
}

TEST(IconStatusBar, FivePanesOfTheirWidthsAndTextBehindTheIcon) {
  QWidget host;
  host.resize(600, 60);
  auto* bar = new CIconStatusBar(&host);
  bar->setGeometry(0, 20, 600, 24);
  ASSERT_TRUE(bar->SetIndicators(5));
  // Nine indicators are refused and the earlier five stay, as PaneCount then confirms.
  EXPECT_FALSE(bar->SetIndicators(9));
  EXPECT_EQ(bar->PaneCount(), 5);
  const int widths[] = {80, 90, 90, 74};
  for (int i = 1; i <= 4; ++i) bar->SetPaneWidth(i, widths[i - 1]);
  bar->SetPaneIcons(1, Solid(Qt::blue));
  bar->SetPaneText(1, QStringLiteral("12"));
  bar->SetPaneText(4, QStringLiteral("12:00:00"));
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(bar->PaneWidth(i), widths[i - 1]) << i;
  EXPECT_GE(bar->minimumHeight(), 20);
  // Only pane 1 was given an icon, and its text's left edge is pinned at 20 pixels past pane 4's.
  EXPECT_EQ(bar->PaneTextRect(1).left(), bar->PaneTextRect(4).left() + 20);
  SaveShot(&host, "status_bar");
  CFlatSplitterWnd splitter;
  EXPECT_EQ(splitter.handleWidth(), 4);
  EXPECT_EQ(splitter.contentsMargins().top(), 6);
}

}  // namespace
