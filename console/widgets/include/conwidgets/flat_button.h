// A button without a border until the mouse is over it (the OK, Cancel,
// Submit and Refresh buttons of every page and sheet).
#pragma once
#include <QColor>
#include <QToolButton>

class CFlatButton : public QToolButton {
 public:
  explicit CFlatButton(QWidget* parent = nullptr);

  // 0: icon left of the text, 1: above it.
  void SetAlign(int align);
  void SetShowText(bool show);
  // hot: shown while the mouse is over the button or it is pressed.
  void SetIcon(const QIcon& hot, const QIcon& normal);
  // The hand by default; -1: the arrow of the parent.
  void SetCursorRes(int res);
  void SetColours(const QColor& normal, const QColor& hot);
  void SetFlat(bool flat);
  void SetFocusInFlat(bool show);
  bool IsHot() const { return hot_; }

 protected:
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  void ApplyLook();
  QIcon hotIcon_, normalIcon_;
  QColor normalColour_, hotColour_;
  bool hot_ = false;
  bool flat_ = true;
  bool focusInFlat_ = false;
};
