/*
 * A flat tool button that switches between a hot and a normal icon and text colour as the mouse
 * enters and leaves or the button is held down. The setters store the looks and call ApplyLook,
 * which picks the set that matches the current state.
 */
#include "conwidgets/flat_button.h"

#include <QEnterEvent>

CFlatButton::CFlatButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void CFlatButton::SetAlign(int align) {
  setToolButtonStyle(align == 1 ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
}

// Showing text keeps a text style already set, and turns icon-only into text beside the icon.
void CFlatButton::SetShowText(bool show) {
  setToolButtonStyle(show ? (toolButtonStyle() == Qt::ToolButtonIconOnly ? Qt::ToolButtonTextBesideIcon
                                                                         : toolButtonStyle())
                          : Qt::ToolButtonIconOnly);
}

void CFlatButton::SetIcon(const QIcon& hot, const QIcon& normal) {
  hotIcon_ = hot;
  // A null normal icon reuses the hot one.
  normalIcon_ = normal.isNull() ? hot : normal;
  ApplyLook();
}

// -1 drops the button's own cursor; any other value gives the pointing hand.
void CFlatButton::SetCursorRes(int res) {
  if (res == -1)
    unsetCursor();
  else
    setCursor(Qt::PointingHandCursor);
}

void CFlatButton::SetColours(const QColor& normal, const QColor& hot) {
  normalColour_ = normal;
  hotColour_ = hot;
  ApplyLook();
}

void CFlatButton::SetFlat(bool flat) {
  flat_ = flat;
  setAutoRaise(flat);
}

void CFlatButton::SetFocusInFlat(bool show) { focusInFlat_ = show; }

void CFlatButton::enterEvent(QEnterEvent* e) {
  hot_ = true;
  ApplyLook();
  QToolButton::enterEvent(e);
}

void CFlatButton::leaveEvent(QEvent* e) {
  hot_ = false;
  ApplyLook();
  QToolButton::leaveEvent(e);
}

void CFlatButton::focusInEvent(QFocusEvent* e) {
  // The focus frame shows only off flat mode or when asked for in flat mode.
  setAttribute(Qt::WA_MacShowFocusRect, !flat_ || focusInFlat_);
  QToolButton::focusInEvent(e);
}

void CFlatButton::ApplyLook() {
  bool lit = hot_ || isDown();
  const QIcon& icon = lit ? hotIcon_ : normalIcon_;
  // A null icon leaves the current icon in place, and an invalid colour clears the style sheet.
  if (!icon.isNull()) setIcon(icon);
  const QColor& colour = lit ? hotColour_ : normalColour_;
  setStyleSheet(colour.isValid() ? QStringLiteral("QToolButton { color: %1; }").arg(colour.name())
                                 : QString());
}
