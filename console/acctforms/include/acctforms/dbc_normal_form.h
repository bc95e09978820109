// The database-client account's connection page (CDBCNormal), on the account
// record in place: the local database connection and its options. Plain
// values; texts GBK.
#pragma once
#include <cstdint>
#include <string>

#include "qvdbclt/db_account.h"
#include "qvrecords/conn_info.h"

struct CDBCNormalForm {
  static constexpr uint8_t kOdbc = QV_DBFLAG_DSN;
  static constexpr uint8_t kWindowsSecurity = QV_DBFLAG_INTEGRATED;
  static constexpr uint8_t kStructureFree = QV_DBFLAG_NO_METHOD;  // "enforce coherence" shows it inverted
  static constexpr uint8_t kNullStamps = QV_DBFLAG_NULL_STAMP_ZERO;
  static constexpr const char* kDefaultMaskName = "qordbmask";
  static constexpr int kDbmsCount = 4;
  static constexpr int kCharsetCount = 2;
  static const char* const kDbms[kDbmsCount];
  static const char* const kCharsets[kCharsetCount];  // "latin1 charset", "utf8 charset"

  int dbms = 0;     // 0 MS SQL Server, 1 MySQL, 2 Oracle, 3 DB2
  int charset = 0;  // 0 latin1, 1 utf8 (MySQL only)
  bool odbc = false;
  int security = 1;  // 0 Windows integrated, 1 database
  std::string server, database, user, password, owner, maskName;
  bool enforceStructure = true;
  bool nullStamps = false;

  void FromRecord(const tagAccountDBTrans& record);
  // Writes the connection with its stamp column; the rest of the record stays.
  void ToRecord(tagAccountDBTrans* record) const;
  // The connection as entered, for listing the database's tables before the
  // account is stored: the stamp column and the fields the page does not hold stay.
  void GetConnInfo(tagDBConnInfo* info) const;
  uint8_t Flags() const;

  // Enable rules. The direction is the one the account page holds now.
  bool LogonEnabled() const { return security == 1; }
  bool DatabaseEnabled() const { return !odbc; }
  bool CharsetEnabled() const { return dbms == QV_DBMS_MYSQL; }
  static bool MaskNameEnabled(int direction) { return direction == 1; }
  static bool EnforceStructureEnabled(int direction) { return direction == 0; }
};
