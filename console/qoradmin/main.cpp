// qoradmin: the administration console.
#include "acctpages/account_sheets.h"
#include "conshell/console_app.h"
#include "conshell/main_frame.h"
#include "ftppages/ftp_domain_pages.h"
#include "conpages/main_view.h"

int main(int argc, char** argv) {
  CConsoleApp app(argc, argv, ConsoleIdentity{}, [](CConsoleApp& a) -> QWidget* {
    // The account list's Add, Modify and account files open the account sheets.
    static CAccountSheets sheets(a.OemCode());
    SetAccountSheets(&sheets);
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
