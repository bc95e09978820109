// CPGFileInfo: the folders and files one account sees on the daemon (2032
// for the accounts, 2004 per folder), folders first, with navigation by
// double click, Enter, up, top and F5. A file's icon is its MIME type's icon
// found from its name; names are shown, never opened.
// Threads: the user-interface thread only.
#pragma once
#include <QMap>
#include <string>
#include <vector>

#include "conwidgets/my_page.h"
#include "pageforms/fileinfo_form.h"

class CFlatButton;
class CReportListCtrl;
class QComboBox;
class QLabel;

class CPGFileInfo : public CMyPage {
 public:
  CPGFileInfo(int kind, QWidget* parent = nullptr);
  void SetLangText() override;
  void RefreshData() override;
  // Opens the entry at a source row (double click, Enter).
  void OpenRow(int row);
  void Up();
  void Top();
  void Reload();
  const std::string& Path() const { return path_; }
  CReportListCtrl* List() const { return list_; }
  QComboBox* Accounts() const { return accounts_; }
  const std::vector<FileEntry>& Entries() const { return entries_; }
  // Rows whose texts were written by the last fetch.
  int WrittenRows() const { return written_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Navigate(const std::string& path);
  int FileIcon(const std::string& name);
  const int kind_;
  QComboBox* accounts_;
  CFlatButton* refresh_;
  CFlatButton* top_;
  CFlatButton* up_;
  QLabel* pathText_;
  CReportListCtrl* list_;
  std::string path_ = "/";
  bool force_ = true;
  std::vector<FileEntry> entries_;
  QMap<QString, int> iconIndex_;
  int written_ = 0;
};
