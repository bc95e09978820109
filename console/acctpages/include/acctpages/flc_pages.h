// The file-client account's first two pages, thin widgets over
// CFLCAccountForm and CPGFLCPolicyForm. Both work on the account record in
// place: they read it when built (and on InitFromRecord) and write their part
// back in SaveData. User-interface thread only.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>

#include "acctforms/flc_account_form.h"
#include "acctforms/flc_policy_form.h"
#include "conwidgets/my_page.h"

class CFlatButton;

class CFLCAccount : public CMyPage {
 public:
  explicit CFLCAccount(tagAccountFLTrans* record, QWidget* parent = nullptr);
  // Shows the record again, as opening the page does.
  void InitFromRecord();
  void SetLangText() override;
  // 0, with the focus on the name and no message, when the name is empty; 0,
  // with a warning box and the focus on the field, for a text without a GBK
  // form or past its field's bytes. The record is then left as it was.
  int SaveData() override;

  QWidget* Control(int id) const;
  const CFLCAccountForm& Form() const { return form_; }

 private:
  void Show();
  tagAccountFLTrans* record_;
  CFLCAccountForm form_;
  QLabel* nameLabel_;
  QLineEdit* name_;
  QLabel* endpointLabel_;
  QComboBox* endpoint_;
  QLabel* modeLabel_;
  QComboBox* mode_;
  QCheckBox* disabled_;
  QLineEdit* user_;
  QLineEdit* password_;
  QComboBox* ftpMode_;
  QLabel* modified_;
};

class CPGFLCPolicy : public CMyPage {
 public:
  explicit CPGFLCPolicy(tagAccountFLTrans* record, QWidget* parent = nullptr);
  void InitFromRecord();
  void SetLangText() override;
  // 0, with the focus on the local folder and no message, when it is empty;
  // 0, with a warning box and the focus on the field, for a text without a GBK
  // form or past its field's bytes. The record is then left as it was. The
  // time difference is written only when the picker shows another time than
  // it was given, so a stored day or more stays whole.
  int SaveData() override;
  // The browse button: a folder on the daemon through the remote folder dialog.
  void OnBrowse();

  QWidget* Control(int id) const;
  const CPGFLCPolicyForm& Form() const { return form_; }

 private:
  void Show();
  tagAccountFLTrans* record_;
  CPGFLCPolicyForm form_;
  QLabel* localLabel_;
  QLineEdit* local_;
  CFlatButton* browse_;
  QLabel* startLabel_;
  QLineEdit* start_;
  QLineEdit* user_;
  QLineEdit* password_;
  QComboBox* policy_;
  QTimeEdit* timeDiff_;
  QCheckBox* noNewer_;
};
