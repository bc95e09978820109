// The three time-outs of a connection record, in seconds.
#pragma once
#include <QDialog>
#include <cstdint>

class QSpinBox;

class CDlgTimeout : public QDialog {
 public:
  explicit CDlgTimeout(QWidget* parent = nullptr);
  // Filled by the caller before exec(), read after OK.
  uint32_t connectTimeout = 15;
  uint32_t recvTimeout = 60;
  uint32_t sendTimeout = 60;
  int exec() override;
  void accept() override;
  QSpinBox* Spin(int index) const { return spins_[index]; }

 private:
  QSpinBox* spins_[3];
};
