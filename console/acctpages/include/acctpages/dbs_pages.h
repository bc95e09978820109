// The database side of a database-service account: CDBSNormal (account type,
// database connection and transfer options) and CDBSExtcfg (code mapping,
// gathering of client data), thin widgets over the forms of acctforms.
// The sheet loads both from the record before it runs and stores them after
// OK. User-interface thread only.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "acctforms/dbs_normal_form.h"
#include "conwidgets/my_page.h"

class CDBSNormal : public CMyPage {
 public:
  explicit CDBSNormal(QWidget* parent = nullptr);
  void LoadAccount(const tagAccountDBService& record);
  // False, with a warning box and the focus on the field, for a text without
  // a GBK form or past its field's bytes; the record is then left as it was.
  bool SaveAccount(tagAccountDBService* record);
  // The connection as entered now; fields the page does not hold stay. False,
  // as SaveAccount, when a text has no GBK form.
  bool GetConnInfo(tagDBConnInfo* info);
  void SetLangText() override;

  // The controls by their dialog ids (1163 type, 1155 DBMS, 1227 ODBC, 1156
  // server, 1157 database, 1240/1241 security, 1158/1159 user and password,
  // 1242/1243 their labels, 1162 owner, 1050 mask name, 1244/1245 its labels,
  // 1271, 1272, 1282 the options); null for any other id.
  QWidget* Control(int id) const;
  const CDBSNormalForm& Form() const { return form_; }

 private:
  bool TakeControls();
  void Show();
  void ApplyEnableRules();
  CDBSNormalForm form_;
  QComboBox* type_;
  QComboBox* dbms_;
  QCheckBox* odbc_;
  QLineEdit* server_;
  QLineEdit* database_;
  QRadioButton* security_[2];
  QLabel* userLabel_;
  QLabel* passwordLabel_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLineEdit* owner_;
  QLabel* maskLabel_;
  QLabel* maskNote_;
  QLineEdit* mask_;
  QCheckBox* enforce_;
  QCheckBox* nullStamps_;
  QCheckBox* ignoreOutOfRange_;
};

class CDBSExtcfg : public CMyPage {
 public:
  explicit CDBSExtcfg(QWidget* parent = nullptr);
  void LoadAccount(const tagAccountDBService& record);
  // False, as CDBSNormal::SaveAccount, for the gather name.
  bool SaveAccount(tagAccountDBService* record);
  void SetLangText() override;

  // 1287 code mapping, 1288 gather, 1289 client id, 1290 gather name.
  QWidget* Control(int id) const;
  const CDBSExtcfgForm& Form() const { return form_; }

 private:
  void Show();
  CDBSExtcfgForm form_;
  QComboBox* codeMap_;
  QCheckBox* gather_;
  QSpinBox* clientId_;
  QLineEdit* gatherName_;
};
