// CMainFrame: the administration console's main window: toolbar, menus
// (System, Language, View, Help), a status bar of five panes, the server tree
// beside the page view, the one-second clock that also decides the client
// update, the language choice, Back / Next / Parent over the navigation
// history, and the window placement in the profile. CMainDoc is the document
// of the single-document layout and holds nothing. One frame; user-interface
// thread only.
#pragma once
#include <QMainWindow>
#include <cstdint>
#include <map>

#include "conshell/frame_kit.h"
#include "conshell/page_view.h"
#include "shellcore/nav_history.h"

class CConsoleApp;
class CFlatSplitterWnd;
class CIconStatusBar;
class CRootView;
class QAction;
class QMenu;
class QTimer;
class QToolBar;

class CMainDoc {
 public:
  CMainDoc() = default;
};

// Command ids of the frame.
enum FrameCommand : int {
  kCmdHelpIndex = kLinkHelpIndex,
  kCmdFrameAddServer = 32771,
  kCmdExit = 32774,
  kCmdLanguageFirst = 32776,
  kCmdBack = 33005,
  kCmdNext = 33006,
  kCmdParent = 33007,
  kCmdCompany = kLinkCompany,
  kCmdBbs = kLinkBbs,
  kCmdMail = kLinkMail,
  kCmdAbout = 57664,
};

class CMainFrame : public QMainWindow {
 public:
  // pageView: the right pane (the plain child list when empty).
  explicit CMainFrame(CConsoleApp& app, const PageViewFactory& pageView = {}, QWidget* parent = nullptr);
  ~CMainFrame() override;

  static CMainFrame* Instance();

  CConsoleApp& App() { return app_; }
  CRootView* Tree() const { return tree_; }
  IPageView* PageView() const { return view_; }
  NavHistory& History() { return history_; }
  CIconStatusBar* StatusPanes() const { return kit_->StatusBar(); }
  QAction* Command(int id) const;  // toolbar and menu actions by command id
  QMenu* LanguageMenu() const { return languageMenu_; }
  int LanguageIndex() const { return kit_->LanguageIndex(); }

  // Written by the tree's traffic poll: the first shows in pane 3, the second in pane 2.
  void SetTraffic(uint64_t first, uint64_t second);
  // Written by the page view: pane 1.
  void SetViewCount(int64_t count);

  // The one-second clock (also run once at creation).
  void OnTimer();
  // Picks language i of the configuration (ignored for the current one).
  void ChooseLanguage(int index);
  void OnBack();
  void OnNext();
  void OnParent();
  void UpdateCommands();
  // Applies the language texts to the menus and the caption again.
  void ApplyTexts();
  // True while a close for an update waits for a modal window to end.
  bool UpdateClosePending() const { return kit_->UpdateClosePending(); }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildActions();
  void BuildMenus();
  // Widens the tree pane to a node text of textWidth pixels, up to half the window.
  void FitTreePane(int textWidth);
  void FillLanguageMenu();

  CConsoleApp& app_;
  CMainDoc doc_;
  CFlatSplitterWnd* splitter_ = nullptr;
  CRootView* tree_ = nullptr;
  IPageView* view_ = nullptr;
  CFrameKit* kit_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QMenu* menus_[4] = {};
  QMenu* languageMenu_ = nullptr;
  std::map<int, QAction*> actions_;
  QTimer* clock_ = nullptr;
  NavHistory history_;
};
