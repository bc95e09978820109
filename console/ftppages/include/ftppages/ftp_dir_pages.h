// The FTP account folder pages: one mapping's dialog, a user's home folder,
// the list of mapped folders and the group chooser.
// User-interface thread only.
#pragma once
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>

#include <functional>

#include "conwidgets/lang_apply.h"
#include "conwidgets/my_page.h"
#include "ftpforms/ftp_dir_forms.h"

class CFlatButton;
class CReportListCtrl;
class QCheckBox;
class QDialogButtonBox;

// What a mapping's dialog and the home page share: folder with browse,
// quota, the fifteen permission boxes and the mask list.
class MapEditor : public QWidget {
 public:
  MapEditor(MapPermissionForm* bits, FtpMaskListForm* masks, CSrvConnect* connection, QWidget* parent = nullptr);
  QLineEdit* Folder() const { return folder_; }
  QSpinBox* Quota() const { return quota_; }
  QCheckBox* Box(int index) const { return boxes_[index]; }  // MapPermissionForm::kBoxes order
  CReportListCtrl* Masks() const { return masks_; }
  CFlatButton* MaskButton(int i) const { return maskButtons_[i]; }  // new, modify, delete, up, down
  CFlatButton* Browse() const { return browse_; }
  // The boxes into the form.
  void TakeBits();
  void FillMasks(int select = -1);
  void MaskCommand(int i);
  // Called with the browsed folder (GBK).
  std::function<void(const std::string&)> browsed;
  void AddLangControls(LangControls* controls);

 private:
  MapPermissionForm* bits_;
  FtpMaskListForm* maskForm_;
  QLineEdit* folder_;
  CFlatButton* browse_;
  QSpinBox* quota_;
  QCheckBox* boxes_[MapPermissionForm::kCount];
  CReportListCtrl* masks_;
  CFlatButton* maskButtons_[5];
  QWidget* labels_[2];
};

class CDlgFtpDir : public QDialog {
 public:
  CDlgFtpDir(tagMapedPath* mapping, CSrvConnect* connection, QWidget* parent = nullptr);
  void accept() override;
  QLineEdit* Name() const { return name_; }
  MapEditor* Editor() const { return editor_; }

 private:
  tagMapedPath* mapping_;
  CDlgFtpDirForm form_;
  QLineEdit* name_;
  MapEditor* editor_;
};

class CPGFtpcfgHomepath : public CMyPage {
 public:
  CPGFtpcfgHomepath(tagAccountFTPUser* user, CSrvConnect* connection, QWidget* parent = nullptr);
  void SetLangText() override;
  int SaveData() override;
  MapEditor* Editor() const { return editor_; }

 private:
  tagAccountFTPUser* user_;
  CPGFtpcfgHomepathForm form_;
  MapEditor* editor_;
};

class CPGFtpDircfg : public CMyPage {
 public:
  // maps: the account's 64 mappings, written back (own ones only) on save.
  CPGFtpDircfg(tagMapedPath (*maps)[64], CSrvConnect* connection, QWidget* parent = nullptr);
  void SetLangText() override;
  int SaveData() override;
  CReportListCtrl* List() const { return list_; }
  CFlatButton* Button(int i) const { return buttons_[i]; }  // add, modify, delete
  void OnAdd();
  void OnModify();
  void OnDelete();
  const CPGFtpDircfgForm& Form() const { return form_; }

 private:
  void Fill(int select = -1);
  void EnableButtons();
  int SelectedIndex() const;
  tagMapedPath (*maps_)[64];
  CPGFtpDircfgForm form_;
  CReportListCtrl* list_;
  CFlatButton* buttons_[3];
};

class CDlgFtpGroup : public QDialog {
 public:
  // text: the current groups, names separated by ','; the result after OK.
  CDlgFtpGroup(CSrvConnect* connection, uint32_t domainId, const std::string& text, QWidget* parent = nullptr);
  void accept() override;
  std::string text;
  CReportListCtrl* List() const { return list_; }

 private:
  CDlgFtpGroupForm form_;
  CReportListCtrl* list_;
};
