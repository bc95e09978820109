/*
 * The application object of a console program. The constructor registers the one instance and
 * builds the configuration and profile from the install folder. Run chains InitInstance, the event
 * loop and ExitInstance. InitInstance runs in a fixed order: switch, daemon, configuration,
 * language table, branding, then the factory-made main window. updateFlag links start-up to exit:
 * a pending update keeps it set so that ExitInstance starts the updater, and otherwise start-up
 * clears it.
 */
#include "conshell/console_app.h"

#include <QFileInfo>
#include <QLocale>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "concore/console_config.h"
#include "concore/console_helpers.h"
#include "concore/desktop_shortcuts.h"
#include "concore/lang_table.h"
#include "concore/text_boundary.h"
#include "framecore/app_rules.h"
#include "platform/processes.h"
#include "qvoem/oem_res.h"

namespace {
// Set by the constructor; cleared by the destructor only while it still points at that instance.
CConsoleApp* g_app = nullptr;
}

CConsoleApp* CConsoleApp::Instance() { return g_app; }

CConsoleApp::CConsoleApp(int& argc, char** argv, ConsoleIdentity identity, MainWindowFactory createMainWindow)
    : QApplication(argc, argv), identity_(std::move(identity)), createMainWindow_(std::move(createMainWindow)) {
  g_app = this;
  folder_ = GetExeDir();
  config_ = std::make_unique<CConsoleConfig>(folder_);
  profile_ = std::make_unique<IConsoleProfile>(identity_.program);
}

CConsoleApp::~CConsoleApp() {
  // Runs in the destructor body, so the main window is gone before the QApplication base is
  // destroyed.
  delete mainWindow_;
  mainWindow_ = nullptr;
  if (g_app == this) g_app = nullptr;
}

QString CConsoleApp::Caption() const {
  if (!Branded()) return QString::fromStdString(identity_.program);
  return QString::fromStdString(GbkToUtf8(chineseLanguage ? oem.titleChinese : oem.titleEnglish));
}

void CConsoleApp::LoadBranding() {
  // Reset first, so a reload that finds no file leaves the console plain and not with earlier
  // branding.
  oem = OemBrand{};
  oemIcon = QIcon();
  QVOemRes res;
  if (!res.Load((folder_ + "oemres/oem.res").c_str())) return;  // missing or damaged: plain, silently
  oem = ReadOemBrand(res, identity_, IsChineseLocale(QLocale::system().name().toStdString()), folder_);
  const std::string program = NormalizePath(folder_ + identity_.program, false);
  const std::string title = GbkToUtf8(oem.shortcutTitle);
  CreateDesktopShortcut(title, title, folder_, program, oem.iconPath);
  // The icon is kept only if the file exists and decodes. Otherwise Branded() stays false even
  // though the oem texts were read, and Caption and the About dialog treat the install as plain.
  if (!oem.iconPath.empty() && QFileInfo(QString::fromStdString(oem.iconPath)).isFile()) {
    QPixmap picture(QString::fromStdString(oem.iconPath));
    if (!picture.isNull()) oemIcon = QIcon(picture);
  }
}

bool CConsoleApp::InitInstance() {
  std::vector<std::string> args;
  for (const QString& a : arguments()) args.push_back(a.toStdString());
  if (HasNoUpdateSwitch(args)) updateFlag = false;
  StartDaemonService("qordaemon");
  config_->Load();
  // Comes after the configuration load, because the language file name comes from it.
  LangTable().Load(config_->languageFile, folder_);
  // Runs before the factory, so the main window sees oem, oemIcon and chineseLanguage already set.
  LoadBranding();
  mainWindow_ = createMainWindow_ ? createMainWindow_(*this) : nullptr;
  if (!mainWindow_) return false;
  // maximized defaults to true; CFrameKit::RestorePlacement overwrites it from the profile.
  if (maximized)
    mainWindow_->showMaximized();
  else
    mainWindow_->show();
  // The window is shown before the pending-update check. Clearing the flag when nothing is pending
  // stops a normal exit from starting the updater, until the frame's clock sets the flag again.
  if (updateFlag) {
    if (FindPendingUpdate(folder_, identity_.updateKind.c_str()) != 0) {
      mainWindow_->close();  // the update flag stays: the exit starts the updater
      return false;
    }
    updateFlag = false;
  }
  return true;
}

int CConsoleApp::ExitInstance(int code) {
  if (updateFlag) qvplat::SpawnDetached(folder_ + "qvupdate", identity_.updaterArgs);  // a failure is silent
  return code;
}

int CConsoleApp::Run() {
  // ExitInstance runs on both paths; a refused start-up exits with code 0.
  if (!InitInstance()) return ExitInstance(0);
  return ExitInstance(exec());
}
