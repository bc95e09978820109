#include "qoradmin/admin_view.h"

#include "conpages/main_view.h"
#include "conshell/root_view.h"
#include "ftppages/ftp_domain_pages.h"

IPageView* MakeAdminPageView(QWidget* parent, AccountSheets& sheets) {
  auto* view = new CMainView(&sheets, parent);
  auto* domains = new CPGFtpdomain(nullptr, 0, view);
  domains->FollowNodeAccount();
  // The page serves the selected node, so the daemon to refresh is the selected node's.
  domains->SetServerChanged([] {
    if (CRootView* tree = CRootView::Instance()) tree->RefreshServer(tree->DaemonOf(tree->Selected()));
  });
  view->SetPage(4, domains);
  return view;
}
