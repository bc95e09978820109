// qoradmin: the administration console.
#include "conshell/console_app.h"
#include "conshell/main_frame.h"
#include "ftppages/ftp_domain_pages.h"
#include "conpages/main_view.h"

int main(int argc, char** argv) {
  CConsoleApp app(argc, argv, ConsoleIdentity{}, [](CConsoleApp& a) -> QWidget* {
    return new CMainFrame(a, [](QWidget* parent) -> IPageView* {
      auto* view = new CMainView(parent);
      auto* domains = new CPGFtpdomain(nullptr, 0, view);
      domains->FollowNodeAccount();
      view->SetPage(4, domains);
      return view;
    });
  });
  return app.Run();
}
