// The statistics pages: CPGTotalInfo (per account and day, 2022),
// CPGTableInfo (per database table, 3402) and CPGTransInfo (the 30 days of the
// account whose sheet is open, 2021, every 5 seconds while it is the sheet's
// active page). Threads: the user-interface thread only.
#pragma once
#include "conwidgets/my_page.h"

class CFlatButton;
class CReportListCtrl;
class QComboBox;
class QDateEdit;
class QTimer;

// The account drop-down, the two date pickers and the reload button.
class CRangePage : public CMyPage {
 public:
  CRangePage(int kind, QWidget* parent);
  CReportListCtrl* List() const { return list_; }
  QComboBox* Accounts() const { return accounts_; }
  QDateEdit* First() const { return first_; }
  QDateEdit* Last() const { return last_; }
  uint32_t FirstDate() const;
  uint32_t LastDate() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void ShowMenu();
  const int kind_;
  QComboBox* accounts_;
  QDateEdit* first_;
  QDateEdit* last_;
  CFlatButton* reload_;
  CReportListCtrl* list_;
};

class CPGTotalInfo : public CRangePage {
 public:
  CPGTotalInfo(int kind, QWidget* parent = nullptr);
  void SetLangText() override;
  void RefreshData() override;
};

class CPGTableInfo : public CRangePage {
 public:
  CPGTableInfo(int kind, QWidget* parent = nullptr);
  void SetLangText() override;
  void RefreshData() override;
};

class CPGTransInfo : public CMyPage {
 public:
  // The account id is the sheet's owner word (node word 1).
  CPGTransInfo(int kind, uint32_t domain, QWidget* parent = nullptr);
  void SetLangText() override;
  // The sheet's once-a-second refresh asks nothing: the page's own
  // 5-second timer and its showing fetch.
  void RefreshData() override {}
  void Fetch();
  CReportListCtrl* List() const { return list_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  const int kind_;
  const uint32_t domain_;
  CReportListCtrl* list_;
  QTimer* timer_;
};
