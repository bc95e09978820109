// The IP-access and network-card rule dialogs. The caller sets the public
// record (a new rule keeps the constructor's), runs the dialog and reads the
// record after OK; Cancel leaves the caller's rule alone. Neither talks to
// the daemon. User-interface thread only.
#pragma once
#include "condialogs/record_dialog.h"

#include "conforms/access_forms.h"

class CFlatButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

class CDlgIPAccess : public CRecordDialog {
 public:
  explicit CDlgIPAccess(QWidget* parent = nullptr);
  tagIPAccess record = NewIPAccessRule();
  void ShowRecord() override;
  void accept() override;

  QComboBox* Weekday() const { return week_; }
  QTimeEdit* Start() const { return start_; }
  QTimeEdit* End() const { return end_; }
  QRadioButton* Radio(int index) const { return radios_[index]; }
  QSpinBox* SessionLimit() const { return limit_; }
  QLineEdit* Address() const { return address_; }

 private:
  void ApplyEnableRule();
  CDlgIPAccessForm Read() const;
  QComboBox* week_;
  QTimeEdit* start_;
  QTimeEdit* end_;
  QRadioButton* radios_[2];
  QSpinBox* limit_;
  QLabel* limitLabel_;
  QLineEdit* address_;
};

class CDlgNetcard : public CRecordDialog {
 public:
  explicit CDlgNetcard(QWidget* parent = nullptr);
  tagNetcardAccess record = NewNetcardRule();
  void ShowRecord() override;
  void accept() override;

  QComboBox* Weekday() const { return week_; }
  QTimeEdit* Start() const { return start_; }
  QTimeEdit* End() const { return end_; }
  QLineEdit* Card() const { return card_; }

 private:
  QComboBox* week_;
  QTimeEdit* start_;
  QTimeEdit* end_;
  QLineEdit* card_;
};
