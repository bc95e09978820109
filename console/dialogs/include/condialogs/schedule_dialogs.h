// The speed-rule and transfer-window dialogs. The caller sets the public
// record, runs the dialog and reads the record after OK. User-interface
// thread only.
#pragma once
#include "condialogs/record_dialog.h"
#include <cstdint>

#include "conforms/schedule_forms.h"

class QComboBox;
class QLabel;
class QSpinBox;
class QTimeEdit;

class CDlgNetspeed : public CRecordDialog {
 public:
  explicit CDlgNetspeed(QWidget* parent = nullptr);
  tagNetSpeed record = NewNetspeedRule();
  void ShowRecord() override;
  void accept() override;

  QComboBox* Weekday() const { return week_; }
  QTimeEdit* Start() const { return start_; }
  QTimeEdit* End() const { return end_; }
  QSpinBox* Speed(int index) const { return speeds_[index]; }  // 0 up, 1 down

 private:
  QComboBox* week_;
  QTimeEdit* start_;
  QTimeEdit* end_;
  QSpinBox* speeds_[2];
};

class CDlgFreq : public CRecordDialog {
 public:
  // mode: non-zero lets the operator edit the thread count.
  explicit CDlgFreq(uint32_t mode, QWidget* parent = nullptr);
  // The caller may set another interval before exec().
  tagDataPeriod record = NewDataPeriod();
  void ShowRecord() override;
  void accept() override;

  QComboBox* Weekday() const { return week_; }
  QTimeEdit* Start() const { return start_; }
  QTimeEdit* End() const { return end_; }
  QTimeEdit* Period() const { return period_; }
  QSpinBox* Threads() const { return threads_; }

 private:
  uint32_t mode_;
  QComboBox* week_;
  QTimeEdit* start_;
  QTimeEdit* end_;
  QTimeEdit* period_;
  QSpinBox* threads_;
  QLabel* threadsLabel_;
};
