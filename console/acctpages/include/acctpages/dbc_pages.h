// The database-client account's first two pages, thin widgets over
// CDBCAccountForm and CDBCNormalForm. Both work on the account record in
// place: they read it when built (and on InitFromRecord) and write their part
// back in SaveData. The table manager asks CDBCNormal for the connection as
// entered (GetConnInfo). User-interface thread only.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "acctforms/dbc_account_form.h"
#include "acctforms/dbc_normal_form.h"
#include "conwidgets/my_page.h"

class CDBCAccount : public CMyPage {
 public:
  explicit CDBCAccount(tagAccountDBTrans* record, QWidget* parent = nullptr);
  void InitFromRecord();
  void SetLangText() override;
  // 0, with the focus on the name and no message, when the name is empty; 0,
  // with a warning box and the focus on the field, for a text without a GBK
  // form or past its field's bytes. The record is then left as it was.
  int SaveData() override;
  // The direction chosen now (0 download, 1 upload), saved or not.
  int Direction() const;

  QWidget* Control(int id) const;
  const CDBCAccountForm& Form() const { return form_; }

 private:
  void Show();
  void ApplyAllTablesRule();
  tagAccountDBTrans* record_;
  CDBCAccountForm form_;
  QLabel* nameLabel_;
  QLineEdit* name_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLabel* directionLabel_;
  QComboBox* direction_;
  QCheckBox* disabled_;
  QCheckBox* allTables_;
  QLabel* policyLabel_;
  QComboBox* policy_;
  QLabel* modified_;
};

class CDBCNormal : public CMyPage {
 public:
  explicit CDBCNormal(tagAccountDBTrans* record, QWidget* parent = nullptr);
  void InitFromRecord();
  void SetLangText() override;
  // 0, with a warning box and the focus on the field, for a text without a
  // GBK form or past its field's bytes.
  int SaveData() override;
  // The connection as entered into *info: DBMS, character set, flags, server,
  // database, user, password and owner; its stamp column and other fields stay.
  // False, as SaveData refuses.
  bool GetConnInfo(tagDBConnInfo* info);
  // Where the direction rule reads the direction; by default the first page
  // of the sheet when it is a CDBCAccount, else the record.
  void SetAccountPage(const CDBCAccount* page) { accountPage_ = page; }
  // The mask name for uploads, "enforce coherence" for downloads; run each
  // time the page is shown.
  void ApplyDirectionRule();

  QWidget* Control(int id) const;
  const CDBCNormalForm& Form() const { return form_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Show();
  bool TakeControls();
  void ApplyConnectionRules();
  int CurrentDirection() const;
  tagAccountDBTrans* record_;
  const CDBCAccount* accountPage_ = nullptr;
  CDBCNormalForm form_;
  QLabel* dbmsLabel_;
  QComboBox* dbms_;
  QComboBox* charset_;
  QCheckBox* odbc_;
  QLineEdit* server_;
  QLabel* databaseLabel_;
  QLineEdit* database_;
  QRadioButton* security_[2];
  QLabel* userLabel_;
  QLineEdit* user_;
  QLabel* passwordLabel_;
  QLineEdit* password_;
  QLabel* ownerLabel_;
  QLineEdit* owner_;
  QLabel* maskLabel_;
  QLineEdit* mask_;
  QCheckBox* enforce_;
  QCheckBox* nullStamps_;
};
