/*
 * Moves a database transfer client's connection settings between its record and the normal page's
 * fields. Option booleans decode from, and encode back to, one flags byte. An empty stamp column
 * shows the default mask name, and an empty owner gets a usual schema once a server is named.
 * GetConnInfo fills only the connection part, and ToRecord adds the stamp column.
 */
#include "acctforms/dbc_normal_form.h"

#include "acctforms/gbk_field.h"
#include "qvmemory/fields.h"

const char* const CDBCNormalForm::kDbms[kDbmsCount] = {"MS SQL Server(7.0/2000/2005)", "MySQL(4.X/5.X)",
                                                       "Oracle(8i/9i/10g)", "IBM DB2(8.x/9.x)"};
const char* const CDBCNormalForm::kCharsets[kCharsetCount] = {"latin1 charset", "utf8 charset"};

void CDBCNormalForm::FromRecord(const tagAccountDBTrans& r) {
  const tagDBConnInfo& db = r.dbinfo;
  dbms = db.kind;
  charset = db.charset == 1 ? 1 : 0;  // the database layer takes only 1 as utf8
  server = qvm::GetField(db.server);
  database = qvm::GetField(db.database);
  user = qvm::GetField(db.user);
  password = qvm::GetField(db.password);
  owner = qvm::GetField(db.owner);
  odbc = (db.flags & kOdbc) != 0;
  // Security 0 means the Windows-security flag is set; any other value means it is clear.
  security = (db.flags & kWindowsSecurity) ? 0 : 1;
  enforceStructure = (db.flags & kStructureFree) == 0;
  nullStamps = (db.flags & kNullStamps) != 0;
  maskName = qvm::GetField(db.stampColumn);
  if (maskName.empty()) maskName = kDefaultMaskName;
  // A schema is needed once a server is named: the usual one of each DBMS.
  if (owner.empty() && !server.empty()) owner = dbms == QV_DBMS_MSSQL ? "dbo" : user;
}

// Inverts the flag decoding in FromRecord. For example, odbc on, security 1, enforceStructure on
// and nullStamps off give kOdbc alone.
uint8_t CDBCNormalForm::Flags() const {
  uint8_t flags = 0;
  if (odbc) flags |= kOdbc;
  if (security == 0) flags |= kWindowsSecurity;
  if (!enforceStructure) flags |= kStructureFree;
  if (nullStamps) flags |= kNullStamps;
  return flags;
}

// The stamp column is not written here, so callers that need it go through ToRecord.
void CDBCNormalForm::GetConnInfo(tagDBConnInfo* db) const {
  db->kind = static_cast<uint8_t>(dbms);
  db->charset = charset;
  db->flags = Flags();
  acctforms::SetGbk(db->server, server);
  acctforms::SetGbk(db->database, database);
  acctforms::SetGbk(db->user, user);
  acctforms::SetGbk(db->password, password);
  acctforms::SetGbk(db->owner, owner);
}

void CDBCNormalForm::ToRecord(tagAccountDBTrans* r) const {
  GetConnInfo(&r->dbinfo);
  acctforms::SetGbk(r->dbinfo.stampColumn, maskName);
}
