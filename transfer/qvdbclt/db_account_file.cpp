/*
 * Reads and writes one database-transfer account as its own ini file under MAIN_PATH, and seals
 * the text fields of records that come from outside. Loading falls back to a default for each
 * value the file lacks. Saving creates the folders first, then writes the same sections and keys
 * that loading reads back.
 */
#include <cstring>

#include "db_client_impl.h"
#include "platform/files.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"

std::string DBAccountFile(const char* name) { return std::string(MAIN_PATH) + "config/dbtransfer/" + name + ".ini"; }

void LoadDBAccountFile(const char* name, tagAccountDBTrans* a, tagTransDayInfo* days) {
  IQVIniCtrl ini("%s", DBAccountFile(name).c_str());
  ini.GetInfo("account", "property", "0|0|1|1|1024", "B|B|B|B|L", &a->disabled, &a->direction, &a->alltables, &a->batch,
              &a->sizevalue);
  // A stored or defaulted zero falls back to 1024, so sizevalue is never zero after loading.
  if (a->sizevalue == 0) a->sizevalue = 1024;
  ini.GetInfo("account", "access", "0|0", "L|L", &a->modified, &a->lastaccess);
  ini.LoadConnInfo("account", &a->srvconn);
  ini.LoadDBInfo("account", &a->dbinfo);
  ini.LoadPeriod("account", a->period, QVDB_PERIODS);
  ini.LoadSpeed("account", a->netspeed, QVDB_SPEEDS);
  for (int i = 0; i < QVDB_TABLES; ++i) {
    // Names are read as item0, item1 and so on until the first missing or empty key, so a gap ends
    // the list.
    const char* table = ini.GetKey("tablelist", ini.KEY("item%d", i));
    if (!table || !*table) break;
    qvm::SetField(a->tablelist[i], table);
  }
  ini.LoadTransInfo("account", days);
  // The account takes its name from the file name, whatever the file holds.
  qvm::SetField(a->srvconn.name, name);
}

bool SaveDBAccountFile(const tagAccountDBTrans& a, const tagTransDayInfo* days) {
  qvplat::MakeFolder((std::string(MAIN_PATH) + "config").c_str(), 0755);
  qvplat::MakeFolder((std::string(MAIN_PATH) + "config/dbtransfer").c_str(), 0755);
  IQVIniCtrl ini("%s", DBAccountFile(a.srvconn.name).c_str());
  ini.SetInfo("account", "property", "%d|%d|%d|%d|%u", a.disabled, a.direction, a.alltables, a.batch, a.sizevalue);
  ini.SetInfo("account", "access", "%u|%u", a.modified, a.lastaccess);
  ini.SaveConnInfo("account", &a.srvconn);
  ini.SaveDBInfo("account", &a.dbinfo);
  ini.SavePeriod("account", a.period, QVDB_PERIODS);
  ini.SaveSpeed("account", a.netspeed, QVDB_SPEEDS);
  int n = 0;
  for (; n < QVDB_TABLES && a.tablelist[n][0]; ++n) ini.SetString("tablelist", ini.KEY("item%d", n), a.tablelist[n]);
  ini.RemoveOther("tablelist", "item", 4, n, 9999);
  ini.SaveTransInfo("account", days);
  // Reports success only when the ini Save returns 1.
  return ini.Save() == 1;
}

void TerminateDBAccount(tagAccountDBTrans* a) {
  tagNetConnInfo& c = a->srvconn;
  // Writes a terminator at index 63 of each fixed text field, so string reads on a record built
  // elsewhere stop inside its fields.
  for (char* f : {c.name, c.host, c.soapHost, c.pipeName, c.proxyHost, c.proxyUser, c.proxyPassword, c.user,
                  c.password})
    f[63] = '\0';
  qvm::TerminateField(c.localPath);
  tagDBConnInfo& d = a->dbinfo;
  for (char* f : {d.server, d.database, d.user, d.password, d.stampColumn}) f[63] = '\0';
  qvm::TerminateField(d.owner);
  for (auto& t : a->tablelist) qvm::TerminateField(t);
}
