/*
 * Registers a googletest global environment that, before any test, makes a daemon install, a
 * temporary home, the console application object and the account sheets, and deletes them after
 * the last test. The accessors return references to these globals, so they are valid only between
 * the environment's SetUp and TearDown. SaveShot writes a widget's image into QV_SHOT_DIR, or the
 * current folder when that is unset.
 */
#include "client_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

#include "acctpages/account_sheets.h"
#include "concore/lang_table.h"
#include "conshell/console_app.h"
#include "daemon_install.h"
#include "qorclient/client_pages.h"
#include "temp_folder.h"

namespace {

DaemonInstall* g_daemon = nullptr;
TempFolder* g_home = nullptr;
CConsoleApp* g_app = nullptr;
CAccountSheets* g_sheets = nullptr;

class ClientEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    g_daemon = new DaemonInstall(QORC_BIN_DIR);  // names the process's install folder
    g_home = new TempFolder;
    ::setenv("HOME", g_home->Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_home->Path() + "config").c_str(), 1);
    // Qt keeps references to argc and argv for the application's lifetime, so they must outlive
    // this call; static storage does that.
    static int argc = 1;
    static char name[] = "qorclient_gui_test";
    static char* argv[] = {name, nullptr};
    // HOME and XDG_CONFIG_HOME already point into the temporary folder when the application object
    // is built.
    g_app = new CConsoleApp(argc, argv, qorclient::ClientIdentity(), nullptr);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    // As the program does: the account pages open the account sheets.
    g_sheets = new CAccountSheets(g_app->Config());
  }
  // The sheets are deleted before the application whose Config they were built from.
  void TearDown() override {
    delete g_sheets;
    delete g_app;
    delete g_daemon;
    delete g_home;
  }
};

// googletest takes ownership of the environment; registering during static initialization puts it
// in place before the tests run.
const testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new ClientEnvironment);

}  // namespace

CConsoleApp& TestApp() { return *g_app; }
AccountSheets& TestSheets() { return *g_sheets; }
DaemonInstall& Daemon() { return *g_daemon; }

void SaveShot(QWidget* widget, const std::string& name) {
  const QString dir = qEnvironmentVariable("QV_SHOT_DIR", QStringLiteral("."));
  QDir().mkpath(dir);
  // The name goes into the failure message, so a shot that cannot be saved says which one.
  EXPECT_TRUE(widget->grab().save(dir + "/" + QString::fromStdString(name) + ".png")) << name;
}
