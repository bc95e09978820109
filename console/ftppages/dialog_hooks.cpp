/*
 * Fills the shared FTP page hook table with callbacks that open console dialogs, so page code can
 * call them through FtpHooks(). The callbacks add IP-access and speed pages to a sheet, edit a
 * file mask, browse a remote folder and generate a password. The three dialog hooks run their
 * dialog modally and write through their pointer only when it is accepted, returning true just
 * then.
 */
#include "ftppages/dialog_hooks.h"

#include "condialogs/mask_dialogs.h"
#include "condialogs/password_dialogs.h"
#include "condialogs/remote_dir_dialog.h"
#include "condialogs/rule_pages.h"
#include "concore/lang_table.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/res_icons.h"
#include "ftppages/page_hooks.h"
#include "qvftpsrv/ftp_records.h"

void InstallFtpPageDialogs(CConsoleConfig* config) {
  FtpPageHooks& hooks = FtpHooks();
  hooks.addRulePages = [](CPageSheetDlg* sheet, tagFtpConfig* c) {
    sheet->AddPage(LangText("config_ftpdomain", "page3", QStringLiteral("IP Access")), new CPGIPConfig(c->ipaccess, 64),
                   LoadResIcon(188), 0);
    sheet->AddPage(LangText("config_ftpdomain", "page4", QStringLiteral("Speed")), new CPGNetspeed(c->netspeed, 64),
                   LoadResIcon(194), 0);
  };
  hooks.editMask = [](QWidget* parent, tagFileMask* mask) {
    CDlgFilemask dlg(parent);
    dlg.record = *mask;
    if (dlg.exec() != QDialog::Accepted) return false;
    *mask = dlg.record;
    return true;
  };
  hooks.browseFolder = [](QWidget* parent, CSrvConnect* connection, std::string* folder) {
    // Without a connection there is nothing to browse, so the caller's folder stays as it was.
    if (!connection) return false;
    CDlgRemoteDir dlg(connection, *folder, 0, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    *folder = dlg.PathText();
    return true;
  };
  // The password hook is installed only with a config, since its dialog is built from it;
  // otherwise the hook keeps whatever it held before.
  if (config)
    hooks.randomPassword = [config](QWidget* parent, QString* password) {
      CDlgRandPassword dlg(config, parent);
      if (dlg.exec() != QDialog::Accepted) return false;
      *password = dlg.password;
      return true;
    };
}
