// Dialogs the FTP and account pages open that belong to other parts of the
// console (the rule list pages, the file-mask dialog, the remote folder
// dialog, the random-password dialog). The program sets them once; a page
// whose hook is unset leaves that button without effect.
// User-interface thread only.
#pragma once
#include <QString>
#include <functional>
#include <string>

class CPageSheetDlg;
class CSrvConnect;
class QWidget;
struct tagFileMask;
struct tagFtpConfig;

struct FtpPageHooks {
  // The domain sheet's third and fourth pages: IP rules and speed rules.
  std::function<void(CPageSheetDlg*, tagFtpConfig*)> addRulePages;
  // Edits one mask; true on OK.
  std::function<bool(QWidget*, tagFileMask*)> editMask;
  // A folder on the daemon (GBK), starting at *folder; true on OK.
  std::function<bool(QWidget*, CSrvConnect*, std::string* folder)> browseFolder;
  // A generated password; true on OK.
  std::function<bool(QWidget*, QString*)> randomPassword;
};
FtpPageHooks& FtpHooks();
