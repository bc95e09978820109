// The transfer-client console's main window: toolbar, menus (System with the
// page commands, Language, Help), the icon bar beside the page view, and the
// shared frame kit's status bar, clock, language choice, links and placement.
// It keeps one connection, to the configuration's first registration (the
// local daemon), made when a page is shown and dropped when the link is lost.
// One frame; user-interface thread only.
#pragma once
#include <QMainWindow>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "concore/srv_connect.h"

class AccountSheets;
class CConsoleApp;
class CFrameKit;
class CGfxOutBarCtrl;
class CIconStatusBar;
class QAction;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;

namespace qorclient {

class CMainView;

class CMainFrame : public QMainWindow, public SrvConnectOwner {
 public:
  // sheets: what the account pages open (outliving the frame).
  CMainFrame(CConsoleApp& app, AccountSheets& sheets, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The bar's notices: a group opened (its page base) or an item chosen.
  void OnSelectPage(bool item, int value);
  // A page command of the menu or toolbar: opens the page's group and shows it.
  void OnPageCommand(int command);
  // Connects and logs on unless a connection exists; every page gets the result.
  void ConnectDaemon();
  // The connection's lost-link notice.
  void OnConnLost(CSrvConnect* connection);
  // The one-second clock.
  void OnTimer();
  void ChooseLanguage(int index);

  CMainView* View() const { return view_; }
  CGfxOutBarCtrl* Bar() const { return bar_; }
  CIconStatusBar* StatusPanes() const;
  CSrvConnect* Connection() const { return connection_.get(); }
  uint32_t AccountId() const { return accountId_; }
  QAction* Command(int id) const;
  QMenu* LanguageMenu() const { return languageMenu_; }
  int LanguageIndex() const;
  QToolBar* ToolBar() const { return toolbar_; }
  bool UpdateClosePending() const;

  // SrvConnectOwner: queued to the event loop, after the failing call returned.
  void PostLostLink(uint32_t serverId, CSrvConnect* connection) override;
  void PostStatusRefresh() override {}

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildClient();
  void ApplyTexts();
  void ApplyBarTexts();
  QString ClientTitle() const;
  void DropConnection();

  CConsoleApp& app_;
  AccountSheets& sheets_;
  CFrameKit* kit_ = nullptr;
  QSplitter* splitter_ = nullptr;
  CGfxOutBarCtrl* bar_ = nullptr;
  CMainView* view_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QMenu* menus_[3] = {};
  QMenu* languageMenu_ = nullptr;
  std::map<int, QAction*> actions_;
  QTimer* clock_ = nullptr;
  int pageBase_ = 0;
  uint32_t accountId_ = 0;
  std::unique_ptr<CSrvConnect> connection_;
  uint64_t connectionSerial_ = 0;  // counts the connections given to the pages
  // Connections the pages had, closed, kept for the frame's life: a new
  // connection at a freed one's address would look to a page like the one it
  // refreshed with last, and it would skip its first refresh.
  std::vector<std::unique_ptr<CSrvConnect>> retired_;
  bool languageChosen_ = false;
};

}  // namespace qorclient
