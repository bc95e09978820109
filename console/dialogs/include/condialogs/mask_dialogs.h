// The file-mask and automatic-deletion dialogs. Both share the pattern, size
// and date controls (FileConditionControls). The caller sets the public
// record, runs the dialog and reads the record after OK. User-interface
// thread only.
#pragma once
#include "condialogs/record_dialog.h"

#include "conforms/mask_forms.h"

class CFlatButton;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

// The controls both dialogs share, laid out in a grid from row 0.
struct FileConditionControls {
  FileConditionControls(QWidget* parent, QGridLayout* grid, int firstRow);
  void Show(const FileConditionForm& form);
  void Read(FileConditionForm* form) const;
  void ApplyEnableRule();
  // The size list from size1..size4 and the date list from date1..date6.
  void FillLists(const char* section);

  QLineEdit* pattern;
  QComboBox* sizeKind;
  QSpinBox* size1;
  QSpinBox* size2;
  QComboBox* dateKind;
  QDateEdit* date1;
  QDateEdit* date2;
  QSpinBox* days;
  QWidget* labels[5];  // mask, size, date, days, between
};

class CDlgFilemask : public CRecordDialog {
 public:
  explicit CDlgFilemask(QWidget* parent = nullptr);
  tagFileMask record = NewFileMask();
  void ShowRecord() override;
  void accept() override;
  const FileConditionControls& Condition() const { return cond_; }
  QComboBox* Transfer() const { return transfer_; }
  QComboBox* MaskType() const { return type_; }

 private:
  QGridLayout* grid_;
  FileConditionControls cond_;
  QComboBox* transfer_;
  QComboBox* type_;
};

// Edits *mask in the file-mask dialog; true (and *mask changed) on OK.
bool EditFileMask(QWidget* parent, tagFileMask* mask);

class CDlgAutodelMask : public CRecordDialog {
 public:
  explicit CDlgAutodelMask(QWidget* parent = nullptr);
  tagAutoDelInfo record = NewAutoDelRule();
  void ShowRecord() override;
  void accept() override;
  const FileConditionControls& Condition() const { return cond_; }
  QComboBox* Destination() const { return dest_; }
  QComboBox* Method() const { return method_; }
  QComboBox* Weekday() const { return week_; }
  QTimeEdit* Start() const { return start_; }
  QTimeEdit* End() const { return end_; }

 private:
  QGridLayout* grid_;
  FileConditionControls cond_;
  QComboBox* dest_;
  QComboBox* method_;
  QComboBox* week_;
  QTimeEdit* start_;
  QTimeEdit* end_;
};
