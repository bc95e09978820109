// The database-client account's first page (CDBCAccount), on the account
// record in place: name, the peer's logon, direction, all tables, batch
// policy and the disabled flag. Plain values; texts GBK.
#pragma once
#include <cstdint>
#include <string>

#include "qvdbclt/db_account.h"

struct CDBCAccountForm {
  static constexpr int kNameControl = 1074;
  static constexpr int kDirectionCount = 2;
  static constexpr int kPolicyCount = 3;
  static const char* const kDirections[kDirectionCount];  // "Auto Download", "Auto Upload"
  static const char* const kPolicies[kPolicyCount];       // "High speed", "Middle speed", "Low speed"

  int direction = 0;  // 0 download, 1 upload
  bool disabled = false;
  bool allTables = false;
  int policy = 0;
  std::string name, user, password;
  uint32_t modified = 0;

  void FromRecord(const tagAccountDBTrans& record);
  // The name's edit when the name is empty, else 0.
  int RefusedControl() const;
  // Writes the page's fields (all tables as held, also for upload); the rest stays.
  void ToRecord(tagAccountDBTrans* record) const;
  // "modified date": "YYYY-MM-DD hh:mm:ss", or "-------- --:--:--" for none.
  std::string ModifiedText() const;
  // "allowed download all table" is for downloads only.
  bool AllTablesEnabled() const { return direction == 0; }
};
