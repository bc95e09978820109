#include "qoradmin/admin_console.h"

#include <QTimer>
#include <memory>

#include "acctpages/account_sheets.h"
#include "conshell/console_app.h"
#include "conshell/main_frame.h"
#include "qoradmin/admin_view.h"

int RunAdminConsole(int argc, char** argv, std::function<void(QWidget*)> onShown) {
  // Declared before the application: the main window it deletes still refers to them.
  std::unique_ptr<CAccountSheets> sheets;
  CConsoleApp app(argc, argv, ConsoleIdentity{}, [&sheets](CConsoleApp& a) -> QWidget* {
    sheets = std::make_unique<CAccountSheets>(a.Config(), a.OemCode());
    return new CMainFrame(a, [&sheets](QWidget* parent) { return MakeAdminPageView(parent, *sheets); });
  });
  // Queued now, delivered by the loop Run enters after the window is shown.
  if (onShown)
    QTimer::singleShot(0, &app, [&app, onShown] {
      if (QWidget* window = app.MainWindow()) onShown(window);
    });
  return app.Run();
}
