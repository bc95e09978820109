// qoradmin: the administration console.
#include "conshell/console_app.h"
#include "conshell/main_frame.h"
#include "qoradmin/admin_view.h"

int main(int argc, char** argv) {
  CConsoleApp app(argc, argv, ConsoleIdentity{}, [](CConsoleApp& a) -> QWidget* {
    return new CMainFrame(a, [](QWidget* parent) { return MakeAdminPageView(parent); });
  });
  return app.Run();
}
