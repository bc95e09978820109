/*
 * Base widget for the pages of a settings sheet. It gates periodic refreshes, colours chosen
 * controls, forwards Escape to the owning window, and remembers which control had the focus. The
 * remembered control is saved when the page hides and focused again after the page is next shown.
 */
#include "conwidgets/my_page.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

CMyPage::CMyPage(QWidget* parent) : QWidget(parent) {}

void CMyPage::ResetAndRefresh() {
  // The gate is reset first, then the data is refreshed at once.
  gate_.Reset();
  RefreshData();
}

bool CMyPage::SkipRefresh(uint32_t key, uint32_t interval) {
  // The gate decides from the key, the interval, the page's connection, node words and active
  // flag, and the current monotonic time.
  return gate_.Skip(key, interval, connection_, nodes_, active_, MonotonicSeconds());
}

void CMyPage::SetEmphasisControls(std::initializer_list<QWidget*> controls) {
  int n = 0;
  for (QWidget* w : controls) {
    // Only the first eight entries are handled; null entries still count toward the eight.
    if (n++ == 8) break;
    if (w) w->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
  }
}

void CMyPage::EnableControls(bool enable, std::initializer_list<QWidget*> controls) {
  for (QWidget* w : controls)
    if (w) w->setEnabled(enable);
}

void CMyPage::keyPressEvent(QKeyEvent* e) {
  if (e->key() != Qt::Key_Escape) {
    QWidget::keyPressEvent(e);
    return;
  }
  // The owner is preferred over the parent widget. The event is posted, so the target handles it
  // after this handler returns.
  QWidget* target = owner_ ? owner_.data() : parentWidget();
  if (target)
    QApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  e->accept();
}

void CMyPage::hideEvent(QHideEvent* e) {
  QWidget* f = QApplication::focusWidget();
  // A focus widget is remembered only if it lies inside this page.
  if (f && isAncestorOf(f)) focus_ = f;
  QWidget::hideEvent(e);
}

void CMyPage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Deferred with a zero-time timer so it runs after the show has been processed; GiveFocusBack
  // checks visibility again.
  QTimer::singleShot(0, this, [this] { GiveFocusBack(); });
}

void CMyPage::GiveFocusBack() {
  if (!isVisible()) return;
  // The remembered control is used only if it can still take the focus.
  if (focus_ && focus_->isVisible() && focus_->isEnabled()) {
    focus_->setFocus();
    return;
  }
  // None remembered: the page's first control that takes the focus.
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    // Only descendants of this page that are visible, enabled and reachable by Tab qualify.
    if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus();
      return;
    }
  }
}
