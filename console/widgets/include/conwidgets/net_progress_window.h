// The pop-up that tells the operator a request is under way: a frameless
// light-blue box, the detail above and the operation below, centred on the
// screen, shown without taking the focus and painted before the request blocks.
#pragma once
#include <QWidget>

#include "concore/net_progress.h"

class QLabel;

class CDlgNetProgressWnd : public QWidget, public NetProgressView {
 public:
  explicit CDlgNetProgressWnd(QWidget* parent = nullptr);
  ~CDlgNetProgressWnd() override;
  void SetLines(const std::string& operation, const std::string& detail) override;
  void ShowCentred() override;
  void Hide() override;
  QString DetailText() const;
  QString OperationText() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QLabel* detail_;
  QLabel* operation_;
};
