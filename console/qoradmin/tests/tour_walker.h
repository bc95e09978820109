// A walk through a console program's windows as an operator would take it:
// every button of a page is pressed and every item of its context menus
// chosen, and whatever window that opens is photographed, walked in turn
// (a sheet page by page) and cancelled. A button or item that opens nothing,
// sends no request and changes nothing on its window is dead. Tests hand
// chosen windows to their own code instead (Expect) to fill them in.
// User-interface thread only; the walk runs inside the program's event loop.
#pragma once
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DaemonInstall;
class QWidget;

// A console program started through the entry function its main calls,
// against a daemon staged as an install folder: the help documents beside the
// programs, English chosen, the console's own settings kept in a folder of the
// test's. tour runs inside the program's event loop on its main window (files:
// a folder for what the tour makes), which is closed after it.
using ConsoleEntry = int (*)(int argc, char** argv, std::function<void(QWidget*)> onShown);
using StagedTour = std::function<void(QWidget* window, DaemonInstall& daemon, const std::string& files)>;
void RunStagedConsole(const std::string& binDir, const char* program, ConsoleEntry entry, const StagedTour& tour);

class ConsoleTour {
 public:
  // prefix: the screenshots' name prefix (the language); exchanges: the
  // requests the console has sent so far.
  ConsoleTour(std::string prefix, std::function<uint64_t()> exchanges);
  ~ConsoleTour();

  // The next modal window that take accepts (returns true for) is left to it.
  void Expect(std::function<bool(QWidget*)> take);
  // Expectations not yet met.
  size_t Pending() const { return plans_.size(); }

  // A page of the main window: its picture, every button and every context
  // menu item. skip: controls never pressed (they end the program's link).
  void WalkPage(QWidget* page, const std::string& name, const std::set<QWidget*>& skip = {});
  // The picture of a window, saved as <QV_SHOT_DIR>/<prefix>_<n>_<name>.png.
  void Shot(QWidget* w, const std::string& name);
  // Shows the right-click menu of target at (a list's first row by default)
  // and returns its item texts, closing it.
  std::vector<QString> MenuOf(QWidget* target, QPoint at = {});
  // The right-click menu at target's point: each enabled item whose command
  // choose accepts is chosen in turn and must answer.
  void WalkMenu(QWidget* target, QPoint at, const std::string& where, const std::function<bool(int)>& choose);

  // Prints what the walk opened and fails on what it found wrong: dead
  // controls, bare OK/Cancel, untranslated texts, a help document missing
  // beside the program in appFolder, any of dialogs never opened, and (when
  // sheetPages is given) a sheet never opened or with other page counts.
  void Report(const std::string& appFolder, const std::vector<const char*>& dialogs,
              const std::map<QString, int>* sheetPages) const;

  // What the walk found.
  std::vector<std::string> dead;    // "where: control" of a page that did nothing
  std::vector<std::string> quiet;   // the same inside opened windows, or with nothing to act on
  std::vector<std::string> opened;  // "where -> window title [pages]"
  std::map<QString, int> sheets;    // a sheet's base title -> its pages
  std::vector<std::string> boxes;   // message box texts
  std::vector<std::string> bare;    // "window: button" of an OK or Cancel without its icon
  // Set for a language written in other letters: list headers and buttons
  // that still read in plain English letters are collected in untranslated.
  bool translated = false;
  std::vector<std::string> untranslated;

 private:
  struct Poller;
  void Poll();
  void Walk(QWidget* modal);
  void Quiet(QWidget* root, const std::string& name);
  void CheckLooks(QWidget* root, const std::string& where);
  void WalkControls(QWidget* root, const std::string& where, const std::set<QWidget*>& skip);
  void WalkMenus(QWidget* root, const std::string& where);
  QString State(QWidget* window) const;
  // Runs press and reports whether it opened a window, sent a request or changed its window.
  // menuCounts: a menu that pops up is an answer too.
  bool Lively(QWidget* window, const std::function<void()>& press, bool menuCounts);
  void SendContextMenu(QWidget* target, QPoint at);

  std::string prefix_;
  std::function<uint64_t()> exchanges_;
  std::vector<std::function<bool(QWidget*)>> plans_;
  std::vector<QPointer<QWidget>> handledGuards_;
  std::string where_;
  int depth_ = 0;
  int shot_ = 0;
  int windowsSeen_ = 0;
  int menusSeen_ = 0;
  // The menu being walked: the item to choose (-1: none) and the items seen.
  int menuChoice_ = -1;
  std::vector<QString> menuItems_;
  std::vector<int> menuIds_;
  std::vector<bool> menuEnabled_;
  QPointer<QMenu> lastMenu_;
  QElapsedTimer menuClock_;
  std::unique_ptr<Poller> poller_;
};
