// What every console's main window shares, whatever its layout: the status
// bar of five panes and the one-second clock that fills it and decides the
// client update close (which waits while a modal window or a request is
// open), the Language menu and the language choice, the Help links, the
// window placement in the program's profile and the process-wide progress
// window. The frame keeps its own timer and menus and hands them in.
// One per main window; user-interface thread only.
#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>

#include "framecore/update_clock.h"

class CConsoleApp;
class CDlgNetProgressWnd;
class CIconStatusBar;
class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;

// The Help menu's link commands, the same in both consoles.
enum FrameLinkCommand : int {
  kLinkHelpIndex = 9,
  kLinkCompany = 33034,
  kLinkBbs = 33035,
  kLinkMail = 33037,
};

class CFrameKit : public QObject {
 public:
  // paneIcons: the icon resources of panes 1 to 4 (widths 80, 90, 90, 74).
  CFrameKit(CConsoleApp& app, QMainWindow* frame, const int (&paneIcons)[4]);
  ~CFrameKit() override;

  CIconStatusBar* StatusBar() const { return status_; }
  CDlgNetProgressWnd* Progress() const { return progress_; }

  // The first counter shows in pane 3, the second in pane 2.
  void SetTraffic(uint64_t first, uint64_t second);
  void SetViewCount(int64_t count);  // pane 1
  // One tick of the clock: panes, then the update trigger; a decided close
  // happens once no modal window, popup or request is open.
  void Tick();
  bool UpdateClosePending() const { return closePending_; }

  // Fills menu with one checkable item per language of the configuration,
  // command ids firstId + index, recorded in actions; choosing one calls choose.
  void FillLanguageMenu(QMenu* menu, int firstId, std::map<int, QAction*>& actions,
                        const std::function<void(int)>& choose);
  // Switches to language index (checking its item) and reloads the language
  // table; false, changing nothing, for the current or an unknown index.
  bool ChooseLanguage(int index);
  int LanguageIndex() const { return languageIndex_; }

  // Greys the links this build has no target for, each with a tooltip saying so.
  void EnableLinks(QAction* company, QAction* bbs, QAction* mail) const;
  // Help Index (a missing document or viewer is said in a box), Company, BBS, Mail.
  void OpenLink(int command) const;

  void RestorePlacement();
  void SavePlacement();

 private:
  void CloseForUpdate();
  CConsoleApp& app_;
  QMainWindow* frame_;
  CIconStatusBar* status_ = nullptr;
  CDlgNetProgressWnd* progress_ = nullptr;
  QActionGroup* languages_ = nullptr;
  int languageIndex_ = -1;
  uint64_t traffic_[2] = {0, 0};
  uint64_t shownTraffic_[2] = {~0ull, ~0ull};
  int64_t count_ = 0, shownCount_ = -1;
  ConsoleUpdateClock updateClock_;
  bool closePending_ = false;
};
