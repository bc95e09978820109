// The file-service account's page: a thin widget over CPGFlsNormalForm.
// User-interface thread only.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <map>

#include "acctforms/fls_normal_form.h"
#include "conwidgets/my_page.h"

class CFlatButton;

class CPGFlsNormal : public CMyPage {
 public:
  explicit CPGFlsNormal(QWidget* parent = nullptr);
  void LoadAccount(const tagAccountFLService& record);
  // False, with a warning box and the focus on the field, for a text without
  // a GBK form or past its field's bytes.
  bool SaveAccount(tagAccountFLService* record);
  void SetLangText() override;
  // The remote folder dialog on the page's connection, from the home path; OK takes its folder.
  void OnBrowse();

  QWidget* Control(int id) const;
  const CPGFlsNormalForm& Form() const { return form_; }

 private:
  void Show();
  void ApplyQuotaRule();
  CPGFlsNormalForm form_;
  QComboBox* type_;
  QLabel* quotaLabel_;
  QSpinBox* quota_;
  QLineEdit* home_;
  CFlatButton* browse_;
  QLineEdit* user_;
  QLineEdit* password_;
  std::map<int, QCheckBox*> boxes_;
};
