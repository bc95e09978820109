// CDlgTableDown: one table rule of a database-service account. It asks the
// daemon for the table's columns (command 3554), shows them with the type
// texts of the connection's DBMS, and edits a copy of the rule slot: OK
// writes the slot whole (windows included), Cancel leaves it as it was.
// User-interface thread only.
#pragma once
#include "condialogs/record_dialog.h"
#include <string>

#include "conforms/table_down_form.h"

class CFlatButton;
class CReportListCtrl;
class CSrvConnect;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CDlgTableDown : public CRecordDialog {
 public:
  explicit CDlgTableDown(QWidget* parent = nullptr);
  // Set before exec().
  tagDBTableRule* slot = nullptr;
  CSrvConnect* connection = nullptr;
  tagDBConnInfo db{};
  std::string table;  // GBK

  // Asks for the columns and shows the slot.
  void ShowRecord() override;
  void accept() override;

  // The column list's menu commands: 33038 checks every row, 33039 unchecks.
  void OnListCommand(int id);
  QMenu* BuildListMenu();
  void OnKey();
  void OnAddWindow();
  void OnModifyWindow();
  void OnDeleteWindow();

  CReportListCtrl* Columns() const { return columns_; }
  CReportListCtrl* Windows() const { return windows_; }
  QRadioButton* Mode(int index) const { return modes_[index]; }
  QLineEdit* MappedName() const { return mapped_; }
  const CDlgTableDownForm& Form() const { return form_; }

 private:
  void ReadControls();
  void FillWindows();
  int SelectedRow(const CReportListCtrl* list) const;
  CDlgTableDownForm form_;
  QLineEdit* name_;
  QLineEdit* mapped_;
  QPlainTextEdit* condition_;
  QRadioButton* modes_[2];
  CReportListCtrl* columns_;
  QPushButton* key_;
  CReportListCtrl* windows_;
};
