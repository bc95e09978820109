// A splitter with 4-pixel handles in the button face colour, its panes 6
// pixels below an etched line along the top.
#pragma once
#include <QSplitter>

class CFlatSplitterWnd : public QSplitter {
 public:
  explicit CFlatSplitterWnd(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* e) override;
};
