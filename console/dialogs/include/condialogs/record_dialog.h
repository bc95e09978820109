// The base of the dialogs that edit a record the caller sets before exec():
// exec puts the record on the controls first.
#pragma once
#include <QDialog>

class CRecordDialog : public QDialog {
 public:
  using QDialog::QDialog;
  // Puts the record on the controls (tests call it to show a dialog without exec).
  virtual void ShowRecord() = 0;
  int exec() override {
    ShowRecord();
    return QDialog::exec();
  }
};
