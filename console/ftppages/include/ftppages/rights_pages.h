// The system-user rights pages (daemon, file service and client, database
// service and client), the FTP access page with its domain list, and the
// dialog of one domain's rights. Each moves values between its check boxes
// and its form; the rules live in the forms.
// User-interface thread only.
#pragma once
#include <QDialog>
#include <QGroupBox>
#include <QRadioButton>
#include <cstdint>
#include <vector>

#include "conwidgets/my_page.h"
#include "ftpforms/ftp_access_form.h"
#include "ftpforms/rights_group_form.h"

class QCheckBox;
class CReportListCtrl;

// A group of rights boxes and its "All Access" box over a RightsGroupForm.
class RightsGroupBox : public QGroupBox {
 public:
  RightsGroupBox(RightsGroupForm* form, const QString& title, const std::vector<QString>& labels,
                 QWidget* parent = nullptr);
  QCheckBox* Box(size_t index) const { return boxes_[index]; }
  QCheckBox* AllBox() const { return all_; }
  void Show();  // the form's state onto the boxes

 private:
  RightsGroupForm* form_;
  std::vector<QCheckBox*> boxes_;
  QCheckBox* all_;
};

class CPGQorUserAccess : public CMyPage {
 public:
  explicit CPGQorUserAccess(uint32_t* word, QWidget* parent = nullptr);
  void SetLangText() override;
  int SaveData() override;
  RightsGroupBox* Group() const { return group_; }

 private:
  uint32_t* word_;
  CPGQorUserAccessForm form_;
  RightsGroupBox* group_;
};

// Two groups: the service's node (word 1) and its client's (word 2).
class TwoRightsPage : public CMyPage {
 public:
  RightsGroupBox* Group(int i) const { return groups_[i]; }
  void SetLangText() override;
  int SaveData() override;

 protected:
  TwoRightsPage(TwoRightsGroupsForm form, uint32_t* word1, uint32_t* word2, const char* prefix,
                const QString (&titles)[2], const std::vector<QString> (&labels)[2], QWidget* parent);

 private:
  TwoRightsGroupsForm form_;
  uint32_t* words_[2];
  const char* prefix_;
  RightsGroupBox* groups_[2];
};

class CPGRTFile : public TwoRightsPage {
 public:
  CPGRTFile(uint32_t* word1, uint32_t* word2, QWidget* parent = nullptr);
};

class CPGRTdb : public TwoRightsPage {
 public:
  CPGRTdb(uint32_t* word1, uint32_t* word2, QWidget* parent = nullptr);
};

// One FTP domain's rights ("DOMAIN ACCESS").
class CDlgFtpDomainAccess : public QDialog {
 public:
  explicit CDlgFtpDomainAccess(uint32_t word, QWidget* parent = nullptr);
  uint32_t word;  // the result after OK
  void accept() override;
  RightsGroupBox* Group() const { return group_; }

 private:
  CDlgFtpDomainAccessForm form_;
  RightsGroupBox* group_;
};

// A system user's FTP rights: the service word and the per-domain list, over
// the domains the daemon lists for the operator's own logon (3111).
class CRTFTPAccess : public CMyPage {
 public:
  CRTFTPAccess(uint32_t* word, tagSysDomainRight (*domains)[QVD_MAX_DOMAINS], CSrvConnect* connection,
               uint32_t operatorId, QWidget* parent = nullptr);
  void SetLangText() override;
  int SaveData() override;
  QCheckBox* ServiceBox(int index) const { return boxes_[index]; }  // kBoxes order
  QRadioButton* AllDomains() const { return all_; }
  QRadioButton* Specified() const { return specified_; }
  CReportListCtrl* List() const { return list_; }
  // Double click on a row: the domain dialog on its ACCESS.
  void EditRow(int row);

 private:
  void EnableBoxes();
  void TakeControls();
  uint32_t* word_;
  tagSysDomainRight (*domains_)[QVD_MAX_DOMAINS];
  CRTFTPAccessForm form_;
  QCheckBox* boxes_[5];
  QRadioButton* all_;
  QRadioButton* specified_;
  CReportListCtrl* list_;
};
