#include "qorclient/client_console.h"

#include <QTimer>
#include <memory>

#include "acctpages/account_sheets.h"
#include "conshell/console_app.h"
#include "qorclient/client_frame.h"
#include "qorclient/client_pages.h"

int RunClientConsole(int argc, char** argv, std::function<void(QWidget*)> onShown) {
  // Declared before the application: the main window it deletes still refers to them.
  std::unique_ptr<CAccountSheets> sheets;
  CConsoleApp app(argc, argv, qorclient::ClientIdentity(), [&sheets](CConsoleApp& a) -> QWidget* {
    sheets = std::make_unique<CAccountSheets>(a.Config(), a.OemCode());
    return new qorclient::CMainFrame(a, *sheets);
  });
  // Queued now, delivered by the loop Run enters after the window is shown.
  if (onShown)
    QTimer::singleShot(0, &app, [&app, onShown] {
      if (QWidget* window = app.MainWindow()) onShown(window);
    });
  return app.Run();
}
