/*
 * Builds and runs the property sheet dialog for one account of seven kinds, and runs the export
 * and import of account config files. OpenSheet gets a form holding the account record, filled
 * either with new defaults or from the daemon. CAccountSheetDlg creates a page for each page spec
 * the form lists and keeps pointers to the pages that must copy values back into the record. On
 * confirm the sheet writes back copies, stores those pages, raises client timeouts and sends the
 * record, and it stays open if a page refuses or the daemon returns an error. ExportConfig and
 * ImportConfig pick a folder or file, pass the work to acctforms and report failures in one
 * prompt.
 */
#include "acctpages/account_sheets.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <memory>

#include "acctforms/account_files.h"
#include "acctforms/account_transfer.h"
#include "acctpages/dbc_pages.h"
#include "acctpages/dbc_tables_source.h"
#include "acctpages/dbs_pages.h"
#include "acctpages/dbs_replace_page.h"
#include "acctpages/flc_pages.h"
#include "acctpages/fls_normal_page.h"
#include "acctpages/tablemgr_page.h"
#include "concore/console_helpers.h"
#include "concore/lang_table.h"
#include "concore/srv_connect.h"
#include "condialogs/rule_pages.h"
#include "conpages/stats_pages.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/netcfg_pages.h"
#include "conwidgets/res_icons.h"
#include "ftppages/account_page.h"
#include "ftppages/ftp_dir_pages.h"
#include "ftppages/rights_pages.h"
#include "platform/random.h"
#include "qvdbclt/db_account.h"
#include "qvdbsrv/db_records.h"
#include "qvflclt/fl_account.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvrecords/daemon_records.h"

using acctforms::AccountSheetForm;
using acctforms::SheetPage;
using acctforms::SheetPageKind;

namespace {

// Default sheet titles indexed by the kind number, used when the language section has no "title".
// The same numbers select the record type in MakePage and StoreRecordPages, where 0 is a system
// account, 1 an FTP user, 2 an FTP group, 3 a file service account, 5 a database service account
// and 6 a database client account.
constexpr const char* kKindTitles[] = {
    "System User",  "FTP User", "FTP Group", "File Service Account", "File Client Account",
    "Database Service Account", "Database Client Account",
};

// A page's name when the sheet section has none.
QString FallbackPageName(SheetPageKind page) {
  // Several page kinds share a fallback name, so labels such as "Account" and "Normal" repeat
  // across sheet kinds. A value with no case leaves the switch and gets an empty name.
  switch (page) {
    case SheetPageKind::Account: case SheetPageKind::FLCAccount: case SheetPageKind::DBCAccount:
      return QStringLiteral("Account");
    case SheetPageKind::Netcards: return QStringLiteral("Netcard");
    case SheetPageKind::QorUserAccess: return QStringLiteral("System Access");
    case SheetPageKind::FtpAccess: return QStringLiteral("FTP Access");
    case SheetPageKind::RTFile: return QStringLiteral("File Access");
    case SheetPageKind::RTdb: return QStringLiteral("Database Access");
    case SheetPageKind::FtpHomepath: return QStringLiteral("Home Path");
    case SheetPageKind::FtpDircfg: return QStringLiteral("Directory");
    case SheetPageKind::IPConfig: return QStringLiteral("IP Access");
    case SheetPageKind::Netspeed: return QStringLiteral("Net Speed");
    case SheetPageKind::TransInfo: return QStringLiteral("Statistics");
    case SheetPageKind::FlsNormal: case SheetPageKind::DBSNormal: case SheetPageKind::DBCNormal:
      return QStringLiteral("Normal");
    case SheetPageKind::Filemask: return QStringLiteral("File Mask");
    case SheetPageKind::FLCPolicy: return QStringLiteral("Policy");
    case SheetPageKind::Netcfg: return QStringLiteral("Network");
    case SheetPageKind::FreqCfg: return QStringLiteral("Period");
    case SheetPageKind::Autodel: return QStringLiteral("Auto Delete");
    case SheetPageKind::DBSExtcfg: return QStringLiteral("Extend");
    case SheetPageKind::Tablemgr: return QStringLiteral("Tables");
    case SheetPageKind::DbsReplace: return QStringLiteral("Replace");
  }
  return {};
}

// Turns a daemon result code into the language table's error text. The sheet and the import use it
// for non-zero results.
QString ErrorText(uint32_t result) { return ShownText(LangTable().GetErrorText(static_cast<int>(result))); }

// Collects what new-account defaults need: the current packed time, the OEM code and the
// connection's four database masks.
acctforms::SheetContext ContextOf(const CSrvConnect& connection, int oemCode) {
  acctforms::SheetContext c;
  c.now = CurrentPackedTime();
  c.oemCode = oemCode;
  for (int i = 0; i < 4; ++i) c.dbMasks[i] = connection.DbMask(i);
  return c;
}

}  // namespace

CAccountSheetDlg::CAccountSheetDlg(CSrvConnect* connection, AccountSheetForm* form, uint32_t domain,
                                   CConsoleConfig& config, QWidget* parent)
    : CPageSheetDlg(connection,
                    LangText(form->Kind().section, "title", QString::fromLatin1(kKindTitles[form->Kind().kind])),
                    LoadResIcon(form->Kind().icon), form->Id(), 580, 440, parent),
      connection_(connection),
      config_(config),
      form_(form),
      domain_(domain) {
  // n counts every spec, including those MakePage returns null for. So the language keys page1,
  // page2, ... follow each spec's position in the form's list, not the number of pages actually
  // added.
  int n = 0;
  for (const SheetPage& spec : form_->Pages()) {
    ++n;
    CMyPage* page = MakePage(spec);
    if (!page) continue;
    const QString name = LangText(form_->Kind().section, "page" + std::to_string(n), FallbackPageName(spec.page));
    AddPage(name, page, LoadResIcon(spec.icon), spec.folder);
  }
}

// The pointer members set here are read later by StoreRecordPages, or by pages made after them.
// This makes the order of specs matter: a Tablemgr or DBCNormal page only sees the pages created
// before it.
CMyPage* CAccountSheetDlg::MakePage(const SheetPage& spec) {
  const int kind = form_->Kind().kind;
  switch (spec.page) {
    case SheetPageKind::Account: {
      account_ = new CPGAccount(config_);
      account_->SetConnection(connection_);
      account_->SetDomainId(domain_);
      // Only kinds 0, 1, 2, 3 and 5 load the record into the account page. Other kinds leave the
      // page as constructed, and StoreRecordPages skips the same kinds.
      switch (kind) {
        case 0: account_->LoadSysAccount(*form_->As<tagSysAccount>()); break;
        case 1: account_->LoadFtpUser(*form_->As<tagAccountFTPUser>()); break;
        case 2: account_->LoadFtpGroup(*form_->As<tagAccountFTPGroup>()); break;
        case 3: account_->LoadFlsUser(*form_->As<tagAccountFLService>()); break;
        case 5: account_->LoadDbsUser(*form_->As<tagAccountDBService>()); break;
        default: break;
      }
      return account_;
    }
    // spec.part and spec.part2 are untyped pointers into the record, and each case casts them to
    // the type its page edits. A spec must therefore pair a page kind with parts of matching type,
    // plus count or arg where the page takes them.
    case SheetPageKind::Netcards:
      return new CPGNetcards(static_cast<tagNetcardAccess*>(spec.part), spec.count, static_cast<uint8_t*>(spec.part2));
    case SheetPageKind::QorUserAccess: return new CPGQorUserAccess(static_cast<uint32_t*>(spec.part));
    case SheetPageKind::FtpAccess:
      return new CRTFTPAccess(static_cast<uint32_t*>(spec.part),
                              static_cast<tagSysDomainRight(*)[QVD_MAX_DOMAINS]>(spec.part2), connection_,
                              connection_ ? connection_->AccountId() : 0);
    case SheetPageKind::RTFile:
      return new CPGRTFile(static_cast<uint32_t*>(spec.part), static_cast<uint32_t*>(spec.part2));
    case SheetPageKind::RTdb: return new CPGRTdb(static_cast<uint32_t*>(spec.part), static_cast<uint32_t*>(spec.part2));
    case SheetPageKind::FtpHomepath:
      return new CPGFtpcfgHomepath(form_->As<tagAccountFTPUser>(), connection_);
    case SheetPageKind::FtpDircfg: return new CPGFtpDircfg(static_cast<tagMapedPath(*)[64]>(spec.part), connection_);
    case SheetPageKind::IPConfig: return new CPGIPConfig(static_cast<tagIPAccess*>(spec.part), spec.count);
    case SheetPageKind::Netspeed: return new CPGNetspeed(static_cast<tagNetSpeed*>(spec.part), spec.count);
    case SheetPageKind::Filemask: return new CPGFilemask(static_cast<tagFileMask*>(spec.part), spec.count);
    case SheetPageKind::Autodel: return new CPGAutodel(static_cast<tagAutoDelInfo*>(spec.part), spec.count);
    case SheetPageKind::FreqCfg:
      return new CPGFreqCfg(static_cast<tagDataPeriod*>(spec.part), spec.count, spec.arg, spec.arg2);
    case SheetPageKind::TransInfo: return new CPGTransInfo(static_cast<int>(spec.arg), domain_);
    case SheetPageKind::Netcfg:
      network_ = new CPGNetcfg(static_cast<tagNetConnInfo*>(spec.part), spec.arg != 0);
      return network_;
    case SheetPageKind::FlsNormal:
      flsNormal_ = new CPGFlsNormal;
      flsNormal_->LoadAccount(*form_->As<tagAccountFLService>());
      return flsNormal_;
    case SheetPageKind::DBSNormal:
      dbsNormal_ = new CDBSNormal;
      dbsNormal_->LoadAccount(*form_->As<tagAccountDBService>());
      return dbsNormal_;
    case SheetPageKind::DBSExtcfg:
      dbsExtcfg_ = new CDBSExtcfg;
      dbsExtcfg_->LoadAccount(*form_->As<tagAccountDBService>());
      return dbsExtcfg_;
    case SheetPageKind::Tablemgr: {
      // The rule list is passed only for kind 5. The kind 5 source reads the database service
      // normal page, so if that page has not been made yet, the table page gets no source.
      auto* page = new CPGTablemgr(static_cast<uint32_t>(kind), form_->Id(),
                                   static_cast<CPGTablemgrForm::TableList*>(spec.part),
                                   kind == 5 ? static_cast<CPGTablemgrForm::RuleList*>(spec.part2) : nullptr);
      if (kind == 5 && dbsNormal_) page->SetSource(std::make_unique<CDBSTablesSource>(dbsNormal_));
      // The kind 6 source takes the client record and the account, normal and network pages, any
      // of which is still null if its spec comes later.
      if (kind == 6)
        page->SetSource(std::make_unique<CDBCTablesSource>(form_->As<tagAccountDBTrans>(), dbcAccount_, dbcNormal_,
                                                           network_));
      return page;
    }
    case SheetPageKind::DbsReplace: return new CPGDbsReplace(form_->As<tagAccountDBService>());
    // The client accounts' pages edit the record in place and store it in their SaveData.
    case SheetPageKind::FLCAccount: return new CFLCAccount(form_->As<tagAccountFLTrans>());
    case SheetPageKind::FLCPolicy: return new CPGFLCPolicy(form_->As<tagAccountFLTrans>());
    case SheetPageKind::DBCAccount:
      // Kept so that a later DBCNormal page and the kind 6 table source can reach it.
      dbcAccount_ = new CDBCAccount(form_->As<tagAccountDBTrans>());
      return dbcAccount_;
    case SheetPageKind::DBCNormal:
      dbcNormal_ = new CDBCNormal(form_->As<tagAccountDBTrans>());
      // dbcAccount_ is still null here if the account page's spec comes after this one.
      dbcNormal_->SetAccountPage(dbcAccount_);
      return dbcNormal_;
  }
  return nullptr;
}

// Gives a page's position for StayOnPage, or -1 when the page is not in the sheet.
int CAccountSheetDlg::IndexOf(const CMyPage* page) const {
  for (int i = 0; i < PageCount(); ++i)
    if (GetPage(i) == page) return i;
  return -1;
}

// The account page stores first; it has no way to refuse. Then the file service normal, database
// service normal and extend pages save in that order. The first SaveAccount that refuses moves the
// sheet to its page and returns false, so later pages are not saved.
bool CAccountSheetDlg::StoreRecordPages() {
  if (account_) {
    switch (form_->Kind().kind) {
      case 0: account_->StoreSysAccount(form_->As<tagSysAccount>()); break;
      case 1: account_->StoreFtpUser(form_->As<tagAccountFTPUser>()); break;
      case 2: account_->StoreFtpGroup(form_->As<tagAccountFTPGroup>()); break;
      case 3: account_->StoreFlsUser(form_->As<tagAccountFLService>()); break;
      case 5: account_->StoreDbsUser(form_->As<tagAccountDBService>()); break;
      default: break;
    }
  }
  if (flsNormal_ && !flsNormal_->SaveAccount(form_->As<tagAccountFLService>())) {
    StayOnPage(IndexOf(flsNormal_));
    return false;
  }
  if (dbsNormal_ && !dbsNormal_->SaveAccount(form_->As<tagAccountDBService>())) {
    StayOnPage(IndexOf(dbsNormal_));
    return false;
  }
  if (dbsExtcfg_ && !dbsExtcfg_->SaveAccount(form_->As<tagAccountDBService>())) {
    StayOnPage(IndexOf(dbsExtcfg_));
    return false;
  }
  return true;
}

bool CAccountSheetDlg::ConfirmSheet() {
  // Copies are written back into the record before the pages store their values. Client timeouts
  // are raised on the finished record just before it is sent, and a page refusal returns before
  // anything is sent.
  form_->WriteBackCopies();
  if (!StoreRecordPages()) return false;
  form_->RaiseClientTimeouts();
  // Without a connection the result is 102, which is shown through the same error text as a daemon
  // result.
  result_ = connection_ ? acctforms::SendAccount(*connection_, form_->Kind(), domain_, form_->Id(), form_->Record())
                        : 102;
  if (result_ == 0) return true;
  // The daemon refused the account (a name taken, a limit, a right): the
  // operator's input stays for another try.
  ShowPromptBox(ErrorText(result_));
  return false;
}

// An unknown kind or a missing connection returns false without a dialog. id 0 means a new account
// filled with defaults; any other id is fetched, and a failed fetch returns false. The result is
// true only when the dialog ends accepted.
bool CAccountSheets::OpenSheet(QWidget* owner, CSrvConnect* connection, int kind, uint32_t domain, uint32_t id) {
  const acctforms::AccountSheetKind* sheetKind = acctforms::SheetKind(kind);
  if (!sheetKind || !connection) return false;
  // Sheets of half a megabyte and more: on the heap.
  auto form = std::make_unique<AccountSheetForm>(kind);
  if (id == 0)
    form->SetNewDefaults(ContextOf(*connection, oemCode_));
  else if (!form->TakeFetched(acctforms::RequestAccount(*connection, *sheetKind, domain, id), id))
    return false;
  // The form is declared before the dialog, so it outlives the dialog that holds a raw pointer to
  // it.
  CAccountSheetDlg sheet(connection, form.get(), domain, config_, owner);
  return sheet.exec() == QDialog::Accepted;
}

void CAccountSheets::ExportConfig(QWidget* owner, CSrvConnect* connection, int kind, uint32_t domain,
                                  const std::vector<uint32_t>& ids) {
  // Does nothing without a connection, with no ids, or for a kind that has no file format.
  if (!connection || ids.empty() || !acctforms::FileKind(static_cast<uint32_t>(kind))) return;
  QFileDialog dialog(owner, LangText("account_files", "exporttitle", QStringLiteral("Export Config")),
                     QDir::homePath());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // A cancelled dialog or an empty selection ends the export with no message.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string folder = dialog.selectedFiles().first().toStdString();
  const acctforms::ExportResult result = acctforms::ExportAccounts(*connection, kind, domain, ids, folder);
  // A full success shows no message.
  if (result.notWritten.empty() && !result.fetchFailed) return;
  // One message for what could not be written; the other files stay.
  QString text;
  if (!result.notWritten.empty()) {
    text = LangText("account_files", "notwritten", QStringLiteral("These accounts were not written:"));
    for (const std::string& name : result.notWritten) text += QStringLiteral("\n") + ShownText(name);
  }
  if (result.fetchFailed) {
    if (!text.isEmpty()) text += QStringLiteral("\n");
    text += LangText("account_files", "fetchfailed", QStringLiteral("An account could not be read; the export ended."));
  }
  ShowPromptBox(text);
}

void CAccountSheets::ImportConfig(QWidget* owner, CSrvConnect* connection, int kind, uint32_t domain,
                                  const std::vector<tagUserList>& cache) {
  const acctforms::AccountFileKind* fileKind = acctforms::FileKind(static_cast<uint32_t>(kind));
  if (!connection || !fileKind) return;
  const QString extension = QString::fromLatin1(fileKind->extension);
  QFileDialog dialog(owner, LangText("account_files", "importtitle", QStringLiteral("Import Config")),
                     QDir::homePath());
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setNameFilters({QStringLiteral("config files(*%1)").arg(extension), QStringLiteral("all files (*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  std::string bytes;
  if (!acctforms::ReadAccountFileBytes(dialog.selectedFiles().first().toStdString(), &bytes)) {
    ShowPromptBox(QStringLiteral("Load File Error!"));
    return;
  }
  std::vector<acctforms::CachedAccount> cached;
  cached.reserve(cache.size());
  // The cache pairs ids with account names, so ImportAccount can find an existing account by id
  // and show its name through ask.
  for (const tagUserList& row : cache) cached.push_back({row.id, row.account});
  auto ask = [](const std::string& existingName) {
    // The file may match by id an account of another name: say which one Yes replaces.
    QMessageBox box(QMessageBox::Question, LangText("table_string", "prompt", QStringLiteral("prompt")),
                    QStringLiteral("信息已经存在,是否覆盖?"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setInformativeText(QStringLiteral("[%1]").arg(ShownText(existingName)));
    // Yes and No map to their answers, and any other result, such as closing the box, counts as
    // Cancel.
    switch (box.exec()) {
      case QMessageBox::Yes: return acctforms::OverwriteAnswer::Yes;
      case QMessageBox::No: return acctforms::OverwriteAnswer::No;
      default: return acctforms::OverwriteAnswer::Cancel;
    }
  };
  uint32_t number = 0;
  // ImportAccount receives this random value reduced to the range 0..99999.
  qvplat::RandomBytes(&number, sizeof number);
  const acctforms::ImportResult result =
      acctforms::ImportAccount(*connection, kind, domain, bytes, cached, ask, number % 100000);
  // Load and data errors each get their own prompt. The daemon's error is shown only when the
  // record was sent and refused, so when nothing was sent and no refusal is reported, no prompt
  // appears.
  if (result.refusal == acctforms::FileRefusal::LoadError)
    ShowPromptBox(QStringLiteral("Load File Error!"));
  else if (result.refusal == acctforms::FileRefusal::DataError)
    ShowPromptBox(QStringLiteral("File Data Error!"));
  else if (result.sent && result.setResult != 0)
    ShowPromptBox(ErrorText(result.setResult));
}
