#include "conshell/main_frame.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <cstdio>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "concore/console_helpers.h"
#include "conshell/about_dlg.h"
#include "conshell/console_app.h"
#include "conshell/node_list_view.h"
#include "conshell/root_view.h"
#include "conshell/shell_icons.h"
#include "conwidgets/flat_splitter.h"
#include "conwidgets/icon_status_bar.h"
#include "conwidgets/net_progress_window.h"
#include "framecore/app_rules.h"
#include "framecore/frame_placement.h"
#include "qvtimer/clock.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/menu_res.h"

namespace {

CMainFrame* g_frame = nullptr;
// "简体中文(GB2312)" in GBK: the display name that makes the language Chinese.
const char kChineseName[] = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4(GB2312)";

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
const std::vector<int> kMenuItems[4] = {
    {kCmdFrameAddServer, kCmdExit},
    {},
    {kCmdBack, kCmdNext, kCmdParent},
    {kCmdHelpIndex, kCmdCompany, kCmdBbs, kCmdMail, kCmdAbout},
};

}  // namespace

CMainFrame* CMainFrame::Instance() { return g_frame; }

CMainFrame::CMainFrame(CConsoleApp& app, const PageViewFactory& pageView, QWidget* parent)
    : QMainWindow(parent), app_(app) {
  g_frame = this;
  setWindowTitle(QString::fromStdString(app_.Identity().program));
  BuildActions();
  BuildMenus();
  BuildStatusBar();
  progress_ = new CDlgNetProgressWnd();
  CDlgNetProgress::Register(progress_);

  splitter_ = new CFlatSplitterWnd(this);
  tree_ = new CRootView(app_.Config(), splitter_);
  tree_->SetFrame(this);
  view_ = pageView ? pageView(splitter_) : new CNodeListView(splitter_);
  tree_->SetPageView(view_);
  splitter_->addWidget(tree_);
  splitter_->addWidget(view_->Widget());
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({200, 600});
  setCentralWidget(splitter_);

  FillLanguageMenu();
  ApplyTexts();
  RestorePlacement();

  tree_->InitialUpdate();
  clock_ = new QTimer(this);
  connect(clock_, &QTimer::timeout, this, [this] { OnTimer(); });
  clock_->start(1000);
  OnTimer();
}

CMainFrame::~CMainFrame() {
  CDlgNetProgress::Register(nullptr);
  delete progress_;
  if (g_frame == this) g_frame = nullptr;
}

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
    QIcon icon = row.icon ? ShellIcon(row.icon) : (app_.Branded() ? app_.oemIcon : ShellIcon(128));
    auto* a = new QAction(icon, QString::fromUtf8(row.text), this);
    SetMenuCommand(a, row.id);
    actions_[row.id] = a;
    toolbar_->addAction(a);
  }
  connect(Command(kCmdFrameAddServer), &QAction::triggered, this, [this] { tree_->EditRegistration(0); });
  connect(Command(kCmdExit), &QAction::triggered, this, [this] { QTimer::singleShot(0, this, &QWidget::close); });
  connect(Command(kCmdBack), &QAction::triggered, this, [this] { OnBack(); });
  connect(Command(kCmdNext), &QAction::triggered, this, [this] { OnNext(); });
  connect(Command(kCmdParent), &QAction::triggered, this, [this] { OnParent(); });
  connect(Command(kCmdAbout), &QAction::triggered, this, [this] { CAboutDlg(app_, this).exec(); });
  for (int id : {kCmdHelpIndex, kCmdCompany, kCmdBbs, kCmdMail})
    connect(Command(id), &QAction::triggered, this, [this, id] { OpenLink(id); });
}

void CMainFrame::BuildMenus() {
  for (int m = 0; m < 4; ++m) {
    menus_[m] = menuBar()->addMenu(QString::fromUtf8(kMenuTitles[m]));
    for (int id : kMenuItems[m]) menus_[m]->addAction(Command(id));
  }
  languageMenu_ = menus_[1];
  languages_ = new QActionGroup(this);
  languages_->setExclusive(true);
}

void CMainFrame::BuildStatusBar() {
  status_ = new CIconStatusBar(this);
  status_->SetIndicators(5);
  const int widths[4] = {80, 90, 90, 74};
  const int icons[4] = {279, 264, 267, 277};
  for (int i = 0; i < 4; ++i) {
    status_->SetPaneWidth(i + 1, widths[i]);
    status_->SetPaneIcons(i + 1, ShellIcon(icons[i]));
  }
  setStatusBar(status_);
}

void CMainFrame::FillLanguageMenu() {
  app_.chineseLanguage = false;
  languageMenu_->clear();
  const auto& languages = app_.Config().languages;
  for (int i = 0; i < static_cast<int>(languages.size()); ++i) {
    auto* a = languageMenu_->addAction(ShownText(languages[i].displayName));
    a->setCheckable(true);
    SetMenuCommand(a, kCmdLanguageFirst + i);
    languages_->addAction(a);
    actions_[kCmdLanguageFirst + i] = a;
    connect(a, &QAction::triggered, this, [this, i] { ChooseLanguage(i); });
    if (languages[i].fileName == app_.Config().languageFile) {
      a->setChecked(true);
      languageIndex_ = i;
      app_.chineseLanguage = languages[i].displayName == kChineseName;
    }
  }
}

void CMainFrame::ApplyTexts() {
  ApplyMenu(menuBar(), app_.Identity().menuSection);
  if (app_.Branded()) setWindowIcon(app_.oemIcon);
  setWindowTitle(app_.Caption());
  // Links without a target are greyed: this build knows neither the maker's
  // addresses nor the partner sites that editions 3 and 5 send these items to.
  const bool partnerSites = app_.OemCode() == 3 || app_.OemCode() == 5;
  Command(kCmdCompany)->setEnabled(!partnerSites && !app_.oem.webLink.empty());
  Command(kCmdBbs)->setEnabled(!partnerSites && !app_.oem.webLink.empty());
  Command(kCmdMail)->setEnabled(!app_.oem.mailLink.empty());
  UpdateCommands();
}

void CMainFrame::RestorePlacement() {
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  FramePlacement p = LoadFramePlacement(app_.Profile(), screen.width(), screen.height());
  setGeometry(p.left, p.top, p.width > 0 ? p.width : 800, p.height > 0 ? p.height : 600);
  app_.maximized = p.maximized;
}

void CMainFrame::SavePlacement() {
  FramePlacement p;
  p.maximized = isMaximized();
  const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  p.left = normal.x();
  p.top = normal.y();
  p.width = normal.width();
  p.height = normal.height();
  SaveFramePlacement(app_.Profile(), p);
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  SavePlacement();
  app_.Config().page = view_ ? view_->SelectedPage() : 0;
  app_.Config().SaveAll();
  QMainWindow::closeEvent(e);
}

void CMainFrame::SetTraffic(uint64_t first, uint64_t second) {
  traffic_[0] = first;
  traffic_[1] = second;
}

void CMainFrame::SetViewCount(int64_t count) { count_ = count; }

void CMainFrame::OnTimer() {
  QVTKeepwatch();
  const int hhmmss = HHMMSS.load();
  const int hour = hhmmss / 10000, minute = hhmmss / 100 % 100, second = hhmmss % 100;
  status_->SetPaneText(4, QString::fromStdString(ClockText(hour, minute, second)));
  if (traffic_[1] != shownTraffic_[1]) {
    shownTraffic_[1] = traffic_[1];
    status_->SetPaneText(2, QString::fromStdString(FormatByteSize(traffic_[1])));
  }
  if (traffic_[0] != shownTraffic_[0]) {
    shownTraffic_[0] = traffic_[0];
    status_->SetPaneText(3, QString::fromStdString(FormatByteSize(traffic_[0])));
  }
  if (count_ != shownCount_) {
    shownCount_ = count_;
    status_->SetPaneText(1, QString::fromStdString(InsertThousandsSep(std::to_string(count_))));
  }
  UpdateCommands();
  const std::string kind = app_.Identity().updateKind;
  if (updateClock_.Tick(hour, [&] { return FindPendingUpdate(app_.Folder(), kind.c_str()) != 0; }) ==
      ConsoleUpdateClock::kCloseForUpdate) {
    app_.updateFlag = true;
    closePending_ = true;
  }
  if (closePending_) CloseForUpdate();
}

void CMainFrame::CloseForUpdate() {
  const bool modal = QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr;
  const bool request = progress_ && progress_->isVisible();
  if (!UpdateCloseMayRun(modal, request)) return;
  closePending_ = false;
  QTimer::singleShot(0, this, &QWidget::close);
}

void CMainFrame::ChooseLanguage(int index) {
  auto& languages = app_.Config().languages;
  if (index == languageIndex_ || index < 0 || index >= static_cast<int>(languages.size())) return;
  if (QAction* a = Command(kCmdLanguageFirst + index)) a->setChecked(true);
  languageIndex_ = index;
  app_.chineseLanguage = languages[index].displayName == kChineseName;
  app_.Config().languageFile = languages[index].fileName;
  LangTable().Load(languages[index].fileName, app_.Folder());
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

void CMainFrame::OnParent() {
  tree_->SelectParent();
  UpdateCommands();
}

void CMainFrame::OpenLink(int command) {
  QUrl url;
  switch (command) {
    case kCmdHelpIndex:
      url = QUrl::fromLocalFile(QString::fromStdString(app_.Folder()) + ShownText(LangCached().helpName));
      break;
    case kCmdCompany:
    case kCmdBbs:
      if (app_.OemCode() == 3 || app_.OemCode() == 5) return;
      url = QUrl(QString::fromStdString(app_.oem.webLink));
      break;
    case kCmdMail:
      url = QUrl(QString::fromStdString(app_.oem.mailLink));
      break;
    default:
      return;
  }
  if (!url.isEmpty()) QDesktopServices::openUrl(url);  // a failure is silent
}
