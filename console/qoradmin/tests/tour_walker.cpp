/*
 * Drives a console's windows as a user would and records what it finds. A Poller's 20 ms timer
 * runs Poll, which answers each new popup menu and modal window once: a queued plan from Expect
 * gets the first try, otherwise Walk photographs it, clicks its controls and menu items, and
 * closes it. Lively decides whether a click did anything by comparing the window's State text, the
 * caller's exchange count and the menus and windows the poller has seen. MenuOf and WalkMenu talk
 * to Poll only through menuChoice_ and the menu lists it fills. Report turns the collected lines
 * into printed output and test failures.
 */
#include "tour_walker.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolBox>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <typeinfo>

#include "concore/lang_table.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/my_page.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/report_list.h"
#include "daemon_install.h"
#include "temp_folder.h"

namespace {

// Menu items the walk never chooses: they stop services and transfers, end
// sessions (the console's own among them), empty logs or start a browser.
const std::set<int> kNeverChosen = {33020, 33016, 33021, 33017, 33013, 33015, 33030, 33032, 1066, kMenuIdHelp};

// Strips every ampersand, not only mnemonic ones, then trims: "&Cancel " becomes "Cancel".
QString Plain(QString text) { return text.remove('&').trimmed(); }

// Keeps ASCII letters and digits in lower case and bytes from 0x80 up unchanged. Any other run
// becomes a single underscore, never a leading one, and trailing ones are cut before the 150-byte
// limit: "Main_Page: New..." gives "main_page_new".
std::string FileName(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    const bool keep = std::isalnum(c) || c >= 0x80;
    if (keep)
      out += static_cast<char>(std::tolower(c));
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.substr(0, 150);
}

// Parts of other controls that happen to be buttons: tab scrollers, the
// sheet bar's folder heads, a line edit's clear button.
bool PartOfAnotherControl(const QWidget* button) {
  // Looks only up to the button's own window, so a dialog opened from inside such a control does
  // not count as part of it.
  for (const QWidget* p = button->parentWidget(); p; p = p->parentWidget()) {
    if (qobject_cast<const QTabBar*>(p) || qobject_cast<const QLineEdit*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
        qobject_cast<const QComboBox*>(p) || qobject_cast<const QScrollBar*>(p) || qobject_cast<const QHeaderView*>(p) ||
        qobject_cast<const QDialogButtonBox*>(p))
      return true;
    if (p->isWindow()) break;
  }
  // QToolBoxButton is matched by class name because qobject_cast needs the class itself.
  return std::string(button->metaObject()->className()) == "QToolBoxButton";
}

bool ClosesItsWindow(const QAbstractButton* b) {
  // Compares against both the English words and the loaded language's OK and Cancel, so a
  // translated console is recognised too.
  const QString t = Plain(b->text()).toLower();
  return t == "ok" || t == "cancel" || t == Plain(ShownText(LangCached().ok)).toLower() ||
         t == Plain(ShownText(LangCached().cancel)).toLower();
}

QString Name(const QAbstractButton* b, int index) {
  // Falls back from text to tooltip to "button<index>", where index is the 1-based position in
  // WalkControls' button list.
  QString t = Plain(b->text());
  if (t.isEmpty()) t = Plain(b->toolTip());
  if (t.isEmpty()) t = QStringLiteral("button%1").arg(index);
  return t;
}

// Text in English words alone: no language file gave it. Short capitals
// (FTP, IP, ID) are names that every language writes so.
bool EnglishOnly(const QString& text) {
  // Any character from 0x80 up means language-file text. "Add" has lowercase and 3 letters, so it
  // is English; "FTP" has 3 capitals, under 5, so it is not; "HTTPS PROXY" has 10, so it is.
  int letters = 0;
  bool lower = false;
  for (QChar c : text) {
    if (c.unicode() >= 0x80) return false;
    if (c.isLetter()) ++letters;
    lower = lower || c.isLower();
  }
  return lower ? letters >= 2 : letters >= 5;
}

void ClickFirstRow(CReportListCtrl* list) {
  // Leaves an existing selection alone, so a row chosen by an earlier step stays chosen; clicks
  // the viewport at row 0's centre as a mouse would.
  if (!list->isVisible() || list->GetItemCount() == 0 || list->CountItemsByState(rstate::kSelected) > 0) return;
  const QRect r = list->visualRect(list->model()->index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

}  // namespace

struct ConsoleTour::Poller {
  explicit Poller(ConsoleTour* tour) {
    // The timer lives and dies with the Poller, so destroying one stops its polling.
    QObject::connect(&timer, &QTimer::timeout, [tour] { tour->Poll(); });
    timer.start(20);
  }
  QTimer timer;
};

// Polling starts as soon as the tour exists; exchanges_ is the caller's counter of daemon
// exchanges, read by Lively.
ConsoleTour::ConsoleTour(std::string prefix, std::function<uint64_t()> exchanges)
    : prefix_(std::move(prefix)), exchanges_(std::move(exchanges)), poller_(std::make_unique<Poller>(this)) {}

ConsoleTour::~ConsoleTour() = default;

// Plans are used first in, first out, one per new modal window.
void ConsoleTour::Expect(std::function<bool(QWidget*)> take) { plans_.push_back(std::move(take)); }

void ConsoleTour::Shot(QWidget* w, const std::string& name) {
  // Files go to QV_SHOT_DIR or the current folder. The three-digit counter keeps them in order:
  // the 7th shot named "Main Page" with prefix "admin" is admin_007_main_page.png.
  const QString dir = qEnvironmentVariable("QV_SHOT_DIR", QStringLiteral("."));
  QDir().mkpath(dir);
  char number[16];
  std::snprintf(number, sizeof number, "%03d", ++shot_);
  const std::string file = prefix_ + "_" + number + "_" + FileName(name) + ".png";
  w->grab().save(dir + "/" + QString::fromStdString(file));
}

void ConsoleTour::Poll() {
  // QPointer goes null when its widget is deleted, so a new window at a reused address is not
  // taken for one already handled.
  handledGuards_.erase(std::remove_if(handledGuards_.begin(), handledGuards_.end(),
                                      [](const QPointer<QWidget>& p) { return p.isNull(); }),
                       handledGuards_.end());
  auto seen = [this](QWidget* w) {
    return std::any_of(handledGuards_.begin(), handledGuards_.end(), [w](const QPointer<QWidget>& p) { return p == w; });
  };
  // Menus are checked before modal windows because a popup can be open above a modal.
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    if (seen(menu)) {
      // A menu that ignored its answer is closed rather than left to hang the walk.
      if (menu == lastMenu_ && menuClock_.elapsed() > 2000) menu->close();
      return;
    }
    // The item lists feed MenuOf and WalkMenu; separators and submenu entries get id 0, which
    // WalkMenu never chooses.
    lastMenu_ = menu;
    menuClock_.start();
    handledGuards_.emplace_back(menu);
    ++menusSeen_;
    menuItems_.clear();
    menuIds_.clear();
    menuEnabled_.clear();
    const QList<QAction*> actions = menu->actions();
    for (QAction* a : actions) {
      menuItems_.push_back(Plain(a->text()));
      menuIds_.push_back(a->isSeparator() || a->menu() ? 0 : MenuCommand(a));
      menuEnabled_.push_back(a->isEnabled());
    }
    // The choice is used once: a menu that arrives with none set, such as MenuOf's listing pass,
    // is closed unchosen.
    const int choice = menuChoice_;
    menuChoice_ = -1;
    if (choice >= 0 && choice < actions.size()) {
      // Clicked from the loop, not from here: a menu may run its command (and
      // the window that opens) inside the click, which this poller must answer.
      const QPoint at = menu->actionGeometry(actions[choice]).center();
      QTimer::singleShot(0, menu, [menu, at] { QTest::mouseClick(menu, Qt::LeftButton, {}, at); });
    } else {
      menu->close();
    }
    return;
  }
  QWidget* modal = QApplication::activeModalWidget();
  // A hidden modal is skipped but not marked as handled, so it is answered if it is shown later.
  if (!modal || seen(modal) || !modal->isVisible()) return;
  handledGuards_.emplace_back(modal);
  ++windowsSeen_;
  // Windows this one opens are answered by a poller of their own: a timer
  // does not fire again while its own slot still runs.
  Poller nested(this);
  if (!plans_.empty()) {
    // Taken out first: a plan may expect the windows it opens itself.
    std::function<bool(QWidget*)> plan = std::move(plans_.front());
    plans_.erase(plans_.begin());
    // True means the plan dealt with the window. Otherwise it goes back to the front for the next
    // window, and this one is walked.
    if (plan(modal)) return;
    plans_.insert(plans_.begin(), std::move(plan));
  }
  Walk(modal);
}

void ConsoleTour::Walk(QWidget* modal) {
  // depth_ is 1 inside a window opened from the main window; only windows at depth 1 and 2 have
  // their controls clicked, which stops the walk from going deeper.
  ++depth_;
  // where_ is restored on the way out, so names set by clicks inside this window do not leak to
  // the caller's next control.
  const std::string where = where_;
  const QString title = modal->windowTitle();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    boxes.push_back(where + ": " + box->text().toStdString());
    Shot(box, where + "_box");
    // A question is answered no: the walk changes nothing it was asked about.
    QAbstractButton* answer = nullptr;
    for (auto b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Close, QMessageBox::Abort, QMessageBox::Ok})
      if (!answer) answer = box->button(b);
    if (!answer && !box->buttons().isEmpty()) answer = box->buttons().first();
    if (answer)
      answer->click();
    else
      box->reject();
  } else if (auto* sheet = dynamic_cast<CPageSheetDlg*>(modal)) {
    // Drops the " [ ..." part so every instance of a sheet shares one key: "Account [ web ]"
    // becomes "Account".
    const QString base = title.section(QStringLiteral(" [ "), 0, 0);
    // Keeps the page count of the last instance seen, which Report checks against the expected
    // counts.
    sheets[base] = sheet->PageCount();
    opened.push_back(where + " -> " + base.toStdString() + " [" + std::to_string(sheet->PageCount()) + " pages]");
    // Stops paging once a click on an earlier page has closed the sheet.
    for (int i = 0; i < sheet->PageCount() && sheet->isVisible(); ++i) {
      sheet->SelectPage(i);
      CMyPage* page = sheet->GetPage(i);
      // The picture once the page's slide-in has ended.
      (void)QTest::qWaitFor([page] { return page->IsActive() && page->pos() == QPoint(0, 0); }, 3000);
      const std::string pageWhere = where + "_" + base.toStdString() + "_" + sheet->TabText().toStdString();
      Shot(sheet, pageWhere);
      CheckLooks(page, pageWhere);
      if (depth_ <= 2) {
        WalkControls(page, pageWhere, {});
        WalkMenus(page, pageWhere);
      }
    }
    CheckLooks(sheet, where + "_" + base.toStdString());
    if (sheet->isVisible()) sheet->reject();
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    // The C++ type: the console's dialogs carry no meta-object of their own.
    opened.push_back(where + " -> " + title.toStdString() + " (" + typeid(*dialog).name() + ")");
    Shot(dialog, where + "_" + title.toStdString());
    if (!qobject_cast<QFileDialog*>(dialog)) CheckLooks(dialog, where + "_" + title.toStdString());
    if (depth_ <= 2 && !qobject_cast<QFileDialog*>(dialog)) WalkControls(dialog, where + "_" + title.toStdString(), {});
    if (dialog->isVisible()) dialog->reject();
  } else {
    opened.push_back(where + " -> " + title.toStdString() + " (" + modal->metaObject()->className() + ")");
    modal->close();
  }
  where_ = where;
  --depth_;
}

QString ConsoleTour::State(QWidget* window) const {
  // Builds a text fingerprint of the visible children: enabled state, texts, check marks, combo
  // choice and count, tab index, list counts, and the states and cells of the first 40 report
  // rows. Showing or hiding a control adds or removes an entry, so that changes it too.
  QString s = window->windowTitle();
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (!c->isVisible()) continue;
    s += QLatin1Char('|') + QLatin1String(c->metaObject()->className()) + QLatin1Char(c->isEnabled() ? '+' : '-');
    if (auto* e = qobject_cast<QLineEdit*>(c)) s += e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(c)) s += QLatin1Char(b->isChecked() ? '1' : '0') + b->text();
    if (auto* box = qobject_cast<QComboBox*>(c)) s += box->currentText() + QString::number(box->count());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(c)) s += spin->text();
    if (auto* label = qobject_cast<QLabel*>(c)) s += label->text();
    if (auto* tabs = qobject_cast<QTabBar*>(c)) s += QString::number(tabs->currentIndex()) + tabs->tabText(0);
    if (auto* list = qobject_cast<QListWidget*>(c)) s += QString::number(list->count()) + QString::number(list->currentRow());
    if (auto* report = dynamic_cast<CReportListCtrl*>(c)) {
      s += QString::number(report->GetItemCount());
      for (int r = 0; r < std::min(report->GetItemCount(), 40); ++r) {
        s += QString::number(report->GetItemStates(r));
        for (int col = 0; col < report->GetColumnCount(); ++col) s += QString::fromStdString(report->GetCellText(r, col));
      }
    }
  }
  return s;
}

bool ConsoleTour::Lively(QWidget* window, const std::function<void()>& press, bool menuCounts) {
  // The guard tells whether the press destroyed the window, which also counts as an effect.
  const QPointer<QWidget> guard(window);
  const QString before = State(window);
  const uint64_t sent = exchanges_();
  const int windows = windowsSeen_;
  const int menus = menusSeen_;
  press();
  QCoreApplication::processEvents();
  // windowsSeen_ may already have risen inside press(), because the poller's nested timers answer
  // a window opened within the click.
  if (windowsSeen_ != windows || exchanges_() != sent) return true;
  // A menu of its own counts for a button; an item chosen in a menu must do more than open it.
  if (menuCounts && menus != menusSeen_) return true;
  return !guard || State(window) != before;
}

void ConsoleTour::Quiet(QWidget* root, const std::string& name) {
  // A page's own control must answer whenever its lists hold something to act
  // on; inside the windows it opens, a control may have nothing to do in a
  // new record (moving the only rule, selecting in an empty list), so those
  // are only reported.
  bool empty = false, rows = false;
  for (CReportListCtrl* list : root->findChildren<CReportListCtrl*>()) {
    empty = true;
    rows = rows || list->GetItemCount() > 0;
  }
  // When the root is itself a list, its own count replaces what its child lists gave.
  if (auto* list = dynamic_cast<CReportListCtrl*>(root)) {
    empty = true;
    rows = list->GetItemCount() > 0;
  }
  if (depth_ == 0 && (!empty || rows))
    dead.push_back(name);
  else
    quiet.push_back(name);
}

void ConsoleTour::CheckLooks(QWidget* root, const std::string& where) {
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    if (!b->isVisible()) continue;
    // Only the window's own OK and Cancel: a page's are its sheet's.
    if (ClosesItsWindow(b) && b->window() == root && b->icon().isNull())
      bare.push_back(where + ": " + Plain(b->text()).toStdString());
    // The untranslated checks run only when translated is set, on buttons and on the column
    // headers of visible lists.
    if (translated && !PartOfAnotherControl(b) && EnglishOnly(Plain(b->text())))
      untranslated.push_back(where + ": button " + Plain(b->text()).toStdString());
  }
  if (!translated) return;
  for (CReportListCtrl* list : root->findChildren<CReportListCtrl*>()) {
    if (!list->isVisible()) continue;
    for (int c = 0; c < list->GetColumnCount(); ++c) {
      const QString title = list->model()->headerData(c, Qt::Horizontal).toString();
      if (EnglishOnly(title)) untranslated.push_back(where + ": column " + title.toStdString());
    }
  }
}

void ConsoleTour::WalkControls(QWidget* root, const std::string& where, const std::set<QWidget*>& skip) {
  QWidget* window = root->window();
  for (CReportListCtrl* list : root->findChildren<CReportListCtrl*>()) ClickFirstRow(list);
  // Collected before any click, as guarded pointers, because a click may delete buttons or rebuild
  // the page. Checkable buttons and OK or Cancel are left out so the walk neither toggles options
  // nor closes the window.
  std::vector<QPointer<QAbstractButton>> buttons;
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
    if (!b->isCheckable() && !skip.count(b) && !PartOfAnotherControl(b) && !ClosesItsWindow(b)) buttons.emplace_back(b);
  int index = 0;
  for (const QPointer<QAbstractButton>& b : buttons) {
    ++index;
    if (!b || !b->isVisible() || !b->isEnabled()) continue;
    const std::string name = where + ": " + Name(b, index).toStdString();
    where_ = where + "_" + Name(b, index).toStdString();
    const bool alive = Lively(window, [&b] { QTest::mouseClick(b, Qt::LeftButton); }, true);
    where_ = where;
    if (!alive) Quiet(root, name);
    if (!window->isVisible()) return;
    // A click may reload the lists, so the first row is chosen again before the next button.
    for (CReportListCtrl* list : root->findChildren<CReportListCtrl*>()) ClickFirstRow(list);
  }
}

void ConsoleTour::SendContextMenu(QWidget* target, QPoint at) {
  // A right click lands on a scrolled view's viewport, at viewport points.
  auto* list = dynamic_cast<CReportListCtrl*>(target);
  auto* area = qobject_cast<QAbstractScrollArea*>(target);
  QWidget* receiver = area ? area->viewport() : target;
  // With no point given, a list is right-clicked on its first row, anything else at (5, 5).
  if (list && at.isNull() && list->GetItemCount() > 0) at = list->visualRect(list->model()->index(0, 0)).center();
  if (at.isNull()) at = QPoint(5, 5);
  QContextMenuEvent e(QContextMenuEvent::Mouse, at, receiver->mapToGlobal(at));
  QApplication::sendEvent(receiver, &e);
}

std::vector<QString> ConsoleTour::MenuOf(QWidget* target, QPoint at) {
  // No choice is set, so the poller only records the items and closes the menu.
  menuChoice_ = -1;
  menuItems_.clear();
  const int menus = menusSeen_;
  SendContextMenu(target, at);
  (void)QTest::qWaitFor([&] { return menusSeen_ != menus; }, 200);
  return menusSeen_ != menus ? menuItems_ : std::vector<QString>{};
}

void ConsoleTour::WalkMenu(QWidget* target, QPoint at, const std::string& where,
                           const std::function<bool(int)>& choose) {
  QWidget* window = target->window();
  const std::vector<QString> items = MenuOf(target, at);
  if (items.empty()) return;
  // Copied now because every reopening below overwrites the poller's lists.
  const std::vector<int> ids = menuIds_;
  const std::vector<bool> enabled = menuEnabled_;
  std::string line = where + " menu:";
  for (const QString& item : items) line += " [" + item.toStdString() + "]";
  opened.push_back(line);
  for (size_t i = 0; i < items.size(); ++i) {
    if (ids[i] == 0 || !enabled[i] || !choose(ids[i])) continue;
    where_ = where + "_menu_" + items[i].toStdString();
    // Each chosen item reopens the menu with menuChoice_ set, and the poller clicks it from a
    // queued call. Opening the menu alone does not count as an effect here.
    const bool alive = Lively(window, [&] {
      menuChoice_ = static_cast<int>(i);
      const int menus = menusSeen_;
      SendContextMenu(target, at);
      (void)QTest::qWaitFor([&] { return menusSeen_ != menus; }, 200);
    }, false);
    where_ = where;
    if (!alive) Quiet(target, where + ": menu " + items[i].toStdString());
    if (!window->isVisible()) return;
  }
}

void ConsoleTour::WalkMenus(QWidget* root, const std::string& where) {
  // Only visible lists get a right click; a page without one is right-clicked itself.
  std::vector<QWidget*> targets;
  for (CReportListCtrl* list : root->findChildren<CReportListCtrl*>())
    if (list->isVisible()) targets.push_back(list);
  if (targets.empty()) targets.push_back(root);
  for (QWidget* target : targets) {
    if (auto* list = dynamic_cast<CReportListCtrl*>(target)) ClickFirstRow(list);
    WalkMenu(target, {}, where, [](int id) { return !kNeverChosen.count(id); });
    if (!root->window()->isVisible()) return;
  }
}

void ConsoleTour::WalkPage(QWidget* page, const std::string& name, const std::set<QWidget*>& skip) {
  // Called outside any modal, where depth_ is 0, so controls that do nothing here are reported as
  // dead.
  Shot(page->window(), name);
  CheckLooks(page, name);
  WalkControls(page, name, skip);
  WalkMenus(page, name);
}

void RunStagedConsole(const std::string& binDir, const char* program, ConsoleEntry entry, const StagedTour& tour) {
  DaemonInstall daemon(binDir);
  // Both help documents and an ini naming the language file go into the daemon's folder before it
  // starts.
  for (const char* doc : {"qorsys.html", "qorsys_chs.html"}) std::filesystem::copy_file(binDir + doc, daemon / doc);
  std::filesystem::create_directories(daemon / "config");
  std::ofstream(daemon / "config/qoradmin.ini") << "[system]\r\nrspath=qorrseng.lng\r\n";
  ASSERT_TRUE(daemon.Start());
  TempFolder files;
  ::setenv("XDG_CONFIG_HOME", (files / "config").c_str(), 1);
  std::string root = files.Path();
  // Drops the last character of the temporary path; the tour gets the folder without it.
  root.pop_back();

  std::string name = program, noUpdate = "-noupdate";
  char* argv[] = {name.data(), noUpdate.data(), nullptr};
  bool shown = false;
  // The entry gets the program name and -noupdate. The callback runs the tour on the shown main
  // window and then closes it, and shown proves the callback ran.
  entry(2, argv, [&](QWidget* window) {
    shown = true;
    tour(window, daemon, root);
    window->close();
  });
  EXPECT_TRUE(shown);
}

void ConsoleTour::Report(const std::string& appFolder, const std::vector<const char*>& dialogs,
                         const std::map<QString, int>* sheetPages) const {
  // Help Index opens the document the language names, beside the program.
  const QString help = QString::fromStdString(appFolder) + ShownText(LangCached().helpName);
  // Fails unless the help document the language names exists in appFolder.
  EXPECT_TRUE(QFileInfo(help).isFile()) << help.toStdString();
  for (const std::string& line : opened) std::printf("  %s\n", line.c_str());
  for (const std::string& line : boxes) std::printf("  box %s\n", line.c_str());
  for (const std::string& line : quiet) std::printf("  quiet %s\n", line.c_str());
  // Opened windows, boxes and quiet controls are only printed; dead controls, iconless OK or
  // Cancel buttons and untranslated text each fail the test.
  for (const std::string& line : dead) ADD_FAILURE() << "dead: " << line;
  for (const std::string& line : bare) ADD_FAILURE() << "no icon: " << line;
  for (const std::string& line : untranslated) ADD_FAILURE() << "not in the language: " << line;
  // The dialogs the pages open from their own buttons.
  auto wasOpened = [this](const char* dialog) {
    // Matches a dialog name anywhere in an opened line, so a title or part of a type name is
    // enough.
    for (const std::string& line : opened)
      if (line.find(dialog) != std::string::npos) return true;
    return false;
  };
  for (const char* dialog : dialogs) EXPECT_TRUE(wasOpened(dialog)) << "never opened: " << dialog;
  if (!sheetPages) return;
  for (const auto& [title, pages] : *sheetPages) {
    const auto it = sheets.find(title);
    // Each expected sheet must have opened, and its last instance must have the expected number of
    // pages.
    EXPECT_TRUE(it != sheets.end()) << "never opened: " << title.toStdString();
    if (it != sheets.end()) { EXPECT_EQ(it->second, pages) << title.toStdString(); }
  }
}
