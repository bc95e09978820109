// A status bar of up to 8 panes: pane 0 the message text, the others framed,
// of fixed width, text centred, an optional 16 x 15 icon before the text.
#pragma once
#include <QIcon>
#include <QStatusBar>
#include <vector>

class QLabel;
class IconPane;

class CIconStatusBar : public QStatusBar {
 public:
  static constexpr int kMaxPanes = 8;
  explicit CIconStatusBar(QWidget* parent = nullptr);
  // count panes (pane 0 included); false above kMaxPanes.
  bool SetIndicators(int count);
  void SetPaneIcons(int pane, const QIcon& icon);
  void SetPaneWidth(int pane, int width);
  void SetPaneText(int pane, const QString& text);
  int PaneCount() const { return static_cast<int>(panes_.size()) + 1; }
  int PaneWidth(int pane) const;
  QString PaneText(int pane) const;
  // Where a pane's text is drawn, in the pane's own coordinates.
  QRect PaneTextRect(int pane) const;

 private:
  QLabel* message_ = nullptr;
  std::vector<IconPane*> panes_;
};
