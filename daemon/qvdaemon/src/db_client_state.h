// What a database client's session keeps between commands: its database
// connection (opened on demand, reopened when the account changed), the table
// the last preparation chose, and when it last reported to the statistics.
// Private to the daemon library; used on the session's own thread only.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qvdbctrl/db_ctrl.h"
#include "qvdbsrv/db_records.h"

namespace qvd {

struct DBClientState {
  IQVDBCtrl db;
  bool open = false;
  uint32_t openedVersion = 0;  // the account version the connection was opened at
  const tagDBTableRule* rule = nullptr;  // in the session's account copy; null: none
  char table[64] = {};  // the real name of the current table
  uint32_t lastReport = 0;  // TMTick
  // The client said at its logon that it speaks the text forms of this
  // build (QVD_LOGON_TEXT_FORMS); every other client gets GBK bytes over the
  // account's own connection, whatever the tables hold.
  bool textForms = false;
  // The client reads a 3542 reply's refusal counts and list
  // (QVD_LOGON_ROW_REFUSALS); every other client gets the two words.
  bool rowRefusals = false;
  // Per table: its text is read in UTF-8 (its own columns say so).
  std::map<std::string, bool> utf8Text;
  // Per table with UTF-8 columns: its columns that keep their bytes (the
  // rule condition's texts compared with them go in as those bytes).
  std::map<std::string, std::vector<std::string>> byteColumns;
  // Per table: its primary key columns as the catalog gave them, until a
  // structure command of this session changes the table.
  std::map<std::string, std::vector<std::string>> keyColumns;

  void Close() {
    db = IQVDBCtrl();
    open = false;
    table[0] = '\0';
    utf8Text.clear();
    byteColumns.clear();
    keyColumns.clear();
  }
};

// The process-wide table states: per account and table, 0 when its last
// operation failed, else the tick of its last successful structure check.
// Thread-safe (own lock).
void QVDTableFailed(uint32_t accountId, const char* table);
void QVDTableChecked(uint32_t accountId, const char* table, uint32_t tick);
// 0 when unknown or failed.
uint32_t QVDTableLastCheck(uint32_t accountId, const char* table);

}  // namespace qvd
