// CPGLogview: the log of one service of a daemon, read in pages of 500 with
// 2011 and filtered here by type, source, owner, number and date range, newest
// entry first; Clean deletes the log on the daemon (2012). A full page asks
// for the next one from the event loop once the refresh has returned, never
// by dispatching events inside it.
// Threads: the user-interface thread only.
#pragma once
#include <QMenu>
#include <memory>
#include <string>
#include <vector>

#include "conwidgets/menu_res.h"
#include "conwidgets/my_page.h"
#include "pageforms/logview_form.h"

class CFlatButton;
class CReportListCtrl;
class QComboBox;
class QDateEdit;

// Menu resource 197.
const MenuRes& LogMenuResource();

class CPGLogview : public CMyPage {
 public:
  CPGLogview(int kind, QWidget* parent = nullptr);
  void SetLangText() override;
  void RefreshData() override;
  bool OnCommand(int command);
  // Reload from sequence 0 (33018, 1064, a filter or date change).
  void Reload();
  // 2012 at once; false when nothing was sent or the daemon refused.
  bool Clean(bool showError = true);
  std::unique_ptr<QMenu> BuildMenu();
  LogFilter Filter() const;
  const CPGLogviewForm& Form() const { return form_; }
  CReportListCtrl* List() const { return list_; }
  QComboBox* TypeFilter() const { return type_; }
  QComboBox* SourceFilter() const { return source_; }
  QComboBox* OwnerFilter() const { return owner_; }
  QComboBox* NumberFilter() const { return number_; }
  QDateEdit* First() const { return first_; }
  QDateEdit* Last() const { return last_; }
  // True while a full page waits for its follow-up from the event loop.
  bool MorePending() const { return chainFrom_ != kNoChain; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  static constexpr uint32_t kNoChain = UINT32_MAX;
  void RebuildFilters();
  std::string SelectedOwner() const;
  void Fill(uint32_t from);
  void InsertEntry(int row, size_t entry);
  const int kind_;
  QComboBox* type_;
  QComboBox* source_;
  QComboBox* owner_;
  QComboBox* number_;
  QDateEdit* first_;
  QDateEdit* last_;
  CFlatButton* reload_;
  CFlatButton* clean_;
  CFlatButton* export_;
  CReportListCtrl* list_;
  CPGLogviewForm form_;
  std::string types_[3];
  std::string sources_[11];
  std::string ownerText_ = "owner";
  // The owners the owner filter lists after its first item, as GBK: the filter
  // takes the selected one from here rather than from the display's text.
  std::vector<std::string> shownOwners_;
  uint32_t chainFrom_ = kNoChain;  // where the running chain of full pages started
};
