/*
 * A horizontal splitter with panes that cannot collapse; after the normal paint it draws a dark
 * line and a light line across its 6-pixel top margin.
 */
#include "conwidgets/flat_splitter.h"

#include <QPainter>

CFlatSplitterWnd::CFlatSplitterWnd(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
  setHandleWidth(4);
  setChildrenCollapsible(false);
  setContentsMargins(0, 6, 0, 0);
  setStyleSheet(QStringLiteral("QSplitter::handle { background: palette(button); }"));
}

void CFlatSplitterWnd::paintEvent(QPaintEvent* e) {
  QSplitter::paintEvent(e);
  QPainter p(this);
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(0, 0, width(), 0);
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(0, 1, width(), 1);
}
