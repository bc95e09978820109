// qorclient: the transfer-client console of the local daemon.
#include "conshell/console_app.h"
#include "qorclient/client_frame.h"
#include "qorclient/client_pages.h"

int main(int argc, char** argv) {
  CConsoleApp app(argc, argv, qorclient::ClientIdentity(),
                  [](CConsoleApp& a) -> QWidget* { return new qorclient::CMainFrame(a); });
  return app.Run();
}
