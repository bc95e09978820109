// Where the table manager of a database-client account takes its 3401
// request: the sheet's CDBCAccount and CPGNetcfg store their fields into the
// record first, the database connection is the one entered on CDBCNormal, and
// a download account lists the peer daemon's tables (remote 1) with the
// record's peer connection. User-interface thread only.
#pragma once
#include "acctpages/tablemgr_page.h"

class CDBCAccount;
class CDBCNormal;
class CPGNetcfg;
struct tagAccountDBTrans;

class CDBCTablesSource : public CTablemgrSource {
 public:
  // The pages are the sheet's first three; all work on record.
  CDBCTablesSource(tagAccountDBTrans* record, CDBCAccount* account, CDBCNormal* normal, CPGNetcfg* netcfg)
      : record_(record), account_(account), normal_(normal), netcfg_(netcfg) {}
  // False, asking nothing, when one of the pages refuses its input.
  bool TablesRequest(uint32_t* remote, tagNetConnInfo* net, tagDBConnInfo* db) override;

 private:
  tagAccountDBTrans* record_;
  CDBCAccount* account_;
  CDBCNormal* normal_;
  CPGNetcfg* netcfg_;
};
