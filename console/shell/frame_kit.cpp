/*
 * Shared machinery for a console's main window. The constructor sets up the status bar panes, the
 * process-wide progress window and an exclusive action group for languages. The frame stores
 * traffic and view counts through the setters, and each Tick writes only the changed values into
 * the panes, then asks the update clock whether to close. A decided close stays pending until no
 * modal window, popup or visible progress window remains. FillLanguageMenu must run before
 * ChooseLanguage can check menu items. Both keep languageIndex_, the app's chineseLanguage and the
 * configuration's language file in step.
 */
#include "conshell/frame_kit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "concore/console_config.h"
#include "concore/console_helpers.h"
#include "concore/lang_table.h"
#include "conshell/console_app.h"
#include "conshell/shell_icons.h"
#include "conwidgets/help_document.h"
#include "conwidgets/icon_status_bar.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/net_progress_window.h"
#include "framecore/app_rules.h"
#include "framecore/frame_placement.h"
#include "qvtimer/clock.h"

namespace {
// "简体中文(GB2312)" in GBK: the display name that makes the language Chinese.
const char kChineseName[] = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4(GB2312)";
}  // namespace

// Five indicators; panes 1 to 4 get widths and icons, while pane 0 keeps its default. The progress
// window has no parent and is registered process-wide. The destructor unregisters it before
// deleting it, so the registration never outlives it.
CFrameKit::CFrameKit(CConsoleApp& app, QMainWindow* frame, const int (&paneIcons)[4])
    : QObject(frame), app_(app), frame_(frame) {
  status_ = new CIconStatusBar(frame);
  status_->SetIndicators(5);
  const int widths[4] = {80, 90, 90, 74};
  for (int i = 0; i < 4; ++i) {
    status_->SetPaneWidth(i + 1, widths[i]);
    status_->SetPaneIcons(i + 1, ShellIcon(paneIcons[i]));
  }
  frame->setStatusBar(status_);
  progress_ = new CDlgNetProgressWnd();
  CDlgNetProgress::Register(progress_);
  languages_ = new QActionGroup(this);
  languages_->setExclusive(true);
}

CFrameKit::~CFrameKit() {
  CDlgNetProgress::Register(nullptr);
  delete progress_;
}

// Both setters only store values; Tick puts them on screen.
void CFrameKit::SetTraffic(uint64_t first, uint64_t second) {
  traffic_[0] = first;
  traffic_[1] = second;
}

void CFrameKit::SetViewCount(int64_t count) { count_ = count; }

void CFrameKit::Tick() {
  QVTKeepwatch();
  // HHMMSS packs the time in decimal digits, so 143207 gives hour 14, minute 32, second 7.
  const int hhmmss = HHMMSS.load();
  const int hour = hhmmss / 10000, minute = hhmmss / 100 % 100, second = hhmmss % 100;
  status_->SetPaneText(4, QString::fromStdString(ClockText(hour, minute, second)));
  // A pane is rewritten only when its value differs from the last one shown. The starting values
  // of ~0 and -1 make the first tick write the panes for any ordinary count.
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
  const std::string kind = app_.Identity().updateKind;
  // The clock gets the hour and a check that runs only when the clock calls it. On
  // kCloseForUpdate, setting updateFlag makes ExitInstance start the updater after the window
  // closes.
  if (updateClock_.Tick(hour, [&] { return FindPendingUpdate(app_.Folder(), kind.c_str()) != 0; }) ==
      ConsoleUpdateClock::kCloseForUpdate) {
    app_.updateFlag = true;
    closePending_ = true;
  }
  // Tried on every tick until CloseForUpdate is allowed to clear the pending flag.
  if (closePending_) CloseForUpdate();
}

void CFrameKit::CloseForUpdate() {
  const bool modal = QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr;
  const bool request = progress_ && progress_->isVisible();
  // While a modal window, a popup or the visible progress window is open, closePending_ stays set,
  // so the next tick tries again.
  if (!UpdateCloseMayRun(modal, request)) return;
  closePending_ = false;
  // The close is posted through a zero timer, so it runs from the event loop after Tick has
  // returned.
  QTimer::singleShot(0, frame_, &QWidget::close);
}

void CFrameKit::FillLanguageMenu(QMenu* menu, int firstId, std::map<int, QAction*>& actions,
                                 const std::function<void(int)>& choose) {
  // Reset first, then set only by the item whose file matches the configured language. If no item
  // matches, languageIndex_ keeps its old value.
  app_.chineseLanguage = false;
  menu->clear();
  const auto& languages = app_.Config().languages;
  for (int i = 0; i < static_cast<int>(languages.size()); ++i) {
    auto* a = menu->addAction(ShownText(languages[i].displayName));
    a->setCheckable(true);
    // Ids run from firstId upward; with firstId 32776, the third language gets 32778.
    SetMenuCommand(a, firstId + i);
    languages_->addAction(a);
    actions[firstId + i] = a;
    // i is captured by value, so each item reports its own position.
    connect(a, &QAction::triggered, this, [choose, i] { choose(i); });
    if (languages[i].fileName == app_.Config().languageFile) {
      a->setChecked(true);
      languageIndex_ = i;
      app_.chineseLanguage = languages[i].displayName == kChineseName;
    }
  }
}

bool CFrameKit::ChooseLanguage(int index) {
  auto& languages = app_.Config().languages;
  if (index == languageIndex_ || index < 0 || index >= static_cast<int>(languages.size())) return false;
  const QList<QAction*> items = languages_->actions();
  // The item is checked only when the group holds that many actions; the index and language are
  // switched regardless.
  if (index < items.size()) items[index]->setChecked(true);
  languageIndex_ = index;
  app_.chineseLanguage = languages[index].displayName == kChineseName;
  app_.Config().languageFile = languages[index].fileName;
  LangTable().Load(languages[index].fileName, app_.Folder());
  return true;
}

void CFrameKit::EnableLinks(QAction* company, QAction* bbs, QAction* mail) const {
  // Links without a target are greyed: this build knows neither the maker's
  // addresses nor the partner sites that editions 3 and 5 send these items to.
  const bool partnerSites = app_.OemCode() == 3 || app_.OemCode() == 5;
  // Company and BBS also need edition codes other than 3 and 5; Mail needs only a non-empty link.
  const bool web = !partnerSites && !app_.oem.webLink.empty();
  const bool mailTo = !app_.oem.mailLink.empty();
  // The tooltip says why an item is grey; the menus show their items' tooltips.
  const QString noAddress = LangText("table_string", "nolink", QStringLiteral("This installation names no address for this link."));
  for (QAction* a : {company, bbs}) {
    a->setEnabled(web);
    a->setToolTip(web ? QString::fromStdString(app_.oem.webLink) : noAddress);
  }
  mail->setEnabled(mailTo);
  mail->setToolTip(mailTo ? QString::fromStdString(app_.oem.mailLink) : noAddress);
  // An action's tooltip shows in a menu only when that menu has tooltips turned on, so each menu
  // holding one of these actions gets them.
  for (QAction* a : {company, bbs, mail})
    for (QObject* shown : a->associatedObjects())
      if (auto* menu = qobject_cast<QMenu*>(shown)) menu->setToolTipsVisible(true);
}

void CFrameKit::OpenLink(int command) const {
  QUrl url;
  switch (command) {
    case kLinkHelpIndex:
      OpenHelpDocument();  // says itself what went wrong
      return;
    case kLinkCompany:
    case kLinkBbs:
      // Matches EnableLinks: these two commands do nothing for codes 3 and 5, even when called
      // directly.
      if (app_.OemCode() == 3 || app_.OemCode() == 5) return;
      url = QUrl(QString::fromStdString(app_.oem.webLink));
      break;
    case kLinkMail:
      url = QUrl(QString::fromStdString(app_.oem.mailLink));
      break;
    default:
      return;
  }
  // An empty link leaves the URL empty, so nothing opens.
  if (!url.isEmpty()) QDesktopServices::openUrl(url);  // a failure is silent
}

void CFrameKit::RestorePlacement() {
  // With no primary screen, a zero size is passed to LoadFramePlacement.
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  FramePlacement p = LoadFramePlacement(app_.Profile(), screen.width(), screen.height());
  // A stored width or height of zero or less falls back to 800 by 600.
  frame_->setGeometry(p.left, p.top, p.width > 0 ? p.width : 800, p.height > 0 ? p.height : 600);
  // InitInstance reads this when it shows the main window maximized or normal.
  app_.maximized = p.maximized;
}

void CFrameKit::SavePlacement() {
  FramePlacement p;
  p.maximized = frame_->isMaximized();
  // While the window is maximized or minimized, the normal geometry is saved, so a later restore
  // gets the unmaximized size; the maximized state is kept separately.
  const QRect normal = frame_->isMaximized() || frame_->isMinimized() ? frame_->normalGeometry() : frame_->geometry();
  p.left = normal.x();
  p.top = normal.y();
  p.width = normal.width();
  p.height = normal.height();
  SaveFramePlacement(app_.Profile(), p);
}
