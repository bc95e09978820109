/*
 * The transfer-client console's main window is built here from fixed tables: each toolbar row
 * becomes a QAction kept in actions_ under its command id, the menus reuse those same actions, and
 * the icon bar gets one folder for each page group. Bar choices and page commands both end in
 * OnSelectPage, which titles the window and asks the view to show the page. The view calls back
 * into ConnectDaemon before every show. The single connection lives in connection_; a lost-link
 * notice is queued and checked against connectionSerial_, and a dropped connection moves to
 * retired_ instead of being freed.
 */
#include "qorclient/client_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "conshell/about_dlg.h"
#include "conshell/console_app.h"
#include "conshell/frame_kit.h"
#include "conshell/shell_icons.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/message_boxes.h"
#include "qorclient/client_pages.h"
#include "qorclient/client_view.h"
#include "qorclient/out_bar.h"

namespace qorclient {

namespace {

// Help Index uses the kit's link id as its command id, so the same id can be passed straight to
// kit_->OpenLink.
constexpr int kCmdHelpIndex = kLinkHelpIndex;
constexpr int kCmdAbout = 57664;

// One toolbar entry. A row with id 0 is a separator and makes no action.
struct CommandRow {
  int id;
  int icon;  // 0: the OEM icon (About)
  const char* text;
};
// Toolbar order; 0 marks a separator.
const CommandRow kToolbar[] = {
    {32771, 154, "Database client &sessions"}, {32772, 156, "Database client &accounts"},
    {32773, 179, "Database client &log"},      {32774, 159, "Database client &totals"},
    {32775, 180, "Database client ta&bles"},   {0, 0, nullptr},
    {32776, 161, "File client s&essions"},     {32777, 156, "File client a&ccounts"},
    {32778, 179, "File client l&og"},          {32779, 159, "File client t&otals"},
    {kCmdFlcFiles, 181, "File client &files"}, {0, 0, nullptr},
    {kCmdSettings, 163, "Settings"},           {0, 0, nullptr},
    {kCmdHelpIndex, 183, "&Help Index"},       {kCmdAbout, 0, "&About ..."},
    {0, 0, nullptr},                           {kLinkCompany, 228, "&Company"},
    {kLinkBbs, 227, "&Forum"},                 {kLinkMail, 226, "&Mail"},
    {0, 0, nullptr},                           {kCmdClose, 182, "Close"},
};
// The Language menu's item list is left empty here for FillLanguageMenu to fill. Every id listed
// must already be in actions_, because BuildMenus looks each one up with Command.
const char* const kMenuTitles[3] = {"&System", "&Language", "&Help"};
const std::vector<int> kMenuItems[3] = {
    {32771, 32772, 32773, 32774, 32775, 32776, 32777, 32778, 32779, kCmdFlcFiles, kCmdExit},
    {},
    {kCmdHelpIndex, kLinkCompany, kLinkBbs, kLinkMail, kCmdAbout},
};

}  // namespace

// The build order matters: the menus look up the actions BuildActions made, the language menu
// needs BuildMenus, and ApplyTexts needs the bar from BuildClient.
CMainFrame::CMainFrame(CConsoleApp& app, AccountSheets& sheets, QWidget* parent)
    : QMainWindow(parent), app_(app), sheets_(sheets) {
  static const int kPaneIcons[4] = {133, 130, 131, 132};
  kit_ = new CFrameKit(app_, this, kPaneIcons);
  BuildActions();
  BuildMenus();
  BuildClient();
  kit_->FillLanguageMenu(languageMenu_, kCmdLanguageFirst, actions_, [this](int i) { ChooseLanguage(i); });
  ApplyTexts();
  setWindowTitle(app_.Branded() ? app_.Caption() : QStringLiteral("QOR Client"));
  kit_->RestorePlacement();
  clock_ = new QTimer(this);
  connect(clock_, &QTimer::timeout, this, [this] { OnTimer(); });
  clock_->start(1000);
  // Called once right away so the first tick does not wait a full second.
  OnTimer();
  // The first page once the window is up: showing it connects.
  QTimer::singleShot(0, this, [this] { OnSelectPage(true, 0); });
}

// view_ is deleted by hand because the members connection_ and retired_ are destroyed after this
// body but before the QWidget base deletes its children. Left to the base, the pages would outlive
// the connection they point to.
CMainFrame::~CMainFrame() {
  // The pages go before the connection they hold.
  delete view_;
  view_ = nullptr;
}

// Returns nullptr for an id that BuildActions never registered.
QAction* CMainFrame::Command(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

CIconStatusBar* CMainFrame::StatusPanes() const { return kit_->StatusBar(); }
int CMainFrame::LanguageIndex() const { return kit_->LanguageIndex(); }
bool CMainFrame::UpdateClosePending() const { return kit_->UpdateClosePending(); }

void CMainFrame::BuildActions() {
  toolbar_ = addToolBar(QStringLiteral("main"));
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setMovable(true);
  // Registers the action under its id. A later add with the same id would replace the map entry.
  auto add = [this](int id, const QIcon& icon, const char* text) {
    auto* a = new QAction(icon, QString::fromUtf8(text), this);
    SetMenuCommand(a, id);
    actions_[id] = a;
    return a;
  };
  for (const CommandRow& row : kToolbar) {
    if (row.id == 0) {
      toolbar_->addSeparator();
      continue;
    }
    // A row with icon 0 takes the OEM icon when branded and shell icon 128 otherwise.
    const QIcon icon = row.icon ? ShellIcon(row.icon) : (app_.Branded() ? app_.oemIcon : ShellIcon(128));
    toolbar_->addAction(add(row.id, icon, row.text));
  }
  // Exit has no toolbar row. It is made here so the System menu and the Close text can find it.
  add(kCmdExit, QIcon(), "E&xit");
  // Each of the eleven pages gets its command's action; for example, page 9 maps to kCmdFlcFiles
  // and page 10 to kCmdSettings.
  for (int page = 0; page < kClientPages; ++page) {
    const int id = CommandOfPage(page);
    connect(Command(id), &QAction::triggered, this, [this, id] { OnPageCommand(id); });
  }
  // Close and Exit queue the close, so the triggered signal returns before the window closes.
  for (int id : {kCmdClose, kCmdExit})
    connect(Command(id), &QAction::triggered, this, [this] { QTimer::singleShot(0, this, &QWidget::close); });
  connect(Command(kCmdAbout), &QAction::triggered, this, [this] { CAboutDlg(app_, this).exec(); });
  // Help Index and the three links each pass their own id to the kit.
  for (int id : {kCmdHelpIndex, int(kLinkCompany), int(kLinkBbs), int(kLinkMail)})
    connect(Command(id), &QAction::triggered, this, [this, id] { kit_->OpenLink(id); });
}

void CMainFrame::BuildMenus() {
  for (int m = 0; m < 3; ++m) {
    menus_[m] = menuBar()->addMenu(QString::fromUtf8(kMenuTitles[m]));
    for (int id : kMenuItems[m]) menus_[m]->addAction(Command(id));
  }
  // Menu 1 is the Language menu that the kit fills.
  languageMenu_ = menus_[1];
}

void CMainFrame::BuildClient() {
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setChildrenCollapsible(false);
  bar_ = new CGfxOutBarCtrl(splitter_);
  for (int g = 0; g < kClientGroups; ++g) {
    const ClientGroup& group = ClientGroupAt(g);
    bar_->AddFolder(QString::fromUtf8(group.key), ShellIcon(group.icon));
    for (int i = 0; i < group.items; ++i) {
      const ClientPage& page = ClientPageAt(group.base + i);
      bar_->InsertItem(g, i, QString::fromUtf8(page.itemKey), ShellIcon(page.barIcon));
    }
  }
  view_ = new CMainView(sheets_, splitter_);
  view_->SetConnector([this] { ConnectDaemon(); });
  view_->SetCountSink([this](int64_t count) { kit_->SetViewCount(count); });
  splitter_->addWidget(bar_);
  splitter_->addWidget(view_);
  splitter_->setStretchFactor(1, 1);
  // The bar starts 180 pixels wide and the view gets the rest, but never less than 100.
  splitter_->setSizes({180, std::max(100, width() - 180)});
  setCentralWidget(splitter_);
  // A folder choice only moves pageBase_. An item choice is an index inside the folder that is
  // open.
  connect(bar_, &CGfxOutBarCtrl::groupChosen, this, [this](int group) { OnSelectPage(false, group); });
  connect(bar_, &CGfxOutBarCtrl::itemChosen, this, [this](int item) { OnSelectPage(true, item); });
  // This runs from the constructor before any connection exists, so the pages start with none and
  // account 0. The first page show connects.
  view_->InitialUpdate(connection_.get(), accountId_);
}

void CMainFrame::ApplyTexts() {
  ApplyMenu(menuBar(), app_.Identity().menuSection);
  // The toolbar-only commands take the texts of their bar item and of Exit.
  Command(kCmdSettings)->setText(LangText("client_main", "item0301", QStringLiteral("Settings")));
  // Runs after ApplyMenu, so Close copies Exit's already translated text.
  Command(kCmdClose)->setText(Command(kCmdExit)->text());
  if (app_.Branded()) setWindowIcon(app_.oemIcon);
  kit_->EnableLinks(Command(kLinkCompany), Command(kLinkBbs), Command(kLinkMail));
  ApplyBarTexts();
}

void CMainFrame::ApplyBarTexts() {
  for (int g = 0; g < kClientGroups; ++g) {
    const ClientGroup& group = ClientGroupAt(g);
    bar_->SetFolderText(g, LangText("client_main", group.key, QString::fromUtf8(group.key)));
    for (int i = 0; i < group.items; ++i) {
      const char* key = ClientPageAt(group.base + i).itemKey;
      bar_->SetItemText(g, i, LangText("client_main", key, QString::fromUtf8(key)));
    }
  }
}

QString CMainFrame::ClientTitle() const {
  if (app_.Branded()) return app_.Caption();
  return LangText("client_main", "title", QStringLiteral("QOR Client"));
}

// A group choice records its base for later item choices, and an item value counts from that base.
// For example, with pageBase_ 5, item 2 gives page 7, titled "title [folder text] - [item text]".
void CMainFrame::OnSelectPage(bool item, int value) {
  if (!item) {
    if (value >= 0 && value < kClientGroups) pageBase_ = ClientGroupAt(value).base;
    return;
  }
  const int index = pageBase_ + value;
  // Negative items and indices past page 10 are ignored.
  if (value < 0 || index >= kClientPages) return;
  const ClientPage& page = ClientPageAt(index);
  const std::string title =
      ClientWindowTitle(ClientTitle().toStdString(), bar_->FolderText(page.group).toStdString(),
                        bar_->ItemText(page.group, ItemOfPage(index)).toStdString());
  setWindowTitle(QString::fromStdString(title));
  view_->ShowPage(index);
}

// The folder and pageBase_ are set first so that OnSelectPage turns the item back into the same
// page. For example, 32778 gives page 7, in group 1 with base 5, as item 2.
void CMainFrame::OnPageCommand(int command) {
  const int index = PageOfCommand(command);
  if (index < 0) return;
  const int group = ClientPageAt(index).group;
  bar_->SetSelFolder(group);
  pageBase_ = ClientGroupAt(group).base;
  if (QListWidget* list = bar_->FolderList(group)) list->setCurrentRow(ItemOfPage(index));
  OnSelectPage(true, ItemOfPage(index));
}

// Runs before every page show. It returns at once while a connection exists, or when the
// configuration has no registration.
void CMainFrame::ConnectDaemon() {
  if (connection_) return;
  auto& registrations = app_.Config().registrations;
  if (registrations.empty()) return;
  // The local entry is read again from the daemon's own files: a daemon this
  // console started writes its account file only after the console read them.
  tagNetConnInfo& local = registrations.front();
  app_.Config().ReadLocalServer(&local);
  auto connection = std::make_unique<CSrvConnect>(this);
  std::string err;
  uint32_t account = 0;
  if (connection->Connect(local, &err) && connection->Login(local.user, local.password, &err, &account)) {
    connection_ = std::move(connection);
    accountId_ = account;
    // The serial lets a queued lost-link notice for an earlier connection be told apart from one
    // for this connection.
    ++connectionSerial_;
  } else {
    connection.reset();  // no page saw it
    if (!err.empty()) ShowPromptBox(ShownText(err));
  }
  // The pages get the result either way, and null after a failure, so the next page show tries
  // again.
  view_->SetConnection(connection_.get(), accountId_);
}

void CMainFrame::PostLostLink(uint32_t, CSrvConnect* connection) {
  // Told inside the failing call: a connection that is not (yet) the frame's
  // is being given up by its maker anyway.
  if (!connection_ || connection != connection_.get()) return;
  // The serial taken now is compared when the queued call runs. If a new connection was made in
  // between, the stale notice is dropped; OnConnLost then checks the pointer again.
  const uint64_t serial = connectionSerial_;
  QTimer::singleShot(0, this, [this, connection, serial] {
    if (serial == connectionSerial_) OnConnLost(connection);
  });
}

void CMainFrame::OnConnLost(CSrvConnect* connection) {
  if (!connection_ || connection != connection_.get()) return;
  DropConnection();
}

// The pages are cut off first, so none of them uses the connection while it disconnects. Moving it
// to retired_ leaves connection_ empty, so the next page show reconnects.
void CMainFrame::DropConnection() {
  view_->SetConnection(nullptr, accountId_);
  connection_->Disconnect();
  retired_.push_back(std::move(connection_));
}

void CMainFrame::OnTimer() { kit_->Tick(); }

void CMainFrame::ChooseLanguage(int index) {
  if (!kit_->ChooseLanguage(index)) return;
  // Marks the configuration to be saved when the window closes.
  languageChosen_ = true;
  ApplyTexts();
  view_->RefreshTexts();
  // The title is rebuilt from the new folder and item texts of the page on screen, or reset when
  // no page has been shown.
  const int shown = view_->ShownIndex();
  if (shown >= 0) {
    const ClientPage& page = ClientPageAt(shown);
    setWindowTitle(QString::fromStdString(ClientWindowTitle(ClientTitle().toStdString(),
                                                            bar_->FolderText(page.group).toStdString(),
                                                            bar_->ItemText(page.group, ItemOfPage(shown)).toStdString())));
  } else {
    setWindowTitle(app_.Branded() ? app_.Caption() : QStringLiteral("QOR Client"));
  }
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // The window placement is saved on every close.
  kit_->SavePlacement();
  // The configuration file is the administration console's too: written only
  // when this console changed something in it.
  if (languageChosen_) app_.Config().SaveAll();
  QMainWindow::closeEvent(e);
}

}  // namespace qorclient
