#include "acctpages/dbc_tables_source.h"

#include "acctpages/dbc_pages.h"
#include "conwidgets/netcfg_pages.h"
#include "qvdbclt/db_account.h"

bool CDBCTablesSource::TablesRequest(uint32_t* remote, tagNetConnInfo* net, tagDBConnInfo* db) {
  if (!record_ || !normal_) return false;
  // A refused page left the record as it was: a listing would use stale logon data.
  if ((account_ && account_->SaveData() == 0) || (netcfg_ && netcfg_->SaveData() == 0)) return false;
  *db = record_->dbinfo;
  if (!normal_->GetConnInfo(db)) return false;
  *remote = record_->direction == 0 ? 1 : 0;
  *net = record_->srvconn;
  return true;
}
