// The connection pages: how to reach a daemon (transport, address, proxy,
// time-outs) and the registration's name and logon, with a logon test.
#pragma once
#include <QLineEdit>
#include <QRadioButton>

#include "conwidgets/my_page.h"
#include "shellcore/netcfg_form.h"

class CFlatButton;
class CPageSheetDlg;
class QComboBox;

class CPGNetcfg : public CMyPage {
 public:
  CPGNetcfg(tagNetConnInfo* record, bool localPathAllowed, QWidget* parent = nullptr);
  void SetLangText() override;
  int SaveData() override;
  QRadioButton* Transport(int index) const { return transport_[index]; }
  QLineEdit* Address(int index) const { return address_[index]; }
  QComboBox* ProxyKind() const { return proxyKind_; }
  QLineEdit* ProxyAddress() const { return proxyAddress_; }
  QLineEdit* ProxyUser() const { return proxyUser_; }
  CFlatButton* TimeoutButton() const { return timeout_; }
  void OnTimeout();

 private:
  void EnableAddress();
  tagNetConnInfo* record_;
  bool localPathAllowed_;
  QRadioButton* transport_[4];
  QLineEdit* address_[4];  // TCP, SOAP, pipe name, local path
  QComboBox* proxyKind_;
  QLineEdit* proxyAddress_;
  QLineEdit* proxyUser_;
  QLineEdit* proxyPassword_;
  CFlatButton* timeout_;
};

class CPGConncfg : public CMyPage {
 public:
  CPGConncfg(tagNetConnInfo* record, QWidget* parent = nullptr);
  void SetLangText() override;
  // Writes name, user and password; refuses a user the registrations file cannot keep.
  int SaveData() override;
  void SetSheet(CPageSheetDlg* sheet) { sheet_ = sheet; }
  // The logon test: the network page first, then a temporary connection.
  // Returns the text shown ("Success!" or the failing step's text).
  QString LoginTest(bool showBox = true);
  QLineEdit* Name() const { return name_; }
  QLineEdit* User() const { return user_; }
  QLineEdit* Password() const { return password_; }
  CFlatButton* TestButton() const { return test_; }

 private:
  tagNetConnInfo* record_;
  CPageSheetDlg* sheet_ = nullptr;
  QLineEdit* name_;
  QLineEdit* user_;
  QLineEdit* password_;
  CFlatButton* test_;
};
