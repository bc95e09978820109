// CPGTablemgr: the page of the database accounts' sheets on which the
// operator checks the tables the account may use, as the daemon lists them
// (3401) with the connection entered on the sheet's other pages, and, for a
// database-service account of a daemon that knows table rules, edits those
// rules through CDlgTableDown. A thin widget over CPGTablemgrForm.
// User-interface thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "acctforms/tablemgr_form.h"
#include "conwidgets/my_page.h"
#include "qvrecords/conn_info.h"

class CDBSNormal;
class CFlatButton;
class CReportListCtrl;
class QMenu;

// Where the 3401 request of the table manager comes from: the sheet's pages
// as they are now.
class CTablemgrSource {
 public:
  virtual ~CTablemgrSource() = default;
  // The remote flag and both connections; false when a page refused its
  // input (nothing is then asked).
  virtual bool TablesRequest(uint32_t* remote, tagNetConnInfo* net, tagDBConnInfo* db) = 0;
};

// Kind 5: the connection on CDBSNormal, remote 0, no peer.
class CDBSTablesSource : public CTablemgrSource {
 public:
  explicit CDBSTablesSource(CDBSNormal* normal) : normal_(normal) {}
  bool TablesRequest(uint32_t* remote, tagNetConnInfo* net, tagDBConnInfo* db) override;

 private:
  CDBSNormal* normal_;
};

class CPGTablemgr : public CMyPage {
 public:
  static constexpr int kRefresh = 33018;
  static constexpr int kRule = 1273;
  static constexpr int kExport = 1065;

  // kind 5 (database service) or 6 (database client); tables is the record's
  // table list, rules its 256 table rules (kind 5; null for kind 6). Both
  // stay owned by the sheet's record.
  CPGTablemgr(uint32_t kind, uint32_t accountId, CPGTablemgrForm::TableList* tables,
              CPGTablemgrForm::RuleList* rules, QWidget* parent = nullptr);
  ~CPGTablemgr() override;
  // Set before the page is first shown; the first showing lists the tables.
  void SetSource(std::unique_ptr<CTablemgrSource> source);

  void SetLangText() override;
  // The sheet's OK: the checked names replace the table list unless the last
  // listing failed. A database-service account left with no table checked
  // keeps its stored tables and rules on the daemon: the page says so.
  int SaveData() override;

  // 33018: lists the tables again.
  void OnRefresh();
  // 1273 (also a double click): the rule of the selected row.
  void OnRule();
  // The page's commands: refresh, rule, export and the select commands 33023 to 33028.
  void OnCommand(int id);
  // Menu 261 with the section's texts, for the caller to run.
  std::unique_ptr<QMenu> BuildMenu();

  bool RuleMode() const { return ruleMode_; }
  // True after SaveData when the daemon will keep the stored tables.
  bool KeepsStoredTables() const { return keepsStored_; }
  CReportListCtrl* List() const { return list_; }
  CFlatButton* RefreshButton() const { return refresh_; }
  CFlatButton* RuleButton() const { return rule_; }
  const CPGTablemgrForm& Form() const { return form_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void SetColumns();
  void ReadChecks();
  void FillRuleColumns();
  bool StoredAnything() const;
  uint32_t kind_;
  uint32_t accountId_;
  CPGTablemgrForm::TableList* tables_;
  CPGTablemgrForm::RuleList* rules_;
  std::unique_ptr<CTablemgrSource> source_;
  CPGTablemgrForm form_;
  bool ruleMode_ = false;
  bool listed_ = false;
  bool storedAtStart_ = false;
  bool keepsStored_ = false;
  CReportListCtrl* list_ = nullptr;
  CFlatButton* refresh_;
  CFlatButton* rule_;
};
