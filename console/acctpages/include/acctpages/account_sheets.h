// The account sheets of the seven service kinds and the account files of the
// account list, on the console's widgets. The pages and what each edits come
// from AccountSheetForm; this sheet builds them, stores the record pages on
// OK and sends the record, staying open with the operator's input when the
// daemon refuses it.
// User-interface thread only.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "acctforms/account_sheet_form.h"
#include "conpages/usercfg_page.h"
#include "conwidgets/page_sheet.h"

class CConsoleConfig;
class CDBCAccount;
class CDBCNormal;
class CDBSExtcfg;
class CDBSNormal;
class CPGAccount;
class CPGFlsNormal;
class CPGNetcfg;

class CAccountSheetDlg : public CPageSheetDlg {
 public:
  // form holds the record (new defaults or fetched) and outlives the sheet.
  // config keeps the random-password dialog's choices.
  CAccountSheetDlg(CSrvConnect* connection, acctforms::AccountSheetForm* form, uint32_t domain,
                   CConsoleConfig& config, QWidget* parent = nullptr);
  // The last set command's result (0 accepted, 102 without a reply).
  uint32_t SetResult() const { return result_; }
  acctforms::AccountSheetForm& Form() const { return *form_; }

 protected:
  // The copies written back, the record pages stored, the set command sent.
  bool ConfirmSheet() override;

 private:
  CMyPage* MakePage(const acctforms::SheetPage& spec);
  bool StoreRecordPages();
  int IndexOf(const CMyPage* page) const;
  CSrvConnect* connection_;
  CConsoleConfig& config_;
  acctforms::AccountSheetForm* form_;
  uint32_t domain_;
  uint32_t result_ = 0;
  CPGAccount* account_ = nullptr;
  CPGFlsNormal* flsNormal_ = nullptr;
  CDBSNormal* dbsNormal_ = nullptr;
  CDBSExtcfg* dbsExtcfg_ = nullptr;
  CDBCAccount* dbcAccount_ = nullptr;
  CDBCNormal* dbcNormal_ = nullptr;
  CPGNetcfg* network_ = nullptr;
};

// The account lists' sheets and files, given to the pages that open them.
class CAccountSheets : public AccountSheets {
 public:
  // config: the console's (the random-password choices); oemCode: the
  // application's (a new database client's period interval).
  explicit CAccountSheets(CConsoleConfig& config, int oemCode = 0) : config_(config), oemCode_(oemCode) {}
  bool OpenSheet(QWidget* owner, CSrvConnect* connection, int kind, uint32_t domain, uint32_t id) override;
  void ExportConfig(QWidget* owner, CSrvConnect* connection, int kind, uint32_t domain,
                    const std::vector<uint32_t>& ids) override;
  void ImportConfig(QWidget* owner, CSrvConnect* connection, int kind, uint32_t domain,
                    const std::vector<tagUserList>& cache) override;

 private:
  CConsoleConfig& config_;
  int oemCode_;
};
