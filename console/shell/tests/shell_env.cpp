/*
 * Sets up the process-wide fixture that every shell test shares. A gtest global environment makes
 * temporary install and home folders, writes minimal config files, and points QORSYS_HOME, HOME
 * and XDG_CONFIG_HOME at them. It then creates one CConsoleApp and loads its config and the
 * English language table. The accessors hand the app and the folders to the tests, and TearDown
 * deletes the app before the folders it works in.
 */
#include "shell_env.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFont>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "conshell/console_app.h"
#include "platform/install_path.h"
#include "temp_folder.h"

namespace {

TempFolder* g_install = nullptr;
TempFolder* g_home = nullptr;
CConsoleApp* g_app = nullptr;

class ShellEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    g_install = new TempFolder;
    g_home = new TempFolder;
    const std::string& inst = g_install->Path();
    // language/ is a symlink to the built language files, not a copy.
    std::filesystem::create_directory_symlink(std::string(SHELL_BIN_DIR) + "language", inst + "language");
    std::filesystem::create_directories(inst + "config");
    std::filesystem::create_directories(inst + "update");
    std::filesystem::create_directories(g_home->Path() + "Desktop");
    // The local entry points at a port nothing listens on.
    std::ofstream(inst + "config/system.ini") << "[system]\r\nlisten=9|\\\\.\\pipe\\qorsys\\query\r\n";
    std::ofstream(inst + "config/settings.ini") << "[service]\nsystemd_runtime=" << inst << "no-systemd\n";
    ::setenv("QORSYS_HOME", inst.c_str(), 1);
    ::setenv("HOME", g_home->Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_home->Path() + "config").c_str(), 1);
    qvplat::ResetInstallFolder();
    // Static because a Qt application object needs argc and argv to stay valid for its whole life.
    static int argc = 1;
    static char name[] = "console_shell_test";
    static char* argv[] = {name, nullptr};
    g_app = new CConsoleApp(argc, argv, ConsoleIdentity{}, nullptr);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    g_app->Config().Load();
    g_app->Config().languageFile = "qorrseng.lng";
    LangTable().Load("qorrseng.lng", inst);
  }
  void TearDown() override {
    delete g_app;
    delete g_home;
    delete g_install;
  }
};

// Registering during static initialization has gtest run this environment before any test.
const testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new ShellEnvironment);

}  // namespace

CConsoleApp& TestApp() { return *g_app; }
const std::string& InstallFolder() { return g_install->Path(); }
const std::string& HomeFolder() { return g_home->Path(); }

void SaveShot(QWidget* widget, const char* name) {
  // Shots go to QV_SHOT_DIR, or to the working directory when it is unset; the folder is created
  // first so the save does not fail on a missing path.
  QString dir = qEnvironmentVariable("QV_SHOT_DIR", QStringLiteral("."));
  QDir().mkpath(dir);
  EXPECT_TRUE(widget->grab().save(dir + "/" + name + ".png")) << name;
}
