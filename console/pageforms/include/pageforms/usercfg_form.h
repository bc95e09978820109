// The account list page's form: the columns of each of the seven account
// kinds, a tagUserList row's cells, the cache that decides whether a 2031
// reply changes the list, the menu's greyed items and the delete question.
// Texts are GBK or ASCII.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pageforms/online_form.h"
#include "qvplus/trans_stats.h"

constexpr int kUserKinds = 7;
constexpr size_t kUserCacheRows = 1024;

// Header keys are the prefix and the column number from 1.
const char* UserListPrefix(int kind);
const std::vector<PageColumn>& UserListColumns(int kind);
// modeTexts: "flctype1" to "flctype4".
std::vector<std::string> UserRowCells(int kind, const tagUserList& row, const std::string (&modeTexts)[4]);
// 1 for a disabled account.
inline int UserRowImage(const tagUserList& row) { return row.disabled ? 1 : 0; }

class UserListCache {
 public:
  // A reply: true when the list must be rebuilt from Rows() (listRows is what
  // the list holds now). At most 1024 rows are kept.
  bool Update(const std::vector<tagUserList>& reply, int listRows);
  const std::vector<tagUserList>& Rows() const { return rows_; }

 private:
  std::vector<tagUserList> rows_;
};

// Menu ids of the account list's menu.
enum UserMenuCommand : int {
  kUserRefresh = 33018,
  kUserExport = 1065,
  kUserExportConfig = 33040,
  kUserImportConfig = 33041,
  kUserAdd = 1039,
  kUserModify = 1041,
  kUserDelete = 1040,
  kUserPassword = 33008,
  kUserHelp = 32772,
};
std::vector<int> UserMenuIds();
// Groups and the two transfer clients have no password to change.
inline bool UserKindHasPassword(int kind) { return kind != 2 && kind != 4 && kind != 6; }
// "%s %s[ %s ]?" of the delete text, the name and the user name.
std::string UserDeleteQuestion(const std::string& deleteText, const tagUserList& row);
