/*
 * Builds the console's main window: a toolbar and four menus made from one command table, then a
 * splitter with the server tree on the left and the page view on the right. The tree and the page
 * view are linked through SetPageView and SetFrame before the tree's InitialUpdate runs, because
 * restoring the stored node already shows pages and records history. A one-second timer re-enables
 * Back, Next and Parent from the navigation history and the tree selection, and ticks the kit.
 * Closing saves the window placement, the last shown page and the whole configuration.
 */
#include "conshell/main_frame.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "concore/console_helpers.h"
#include "conshell/about_dlg.h"
#include "conshell/console_app.h"
#include "conshell/node_list_view.h"
#include "conshell/root_view.h"
#include "conshell/shell_icons.h"
#include "conwidgets/flat_splitter.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/menu_res.h"

namespace {

// The frame that Instance() returns; the constructor sets it and the destructor clears it only
// while it still points at that frame.
CMainFrame* g_frame = nullptr;

// One toolbar command: its command id, its icon resource number and its menu text; an id of 0
// makes a separator.
struct CommandRow {
  int id;
  int icon;  // 0: the OEM icon (About)
  const char* text;
};
// Toolbar order; 0 marks a separator.
const CommandRow kToolbar[] = {
    {kCmdFrameAddServer, 137, "&Add Server"}, {0, 0, nullptr},          {kCmdBack, 172, "&Back"},
    {kCmdNext, 171, "&Next"},                 {kCmdParent, 276, "&Parent"}, {0, 0, nullptr},
    {kCmdHelpIndex, 291, "&Help Index"},      {kCmdAbout, 0, "&About"},  {0, 0, nullptr},
    {kCmdCompany, 292, "&Company"},           {kCmdBbs, 293, "&BBS"},    {kCmdMail, 159, "&Mail"},
    {0, 0, nullptr},                          {kCmdExit, 219, "E&xit"},
};
// Menus: System, Language, View, Help with their items by command id.
const char* const kMenuTitles[4] = {"&System", "&Language", "&View", "&Help"};
// Every id listed here is also in kToolbar, so BuildActions must run before BuildMenus or
// Command() would hand a null action to addAction. The Language menu starts empty and is filled by
// FillLanguageMenu.
const std::vector<int> kMenuItems[4] = {
    {kCmdFrameAddServer, kCmdExit},
    {},
    {kCmdBack, kCmdNext, kCmdParent},
    {kCmdHelpIndex, kCmdCompany, kCmdBbs, kCmdMail, kCmdAbout},
};

}  // namespace

CMainFrame* CMainFrame::Instance() { return g_frame; }

// Order matters: actions before menus, the tree before the view, the splitter filled before
// FitTreePane can run, and texts and placement applied before the tree restores its stored node.
CMainFrame::CMainFrame(CConsoleApp& app, const PageViewFactory& pageView, QWidget* parent)
    : QMainWindow(parent), app_(app) {
  g_frame = this;
  setWindowTitle(QString::fromStdString(app_.Identity().program));
  static const int kPaneIcons[4] = {279, 264, 267, 277};
  kit_ = new CFrameKit(app_, this, kPaneIcons);
  BuildActions();
  BuildMenus();

  splitter_ = new CFlatSplitterWnd(this);
  tree_ = new CRootView(app_.Config(), splitter_);
  tree_->SetFrame(this);
  // With no factory the child-list view is the right pane.
  view_ = pageView ? pageView(splitter_) : new CNodeListView(splitter_);
  tree_->SetPageView(view_);
  splitter_->addWidget(tree_);
  splitter_->addWidget(view_->Widget());
  splitter_->setStretchFactor(1, 1);
  // Stretch factor 1 on the second widget gives the page view any extra width when the window
  // grows; the tree pane keeps its size.
  splitter_->setSizes({200, 600});
  setCentralWidget(splitter_);
  // The tree pane widens, up to half the window, to show its longest node text whole.
  connect(tree_->header(), &QHeaderView::sectionResized, this, [this](int, int, int size) { FitTreePane(size); });

  FillLanguageMenu();
  ApplyTexts();
  kit_->RestorePlacement();

  tree_->InitialUpdate();
  clock_ = new QTimer(this);
  connect(clock_, &QTimer::timeout, this, [this] { OnTimer(); });
  clock_->start(1000);
  // Run once now so Back, Next and Parent have their enabled states before the first tick a second
  // later.
  OnTimer();
}

CMainFrame::~CMainFrame() {
  if (g_frame == this) g_frame = nullptr;
}

// Returns null for an id that is not in actions_; UpdateCommands and the connects below use the
// result directly, so their ids must come from kToolbar or the language menu.
QAction* CMainFrame::Command(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::BuildActions() {
  toolbar_ = addToolBar(QStringLiteral("main"));
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setMovable(true);
  for (const CommandRow& row : kToolbar) {
    if (row.id == 0) {
      toolbar_->addSeparator();
      continue;
    }
    // Only the About row has icon 0: a branded program shows its OEM icon there, any other uses
    // icon resource 128.
    QIcon icon = row.icon ? ShellIcon(row.icon) : (app_.Branded() ? app_.oemIcon : ShellIcon(128));
    auto* a = new QAction(icon, QString::fromUtf8(row.text), this);
    SetMenuCommand(a, row.id);
    actions_[row.id] = a;
    toolbar_->addAction(a);
  }
  connect(Command(kCmdFrameAddServer), &QAction::triggered, this, [this] { tree_->EditRegistration(0); });
  // The close is queued to the event loop, so it runs after the action's handler has returned;
  // closeEvent then saves the settings.
  connect(Command(kCmdExit), &QAction::triggered, this, [this] { QTimer::singleShot(0, this, &QWidget::close); });
  connect(Command(kCmdBack), &QAction::triggered, this, [this] { OnBack(); });
  connect(Command(kCmdNext), &QAction::triggered, this, [this] { OnNext(); });
  connect(Command(kCmdParent), &QAction::triggered, this, [this] { OnParent(); });
  connect(Command(kCmdAbout), &QAction::triggered, this, [this] { CAboutDlg(app_, this).exec(); });
  for (int id : {kCmdHelpIndex, kCmdCompany, kCmdBbs, kCmdMail})
    connect(Command(id), &QAction::triggered, this, [this, id] { kit_->OpenLink(id); });
}

// Only widens the tree pane, and never past half the window. Example: sizes 200/600, text 250,
// frame 1, no scroll bar: wanted = 250 + 2 + 0 + 4 = 256, room 800, half 400; 256 > 200 and ≤ 400,
// so the sizes become 256/544. Text 450 gives 456 > 400 and nothing changes.
void CMainFrame::FitTreePane(int textWidth) {
  QList<int> sizes = splitter_->sizes();
  // Nothing to share while the splitter has fewer than two widgets.
  if (sizes.size() < 2) return;
  const QScrollBar* bar = tree_->verticalScrollBar();
  const int wanted = textWidth + 2 * tree_->frameWidth() + (bar && bar->isVisible() ? bar->width() : 0) + 4;
  const int room = sizes[0] + sizes[1];
  if (wanted <= sizes[0] || wanted > room / 2) return;
  sizes[1] = room - wanted;
  sizes[0] = wanted;
  splitter_->setSizes(sizes);
}

void CMainFrame::BuildMenus() {
  for (int m = 0; m < 4; ++m) {
    menus_[m] = menuBar()->addMenu(QString::fromUtf8(kMenuTitles[m]));
    for (int id : kMenuItems[m]) menus_[m]->addAction(Command(id));
  }
  languageMenu_ = menus_[1];
}

void CMainFrame::FillLanguageMenu() {
  // The language items get ids counting up from kCmdLanguageFirst and are stored in actions_;
  // choosing one calls ChooseLanguage with its index.
  kit_->FillLanguageMenu(languageMenu_, kCmdLanguageFirst, actions_, [this](int i) { ChooseLanguage(i); });
}

// Used at start-up and after every language change: menu texts from the identity's section, icon,
// caption, link commands and command states.
void CMainFrame::ApplyTexts() {
  ApplyMenu(menuBar(), app_.Identity().menuSection);
  if (app_.Branded()) setWindowIcon(app_.oemIcon);
  setWindowTitle(app_.Caption());
  kit_->EnableLinks(Command(kCmdCompany), Command(kCmdBbs), Command(kCmdMail));
  UpdateCommands();
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  kit_->SavePlacement();
  // Stored so that InitialUpdate can show the same page at the next start; 0 when there is no
  // view.
  app_.Config().page = view_ ? view_->SelectedPage() : 0;
  app_.Config().SaveAll();
  QMainWindow::closeEvent(e);
}

void CMainFrame::SetTraffic(uint64_t first, uint64_t second) { kit_->SetTraffic(first, second); }

void CMainFrame::SetViewCount(int64_t count) { kit_->SetViewCount(count); }

void CMainFrame::OnTimer() {
  UpdateCommands();
  kit_->Tick();
}

void CMainFrame::ChooseLanguage(int index) {
  // When the kit reports no change, no texts are redone.
  if (!kit_->ChooseLanguage(index)) return;
  ApplyTexts();
  tree_->RefreshTexts();
  if (view_) view_->RefreshTexts();
}

void CMainFrame::UpdateCommands() {
  Command(kCmdBack)->setEnabled(history_.CanBack());
  Command(kCmdNext)->setEnabled(history_.CanNext());
  Command(kCmdParent)->setEnabled(tree_ && tree_->HasParent());
}

void CMainFrame::OnBack() {
  // Entries whose node key no longer exists are dropped first; since keys are never reused, an old
  // entry cannot land on a different node. EndMove comes after SelectNode because the selection
  // may itself call Record on the history (the child-list view does).
  history_.Prune([this](uint64_t key) { return tree_->Exists(key); });
  if (auto e = history_.Back()) tree_->SelectNode(e->node, static_cast<int>(e->page));
  history_.EndMove();
  UpdateCommands();
}

void CMainFrame::OnNext() {
  history_.Prune([this](uint64_t key) { return tree_->Exists(key); });
  if (auto e = history_.Next()) tree_->SelectNode(e->node, static_cast<int>(e->page));
  history_.EndMove();
  UpdateCommands();
}

// Selecting the parent goes through OnSelChanged like any other selection; the root has no parent,
// so nothing happens there.
void CMainFrame::OnParent() {
  tree_->SelectParent();
  UpdateCommands();
}
