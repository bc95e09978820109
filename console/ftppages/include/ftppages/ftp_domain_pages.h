// The FTP domain list of a daemon's FTP service node, and the domain sheet
// with its settings and messages pages.
// User-interface thread only.
#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <functional>

#include "conwidgets/my_page.h"
#include "conwidgets/page_sheet.h"
#include "ftpforms/ftp_domain_forms.h"

class CFlatButton;
class CReportListCtrl;

// Menu commands of the list page.
enum FtpDomainCommand : int {
  kFtpCmdRefresh = 33018,
  kFtpCmdStart = 33019,
  kFtpCmdStop = 33020,
  kFtpCmdRestart = 33016,
  kFtpCmdExport = 1065,
};

class CPGFtpdomain : public CMyPage {
 public:
  // accountWord: the logged-on operator's account id, sent with 3111, 3113 and 3114.
  CPGFtpdomain(CSrvConnect* connection, uint32_t accountWord, QWidget* parent = nullptr);
  void SetLangText() override;
  void RefreshData() override;
  void ResetAndRefresh() override;
  // The daemon's tree node is refreshed after every change.
  void SetServerChanged(std::function<void()> f) { serverChanged_ = std::move(f); }
  void OnNew();
  void OnModify();
  void OnDelete();
  void RunCommand(int command);
  CReportListCtrl* List() const { return list_; }
  const CPGFtpdomainForm& Form() const { return form_; }
  CFlatButton* Button(int i) const { return buttons_[i]; }  // new, modify, delete

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void Fill();
  int SelectedIndex() const;
  void Changed();
  void OpenSheet(const tagFtpDomain* held);
  uint32_t accountWord_;
  CPGFtpdomainForm form_;
  CReportListCtrl* list_;
  CFlatButton* buttons_[3];
  std::function<void()> serverChanged_;
};

class CPGFtpCfgsys : public CMyPage {
 public:
  explicit CPGFtpCfgsys(FtpDomainSheetData* data, QWidget* parent = nullptr);
  void SetLangText() override;
  int SaveData() override;
  QLineEdit* Name() const { return name_; }
  QComboBox* Bind() const { return bind_; }
  QLineEdit* Port() const { return port_; }
  QSpinBox* MaxOnline() const { return maxonline_; }
  QSpinBox* Active() const { return active_; }

 private:
  FtpDomainSheetData* data_;
  QLineEdit* name_;
  QComboBox* bind_;
  QLineEdit* port_;
  QSpinBox* maxonline_;
  QSpinBox* active_;
};

class CPGFtpMsgcfg : public CMyPage {
 public:
  explicit CPGFtpMsgcfg(tagFtpConfig* config, QWidget* parent = nullptr);
  void SetLangText() override;
  int SaveData() override;
  QLineEdit* Message(int slot) const { return edits_[slot]; }

 private:
  tagFtpConfig* config_;
  QLineEdit* edits_[QVFTP_USED_MESSAGES];
  QWidget* labels_[QVFTP_USED_MESSAGES];
};

// The domain sheet: OK sends 3112 and stays open, showing the daemon's
// text, when the daemon refuses.
class CFtpDomainSheet : public CPageSheetDlg {
 public:
  CFtpDomainSheet(CSrvConnect* connection, uint32_t accountWord, FtpDomainSheetData* data, QWidget* parent = nullptr);
  void accept() override;
  CPGFtpCfgsys* Settings() const { return settings_; }
  CPGFtpMsgcfg* Messages() const { return messages_; }
  uint32_t Result() const { return result_; }

 private:
  CSrvConnect* connection_;
  uint32_t accountWord_;
  FtpDomainSheetData* data_;
  CPGFtpCfgsys* settings_;
  CPGFtpMsgcfg* messages_;
  uint32_t result_ = 102;
};
