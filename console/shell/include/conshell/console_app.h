// CConsoleApp: the application object of a console program. It owns start-up
// (the "-noupdate" switch, configuration and language, OEM branding, the
// pending-update check) and shut-down (the updater when the update flag is
// set). The identity makes it the administration console's or the transfer
// client console's. One instance; user-interface thread only.
#pragma once
#include <QApplication>
#include <QIcon>
#include <functional>
#include <memory>
#include <string>

#include "framecore/console_identity.h"
#include "framecore/oem_brand.h"

class CConsoleConfig;
class IConsoleProfile;
class QWidget;

class CConsoleApp : public QApplication {
 public:
  // The main window of the program: created by InitInstance after branding,
  // owned by the application.
  using MainWindowFactory = std::function<QWidget*(CConsoleApp& app)>;

  CConsoleApp(int& argc, char** argv, ConsoleIdentity identity, MainWindowFactory createMainWindow);
  ~CConsoleApp() override;

  static CConsoleApp* Instance();

  // False: the program ends at once (ExitInstance still runs).
  bool InitInstance();
  // Starts the updater detached when the update flag is set; the exit code.
  int ExitInstance(int code = 0);
  // InitInstance, the event loop, ExitInstance.
  int Run();

  const ConsoleIdentity& Identity() const { return identity_; }
  const std::string& Folder() const { return folder_; }  // install folder, trailing '/'
  CConsoleConfig& Config() { return *config_; }
  IConsoleProfile& Profile() { return *profile_; }
  QWidget* MainWindow() const { return mainWindow_; }

  bool updateFlag = true;
  bool maximized = true;
  bool chineseLanguage = true;  // the chosen language is "简体中文(GB2312)"
  OemBrand oem;
  QIcon oemIcon;  // null: unbranded
  bool Branded() const { return !oemIcon.isNull(); }
  // The branded title by language (UTF-8), or the program's name.
  QString Caption() const;
  // The OEM code (0 plain).
  int OemCode() const { return oem.code; }
  // Reads oemres/oem.res of the install folder (InitInstance's branding step):
  // the texts, the icon and the replaced launchers. A missing or damaged file
  // leaves the console plain.
  void LoadBranding();

 private:
  ConsoleIdentity identity_;
  MainWindowFactory createMainWindow_;
  std::string folder_;
  std::unique_ptr<CConsoleConfig> config_;
  std::unique_ptr<IConsoleProfile> profile_;
  QWidget* mainWindow_ = nullptr;
};
