// CMainView: the right pane of the administration console. It creates the
// daemon pages once and shows, for the node selected in the server tree,
// either the node's children as large icons (root and daemons) or the tabs of
// that node type that the rights word allows, refreshing the shown page every
// second and giving the status bar the count of its list. Slot 4 (the FTP
// domains page) is filled by the FTP pages; while it is empty its tab is left out.
// Threads: the user-interface thread only.
#pragma once
#include <QWidget>
#include <array>
#include <functional>

#include "conshell/page_view.h"
#include "pageforms/mainview_form.h"

class AccountSheets;
class CMyPage;
class NavHistory;
class QLabel;
class QListWidget;
class QTabWidget;
class QTimer;

class CMainView : public QWidget, public IPageView {
 public:
  // sheets: what the account lists open for Add, Modify and the account files
  // (outliving the view); without them those commands stay greyed.
  CMainView(AccountSheets* sheets, QWidget* parent = nullptr);
  ~CMainView() override;

  // IPageView.
  QWidget* Widget() override { return this; }
  void ShowNodePages(NodeKey item, int type, CSrvConnect* connection, uint32_t domainId, uint32_t accountId,
                     uint32_t rights) override;
  void SetTitle(const QString& text, bool framed) override;
  void AddChildRow(int index, const QString& text, int image, NodeKey item) override;
  void SelectPage(int index) override;
  int SelectedPage() const override;
  void RefreshTexts() override;
  void ForgetConnection(CSrvConnect* connection) override;

  // The page of a slot (null for an empty slot), and puts one there (the FTP domains page).
  CMyPage* Page(int slot) const { return pages_[static_cast<size_t>(slot)]; }
  void SetPage(int slot, CMyPage* page);
  // The one-second timer's work: refresh the shown page, report its count.
  void Tick();
  void OnTabChange();
  // Where page changes are recorded and the count goes (the main frame's by default).
  void SetHistory(NavHistory* history) { history_ = history; }
  void SetCountSink(std::function<void(int64_t)> sink) { countSink_ = std::move(sink); }

  QTabWidget* Tabs() const { return tabs_; }
  QListWidget* ChildList() const { return children_; }
  QLabel* Title() const { return title_; }
  // The page shown in the tabs, or null.
  CMyPage* ShownPage() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Record(uint32_t page);
  NavHistory* History() const;
  QLabel* title_;
  QListWidget* children_;
  QTabWidget* tabs_;
  QTimer* timer_;
  std::array<CMyPage*, kPageSlots> pages_{};
  std::vector<VisibleTab> shownTabs_;
  RememberedPages remembered_;
  CSrvConnect* connection_ = nullptr;
  int type_ = 0;
  NodeKey item_ = 0;
  NavHistory* history_ = nullptr;
  std::function<void(int64_t)> countSink_;
};
