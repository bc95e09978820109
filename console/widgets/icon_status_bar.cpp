/*
 * A status bar with a stretching message label as pane 0 and a row of fixed-width framed panes,
 * each drawing an optional icon and centred text. Pane n above 0 lives in panes_[n - 1], so the
 * accessors shift the index by one.
 */
#include "conwidgets/icon_status_bar.h"

#include <QLabel>
#include <QPainter>

class IconPane : public QFrame {
 public:
  explicit IconPane(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
  }
  QIcon icon;
  QString text;
  // Text starts 20 pixels to the right when an icon is shown, leaving room for the 16-pixel icon
  // drawn 4 pixels in.
  QRect TextRect() const {
    QRect r = contentsRect();
    if (!icon.isNull()) r.setLeft(r.left() + 20);
    return r;
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    QPainter p(this);
    if (!icon.isNull()) {
      QRect ir(contentsRect().left() + 4, (height() - 15) / 2, 16, 15);
      icon.paint(&p, ir);
    }
    p.drawText(TextRect(), Qt::AlignCenter | Qt::TextSingleLine, text);
  }
};

CIconStatusBar::CIconStatusBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  message_ = new QLabel(this);
  addWidget(message_, 1);
}

// count includes the message pane, so count 3 builds two icon panes; panes from an earlier call
// are deleted first.
bool CIconStatusBar::SetIndicators(int count) {
  if (count < 1 || count > kMaxPanes) return false;
  for (IconPane* p : panes_) delete p;
  panes_.clear();
  for (int i = 1; i < count; ++i) {
    auto* pane = new IconPane(this);
    pane->setFixedWidth(60);
    addPermanentWidget(pane);
    panes_.push_back(pane);
  }
  setMinimumHeight(20);
  return true;
}

void CIconStatusBar::SetPaneIcons(int pane, const QIcon& icon) {
  if (pane < 1 || pane >= PaneCount()) return;
  panes_[pane - 1]->icon = icon;
  panes_[pane - 1]->update();
}

void CIconStatusBar::SetPaneWidth(int pane, int width) {
  if (pane < 1 || pane >= PaneCount()) return;
  panes_[pane - 1]->setFixedWidth(width);
}

void CIconStatusBar::SetPaneText(int pane, const QString& text) {
  if (pane == 0) {
    message_->setText(text);
  } else if (pane < PaneCount()) {
    panes_[pane - 1]->text = text;
    panes_[pane - 1]->update();
  }
}

int CIconStatusBar::PaneWidth(int pane) const {
  if (pane == 0) return message_->width();
  return pane < PaneCount() ? panes_[pane - 1]->width() : 0;
}

QString CIconStatusBar::PaneText(int pane) const {
  if (pane == 0) return message_->text();
  return pane < PaneCount() ? panes_[pane - 1]->text : QString();
}

// Pane 0 has no text rect, and out-of-range panes give an empty rect.
QRect CIconStatusBar::PaneTextRect(int pane) const {
  return pane >= 1 && pane < PaneCount() ? panes_[pane - 1]->TextRect() : QRect();
}
