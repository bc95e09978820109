// The database-service account's text replacements: a list of pairs over
// CPGDbsReplaceForm and the small dialog that edits one pair.
// User-interface thread only.
#pragma once
#include <QDialog>
#include <QLineEdit>

#include "acctforms/replace_text.h"
#include "conwidgets/my_page.h"

class CFlatButton;
class CReportListCtrl;

// Edits one replacement pair; Pair() returns the opening pair until an OK passes every check.
class CDlgTextReplace : public QDialog {
 public:
  CDlgTextReplace(const CPGDbsReplaceForm::Pair& pair, QWidget* parent = nullptr);
  const CPGDbsReplaceForm::Pair& Pair() const { return pair_; }
  QLineEdit* OldEdit() const { return old_; }
  QLineEdit* NewEdit() const { return new_; }
  // Keeps the dialog open on any refused input.
  void accept() override;

 private:
  CPGDbsReplaceForm::Pair pair_;
  QLineEdit* old_;
  QLineEdit* new_;
};

// The pair list page; its rows live in form_ and reach the record only through SaveData.
class CPGDbsReplace : public CMyPage {
 public:
  explicit CPGDbsReplace(tagAccountDBService* record, QWidget* parent = nullptr);
  void SetLangText() override;
  int SaveData() override;
  void OnAdd();
  void OnModify();
  void OnDelete();
  CReportListCtrl* List() const { return list_; }
  const CPGDbsReplaceForm& Form() const { return form_; }

 private:
  // True, with *pair set, when an edit passes; false on cancel or a full list.
  bool EditPair(size_t row, CPGDbsReplaceForm::Pair* pair);
  void Show();
  int SelectedRow() const;
  tagAccountDBService* record_;
  CPGDbsReplaceForm form_;
  CReportListCtrl* list_;
};
