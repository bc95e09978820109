// The account general page of system users, FTP users and groups, and the
// file and database services' accounts. A load function per record sets the
// mode and fills the controls; the matching store writes them back after OK.
// User-interface thread only.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "conwidgets/my_page.h"
#include "ftpforms/account_form.h"

class CConsoleConfig;
class CFlatButton;

class CPGAccount : public CMyPage {
 public:
  // config keeps the random-password dialog's choices.
  explicit CPGAccount(CConsoleConfig& config, QWidget* parent = nullptr);
  // The FTP domain whose groups the group chooser lists.
  void SetDomainId(uint32_t id) { domainId_ = id; }

  void LoadSysAccount(tagSysAccount& record);
  void LoadFtpUser(tagAccountFTPUser& record);
  void LoadFtpGroup(const tagAccountFTPGroup& record);
  void LoadFlsUser(tagAccountFLService& record);
  void LoadDbsUser(tagAccountDBService& record);
  void StoreSysAccount(tagSysAccount* record);
  void StoreFtpUser(tagAccountFTPUser* record);
  void StoreFtpGroup(tagAccountFTPGroup* record);
  void StoreFlsUser(tagAccountFLService* record);
  void StoreDbsUser(tagAccountDBService* record);

  void SetLangText() override;
  // The confirmation: the digest rule, the group count.
  int SaveData() override;
  void OnKindChanged();
  void OnGroups();
  void OnRandomPassword();

  const CPGAccountForm& Form() const { return form_; }
  QWidget* Control(int id) const;

 private:
  void Show();
  bool TakeControls();
  CConsoleConfig& config_;
  CPGAccountForm form_;
  uint32_t domainId_ = 0;
  QLabel* nameLabel_;
  QLineEdit* name_;
  QLineEdit* user_;
  QLabel* created_;
  QLabel* kindLabel_;
  QComboBox* kind_;
  QLabel* passwordLabel_;
  QLineEdit* password_;
  CFlatButton* random_;
  QLabel* expiryLabel_;
  QDateEdit* expiry_;
  QLabel* maxLabel_;
  QSpinBox* max_;
  QLabel* groupsLabel_;
  QLineEdit* groups_;
  CFlatButton* chooser_;
  QPlainTextEdit* memo_;
  QCheckBox* disabled_;
  QLabel* userLabel_;
  QLabel* createdLabel_;
};
