/*
 * Converts a database-service account record to and from the plain values of its two pages.
 * FromRecord turns the connection's flag byte into booleans and fills in a default schema and
 * stamp column. Flags encodes those booleans back into the byte, and ToRecord writes them through
 * GetConnInfo. The extra-config form keeps the code mapping and the gathering, where a client id
 * of zero means no gathering.
 */
#include "acctforms/dbs_normal_form.h"

#include "acctforms/gbk_field.h"
#include "qvmemory/fields.h"

void CDBSNormalForm::FromRecord(const tagAccountDBService& r) {
  const tagDBConnInfo& db = r.dbinfo;
  accountType = r.type != 0 ? 1 : 0;
  dbms = db.kind;
  odbc = (db.flags & kOdbc) != 0;
  // The flag marks Windows integrated security, shown as 0; without it the page shows database
  // logon, 1.
  security = (db.flags & kWindowsSecurity) ? 0 : 1;
  enforceStructure = (db.flags & kStructureFree) == 0;
  nullStamps = (db.flags & kNullStamps) != 0;
  ignoreOutOfRange = (db.flags & kIgnoreOutOfRange) != 0;
  server = qvm::GetField(db.server);
  database = qvm::GetField(db.database);
  user = qvm::GetField(db.user);
  password = qvm::GetField(db.password);
  owner = qvm::GetField(db.owner);
  // A schema is needed once a server is named: the usual one of each DBMS.
  if (owner.empty() && !server.empty()) owner = dbms == 0 ? "dbo" : user;
  maskName = qvm::GetField(db.stampColumn);
  // An empty stamp column falls back to the default name, so a record without one reads back with
  // the default.
  if (maskName.empty()) maskName = kDefaultMaskName;
}

uint8_t CDBSNormalForm::Flags() const {
  uint8_t flags = 0;
  if (odbc) flags |= kOdbc;
  if (security == 0) flags |= kWindowsSecurity;
  if (!enforceStructure) flags |= kStructureFree;
  if (nullStamps) flags |= kNullStamps;
  if (ignoreOutOfRange) flags |= kIgnoreOutOfRange;
  return flags;
}

void CDBSNormalForm::GetConnInfo(tagDBConnInfo* db) const {
  db->kind = static_cast<uint8_t>(dbms);
  db->flags = Flags();
  acctforms::SetGbk(db->server, server);
  acctforms::SetGbk(db->database, database);
  acctforms::SetGbk(db->user, user);
  acctforms::SetGbk(db->password, password);
  acctforms::SetGbk(db->owner, owner);
  acctforms::SetGbk(db->stampColumn, maskName);
}

void CDBSNormalForm::ToRecord(tagAccountDBService* r) const {
  r->type = static_cast<uint8_t>(accountType);
  // Every stored record gets a table-list flag of 1, whatever it held before.
  r->tableListFlag = 1;
  GetConnInfo(&r->dbinfo);
}

void CDBSExtcfgForm::FromRecord(const tagAccountDBService& r) {
  codeMap = r.dbinfo.codeMap;
  clientId = r.dbinfo.clientId;
  // A zero client id reads as gathering off; ToRecord stores 0 again while gathering is off, so
  // the typed id lives only in the form.
  gather = clientId != 0;
  gatherName = qvm::GetField(r.gather);
}

void CDBSExtcfgForm::ToRecord(tagAccountDBService* r) const {
  r->dbinfo.codeMap = codeMap;
  r->dbinfo.clientId = gather ? clientId : 0;
  acctforms::SetGbk(r->gather, gatherName);
}
