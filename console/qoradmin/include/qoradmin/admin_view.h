// The right pane of qoradmin: the main view with the FTP domain list in its
// slot. User-interface thread only.
#pragma once

class AccountSheets;
class IPageView;
class QWidget;

// The FTP domain list follows the selected daemon node's operator and, after
// each change it makes, has the server tree read that daemon's domains again.
// sheets: what the account lists open (outliving the view).
IPageView* MakeAdminPageView(QWidget* parent, AccountSheets& sheets);
