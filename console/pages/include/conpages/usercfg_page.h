// CPGUserCfg: the account list of one service kind (0 system users to 6
// database client accounts) from 2031, with add, modify, delete, password
// change, export and the account files. The account sheets and files belong
// to the account pages; this page reaches them only through the AccountSheets
// it is built with, and their four commands stay greyed without one.
// Threads: the user-interface thread only.
#pragma once
#include <QMenu>
#include <functional>
#include <memory>
#include <vector>

#include "conwidgets/menu_res.h"
#include "conwidgets/my_page.h"
#include "pageforms/usercfg_form.h"

class CFlatButton;
class CReportListCtrl;
class CSrvConnect;

class AccountSheets {
 public:
  virtual ~AccountSheets() = default;
  // The sheet of the kind for a new account (id 0) or the account id; true on OK.
  virtual bool OpenSheet(QWidget* owner, CSrvConnect* connection, int kind, uint32_t domain, uint32_t id) = 0;
  // The selected accounts in row order.
  virtual void ExportConfig(QWidget* owner, CSrvConnect* connection, int kind, uint32_t domain,
                            const std::vector<uint32_t>& ids) = 0;
  // cache: the list's rows, which an imported account is matched against.
  virtual void ImportConfig(QWidget* owner, CSrvConnect* connection, int kind, uint32_t domain,
                            const std::vector<tagUserList>& cache) = 0;
};

// Asks for a new password for the named account (UTF-8); false when cancelled.
using NewPasswordAsker = std::function<bool(QWidget* owner, const QString& name, QString* password)>;
// Boxes the page shows: ok false for "ERROR" with the exclamation icon, true for "OK".
using ResultBox = std::function<void(bool ok, const QString& text)>;

// Menu resource 259.
const MenuRes& UserMenuResource();

class CPGUserCfg : public CMyPage {
 public:
  // sheets: the account pages' sheets and files (outliving the page); a list
  // without them keeps Add, Modify and the account files greyed.
  CPGUserCfg(int kind, AccountSheets* sheets, QWidget* parent = nullptr);
  void SetLangText() override;
  void RefreshData() override;
  bool OnCommand(int command);
  std::unique_ptr<QMenu> BuildMenu();
  CReportListCtrl* List() const { return list_; }
  int Kind() const { return kind_; }
  const UserListCache& Cache() const { return cache_; }
  // The delete question goes through confirm (ShowConfirmBox by default).
  void SetConfirm(std::function<bool(const QString&)> confirm) { confirm_ = std::move(confirm); }
  void SetPasswordAsker(NewPasswordAsker asker) { askPassword_ = std::move(asker); }
  void SetResultBox(ResultBox box) { resultBox_ = std::move(box); }
  CFlatButton* addButton;
  CFlatButton* modifyButton;
  CFlatButton* deleteButton;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  const tagUserList* SelectedRecord() const;
  std::vector<uint32_t> SelectedIds() const;
  bool LoggedOn() const;
  void Add(uint32_t id);
  void Delete();
  void ChangePassword();
  void Rebuild();
  const int kind_;
  AccountSheets* const sheets_;
  CReportListCtrl* list_;
  UserListCache cache_;
  std::string modes_[4];
  int busy_ = 0;
  std::function<bool(const QString&)> confirm_;
  NewPasswordAsker askPassword_;
  ResultBox resultBox_;
};
