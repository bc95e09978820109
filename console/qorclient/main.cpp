// qorclient: the transfer-client console of the local daemon.
#include "acctpages/account_sheets.h"
#include "conpages/usercfg_page.h"
#include "conshell/console_app.h"
#include "qorclient/client_frame.h"
#include "qorclient/client_pages.h"

int main(int argc, char** argv) {
  CConsoleApp app(argc, argv, qorclient::ClientIdentity(), [](CConsoleApp& a) -> QWidget* {
    // The account pages' Add, Modify and account files open the account sheets.
    static CAccountSheets sheets(a.OemCode());
    SetAccountSheets(&sheets);
    return new qorclient::CMainFrame(a);
  });
  return app.Run();
}
