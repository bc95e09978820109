// The database-service account's pages: the account type and the database
// connection with its options (CDBSNormal), the code mapping and the gathering
// of client data (CDBSExtcfg). Plain values; texts are GBK.
#pragma once
#include <cstdint>
#include <string>

#include "qvdbsrv/db_records.h"
#include "qvrecords/conn_info.h"

struct CDBSNormalForm {
  static constexpr uint8_t kOdbc = 0x01;
  static constexpr uint8_t kWindowsSecurity = 0x02;
  static constexpr uint8_t kStructureFree = 0x04;  // "enforce coherence" shows it inverted
  static constexpr uint8_t kNullStamps = 0x08;
  static constexpr uint8_t kIgnoreOutOfRange = 0x10;
  static constexpr const char* kDefaultMaskName = "qordbmask";

  int accountType = 0;  // 0 download account, 1 upload account
  int dbms = 0;         // 0 MS SQL Server, 1 MySQL, 2 Oracle, 3 DB2
  bool odbc = false;
  int security = 1;     // 0 Windows integrated, 1 database
  std::string server, database, user, password, owner, maskName;
  bool enforceStructure = true;
  bool nullStamps = false;
  bool ignoreOutOfRange = false;

  void FromRecord(const tagAccountDBService& record);
  void ToRecord(tagAccountDBService* record) const;
  // The connection as entered; fields the page does not hold stay.
  void GetConnInfo(tagDBConnInfo* info) const;

  // Enable rules.
  bool MaskNameEnabled() const { return accountType == 0; }
  bool IgnoreOutOfRangeEnabled() const { return accountType == 0; }
  bool EnforceStructureEnabled() const { return accountType != 0; }
  bool LogonEnabled() const { return security == 1; }
  uint8_t Flags() const;
};

struct CDBSExtcfgForm {
  int codeMap = 0;
  bool gather = false;
  int32_t clientId = 0;
  std::string gatherName;

  void FromRecord(const tagAccountDBService& record);
  void ToRecord(tagAccountDBService* record) const;
};
