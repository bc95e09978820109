// The online pages: the five session lists (3023 with its change counter;
// actions through 1002), the database client's tables and table status
// (3603, 3604) and the daemon status grid (3020). Every list row is written
// in place, and a cell only when its text changed.
// Threads: the user-interface thread only.
#pragma once
#include <QMenu>
#include <memory>

#include "conwidgets/menu_res.h"
#include "conwidgets/my_page.h"
#include "pageforms/online_form.h"

class CReportListCtrl;

// Menu resource 243: service menu, client menu, table menu.
const MenuRes& OnlineMenuResource();

class COnlineListPage : public CMyPage {
 public:
  COnlineListPage(OnlinePageKind page, QWidget* parent);
  void SetLangText() override;
  void RefreshData() override;
  // Runs a menu command (33018, 1065 and the 1002 actions); false when it did nothing.
  virtual bool OnCommand(int command);
  // The context menu as ShowOnlineMenu builds it (sub-menu 0 service, 1 client).
  std::unique_ptr<QMenu> BuildOnlineMenu();
  CReportListCtrl* List() const { return list_; }
  int64_t RunningState() const;
  uint32_t Running() const { return running_; }
  uint64_t Counter() const { return counter_; }
  // The selected row's session id, 0 without a selection.
  uint64_t SelectedSession() const;

 protected:
  virtual void StartAll();
  // After the session rows were refreshed (changed: rows came back).
  virtual void AfterSessions() {}
  virtual void ListEmptied() {}
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  uint32_t Domain() const;
  const OnlinePageKind page_;
  CReportListCtrl* list_;
  uint64_t counter_ = 0;
  uint32_t running_ = 0;
  const CSrvConnect* lastConnection_ = nullptr;
  uint32_t lastDomain_ = 0;
  bool refreshed_ = false;
};

class CPGFtpOnline : public COnlineListPage {
 public:
  explicit CPGFtpOnline(QWidget* parent = nullptr) : COnlineListPage(kFtpOnline, parent) {}
};
class CPGFLSOnline : public COnlineListPage {
 public:
  explicit CPGFLSOnline(QWidget* parent = nullptr) : COnlineListPage(kFlsOnline, parent) {}
};
class CPGDBSOnline : public COnlineListPage {
 public:
  explicit CPGDBSOnline(QWidget* parent = nullptr) : COnlineListPage(kDbsOnline, parent) {}
};
class CPGFlcOnline : public COnlineListPage {
 public:
  explicit CPGFlcOnline(QWidget* parent = nullptr) : COnlineListPage(kFlcOnline, parent) {}
  void SetLangText() override;
};

class CPGDBCOnline : public COnlineListPage {
 public:
  explicit CPGDBCOnline(QWidget* parent = nullptr);
  ~CPGDBCOnline() override;
  // The page the server tree tells about new connections, when one exists.
  static CPGDBCOnline* Instance();
  void SetLangText() override;
  bool OnCommand(int command) override;
  // The server tree made a new connection: the page forgets its own and its counter.
  void ForgetConnection();
  std::unique_ptr<QMenu> BuildTableMenu();
  CReportListCtrl* Tables() const { return tables_; }
  CReportListCtrl* Status() const { return status_; }
  uint64_t Session() const { return session_; }
  int SelectedTable() const { return table_; }
  const DbcTableRows& TableRows() const { return rows_; }

 protected:
  void AfterSessions() override;
  void ListEmptied() override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void SessionSelected();
  void TableSelected();
  void ShowTables();
  void ShowStatus(const tagTableInfo& table, const std::string& failure = {});
  void DropTables();
  bool SessionRunning() const;
  CReportListCtrl* tables_;
  CReportListCtrl* status_;
  DbcTableRows rows_;
  uint64_t session_ = 0;
  int table_ = -1;  // row of the selected table, -1 none
  tagTableInfo shown_{};
  std::string shownFailure_;
  bool statusShown_ = false;
};

class CPGQorOnline : public CMyPage {
 public:
  explicit CPGQorOnline(QWidget* parent = nullptr);
  void SetLangText() override;
  void RefreshData() override;
  CReportListCtrl* List() const { return list_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  CReportListCtrl* list_;
  std::string off_ = "stop", on_ = "running";
};
