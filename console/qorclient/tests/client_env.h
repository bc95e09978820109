// The transfer-client console tests' process: one qordaemon install folder,
// which is also the console's install folder (QORSYS_HOME), a temporary home
// and profile folder, and the application object with this program's identity.
#pragma once
#include <string>

class AccountSheets;
class CConsoleApp;
class DaemonInstall;
class QWidget;

CConsoleApp& TestApp();
// The account sheets the frames' account pages open.
AccountSheets& TestSheets();
DaemonInstall& Daemon();
// Writes <QV_SHOT_DIR>/<name>.png.
void SaveShot(QWidget* widget, const std::string& name);
