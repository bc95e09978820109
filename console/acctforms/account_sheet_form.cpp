/*
 * Holds one account record, of one of seven kinds, as raw bytes and drives the property sheet that
 * edits it. A kind table gives each kind's record size and whether a status word travels with the
 * record. The form fills defaults for a new account (SetNewDefaults) or takes a server reply
 * (TakeFetched). TakeCopies then lifts a few fields (rights words, card policy, mapped paths) into
 * members the pages edit, and Pages builds the page list lazily from pointers into the record and
 * those members. WriteBackCopies must put the copies back before the record is sent. The free
 * functions fetch and send records through CSrvConnect, choosing the call by kind.
 */
#include "acctforms/account_sheet_form.h"

#include <algorithm>
#include <cstring>

#include "acctforms/gbk_field.h"
#include "concore/srv_connect.h"
#include "conforms/rule_list.h"
#include "ftpforms/ftp_dir_forms.h"
#include "qvdbclt/db_account.h"
#include "qvdbsrv/db_records.h"
#include "qvflclt/fl_account.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvrecords/daemon_records.h"

namespace acctforms {

namespace {

// Each entry's position equals its kind number. Only kinds 5 and 6 have the final flag set, which
// keeps the reply's status word with the record.
constexpr AccountSheetKind kKinds[] = {
    {0, sizeof(tagSysAccount), 3004, 3005, "sheet_qoruser", 153, false},
    {1, sizeof(tagAccountFTPUser), 3103, 3104, "sheet_ftpuser", 157, false},
    {2, sizeof(tagAccountFTPGroup), 3105, 3106, "sheet_ftpgroup", 187, false},
    {3, sizeof(tagAccountFLService), 3201, 3202, "sheet_flsuser", 162, false},
    {4, sizeof(tagAccountFLTrans), 3301, 3302, "sheet_flcuser", 165, false},
    {5, sizeof(tagAccountDBService), 3501, 3502, "sheet_dbsuser", 170, true},
    {6, sizeof(tagAccountDBTrans), 3601, 3602, "sheet_dbcuser", 156, true},
};

// Used as the end of every whole-day window and speed limit.
constexpr uint32_t kWholeDayEnd = 235959;

// Writes rights word `word`, at byte offset 4 * word, in host order. WriteBackCopies uses it to
// undo what QVDRights read.
void SetWord(uint8_t* rights, int word, uint32_t value) { std::memcpy(rights + 4 * word, &value, 4); }

// The first 4 bytes of every record are its id. memcpy avoids a misaligned read from the reply
// buffer.
uint32_t RecordId(const char* record) {
  uint32_t id;
  std::memcpy(&id, record, 4);
  return id;
}

// Both transfer clients' first window: every weekday, the whole day, one thread.
void WholeDayPeriod(tagDataPeriod* p, uint32_t interval) {
  p->weekday = 0;
  p->start = 0;
  p->end = kWholeDayEnd;
  p->interval = interval;
  p->threads = 1;
}

// Only kind 6's first window uses this: 300 seconds when oemCode is 1, 1800 for any other code.
uint32_t ClientInterval(int oemCode) { return oemCode == 1 ? 300 : 1800; }
// A window the operator adds on a transfer client's sheet starts at a minute;
// the database service's windows start at 900 seconds.
constexpr uint32_t kClientWindowInterval = 60;

}  // namespace

// Returns null for negative kinds or kinds of 7 or more.
const AccountSheetKind* SheetKind(int kind) {
  return kind >= 0 && kind < static_cast<int>(std::size(kKinds)) ? &kKinds[kind] : nullptr;
}

// The names must stay in the order of the SheetPageKind enumerators, since the enum value is the
// index.
const char* SheetPageClass(SheetPageKind page) {
  static const char* const kNames[] = {
      "CPGAccount",  "CPGNetcards", "CPGQorUserAccess", "CRTFTPAccess", "CPGRTFile",    "CPGRTdb",
      "CPGFtpcfgHomepath", "CPGFtpDircfg", "CPGIPConfig", "CPGNetspeed", "CPGTransInfo", "CPGFlsNormal",
      "CPGFilemask", "CFLCAccount", "CPGFLCPolicy", "CPGNetcfg", "CPGFreqCfg", "CPGAutodel", "CDBSNormal",
      "CDBSExtcfg", "CPGTablemgr", "CPGDbsReplace", "CDBCAccount", "CDBCNormal",
  };
  return kNames[static_cast<int>(page)];
}

// Takes the day from bits 17-21, the month from bits 22-25 and the year offset from bit 26 up, and
// returns year*10000 + month*100 + day. Adding 10000 to the result moves it on by exactly one
// year.
uint32_t PackedDate(uint32_t packed) {
  const uint32_t day = (packed >> 17) & 0x1F, month = (packed >> 22) & 0x0F, year = 2000 + (packed >> 26);
  return year * 10000 + month * 100 + day;
}

// An unknown kind leaves kind_ null and the record empty, and SetNewDefaults and the other members
// dereference kind_ without a check. The zero-filled record makes every field not set later
// default to 0.
AccountSheetForm::AccountSheetForm(int kind) : kind_(SheetKind(kind)), record_(kind_ ? kind_->recordSize : 0, '\0') {
  for (tagMapedPath& m : maps) m = tagMapedPath{};
}

// An id and status of 0 mark a new account. `modified` gets the packed `now` as it is, while
// expiry fields get the PackedDate form a year on. TakeCopies at the end makes the page copies
// show these defaults.
void AccountSheetForm::SetNewDefaults(const SheetContext& context) {
  id_ = 0;
  status_ = 0;
  const uint32_t now = context.now, inAYear = PackedDate(now) + 10000;
  switch (kind_->kind) {
    case 0: {
      auto* r = As<tagSysAccount>();
      // A new system account starts with every rights bit set.
      std::memset(r->rights, 0xFF, sizeof r->rights);
      r->cardPolicy = 1;
      break;
    }
    case 1: {
      auto* r = As<tagAccountFTPUser>();
      r->expiry = inAYear;
      r->homepath.access = 0xFFFFFFFFu;
      break;
    }
    case 2: As<tagAccountFTPGroup>()->modified = now; break;
    case 3: {
      auto* r = As<tagAccountFLService>();
      r->modified = now;
      r->expiry = inAYear;
      r->homepath.access = 0xFFFFFFFFu;
      r->cardPolicy = 1;
      r->netspeed[0].end = kWholeDayEnd;
      break;
    }
    case 4: {
      auto* r = As<tagAccountFLTrans>();
      r->modified = now;
      r->tolerance = 2;
      r->connection.connectTimeout = 15;
      r->connection.sendTimeout = 60;
      r->connection.recvTimeout = 60;
      // Kind 4's first window always uses 900 seconds, unlike kind 6's, which depends on the OEM
      // code.
      WholeDayPeriod(&r->period[0], 900);
      r->netspeed[0].end = kWholeDayEnd;
      break;
    }
    case 5: {
      auto* r = As<tagAccountDBService>();
      // Kind 5 takes dbMasks[0] and [1] as owner and stamp column; kind 6 takes [2] and [3].
      SetGbk(r->dbinfo.owner, context.dbMasks[0]);
      SetGbk(r->dbinfo.stampColumn, context.dbMasks[1]);
      r->modified = now;
      r->expiry = inAYear;
      r->cardPolicy = 1;
      r->netspeed[0].end = kWholeDayEnd;
      break;
    }
    case 6: {
      auto* r = As<tagAccountDBTrans>();
      SetGbk(r->dbinfo.owner, context.dbMasks[2]);
      SetGbk(r->dbinfo.stampColumn, context.dbMasks[3]);
      r->modified = now;
      r->srvconn.connectTimeout = 15;
      r->srvconn.sendTimeout = 300;
      r->srvconn.recvTimeout = 300;
      WholeDayPeriod(&r->period[0], ClientInterval(context.oemCode));
      r->netspeed[0].end = kWholeDayEnd;
      r->alltables = 1;
      break;
    }
    default: break;
  }
  TakeCopies();
}

bool ReadAccountReply(const AccountSheetKind& kind, const ReplyView& reply, uint32_t id, std::string* data) {
  // A get reply starts with its status word (3004's with the asked id, and a
  // zeroed record for an unknown one); only a whole record of the asked
  // account is taken.
  if (!reply || !reply.Has(4, kind.recordSize)) return false;
  // For kind 0 the status word must echo the asked id. For every other kind any non-zero status
  // refuses the reply.
  if (reply.Word(0) != (kind.kind == 0 ? id : 0)) return false;
  if (RecordId(reply.data + 4) != id) return false;
  // The kept bytes have the same shape as a file's data part, so export can pass them to
  // BuildAccountFile unchanged.
  if (kind.statusInFile)
    data->assign(reply.data, 4 + kind.recordSize);
  else
    data->assign(reply.data + 4, kind.recordSize);
  return true;
}

// On any refusal the form is left untouched. On success the status word is split off for kinds 5
// and 6, and the copies are retaken.
bool AccountSheetForm::TakeFetched(const ReplyView& reply, uint32_t id) {
  std::string data;
  if (!ReadAccountReply(*kind_, reply, id, &data)) return false;
  const size_t head = kind_->statusInFile ? 4 : 0;
  if (head) std::memcpy(&status_, data.data(), 4);
  std::memcpy(record_.data(), data.data() + head, kind_->recordSize);
  id_ = id;
  TakeCopies();
  return true;
}

// Kinds 4 and 6 have no copies. Clearing pages_ forces Pages to rebuild, because pages hold
// pointers into these members.
void AccountSheetForm::TakeCopies() {
  switch (kind_->kind) {
    case 0: {
      const auto* r = As<tagSysAccount>();
      for (int w = 0; w < 6; ++w) rights[w] = QVDRights(r->rights, w);
      cardPolicy = r->cardPolicy;
      break;
    }
    case 1: std::copy(std::begin(As<tagAccountFTPUser>()->mapedpath), std::end(As<tagAccountFTPUser>()->mapedpath), maps); break;
    case 2: std::copy(std::begin(As<tagAccountFTPGroup>()->mapedpath), std::end(As<tagAccountFTPGroup>()->mapedpath), maps); break;
    case 3: cardPolicy = As<tagAccountFLService>()->cardPolicy; break;
    case 5: cardPolicy = As<tagAccountDBService>()->cardPolicy; break;
    default: break;
  }
  pages_.clear();
}

// record_ is sized once in the constructor and only overwritten in place, so the pointers held by
// built pages stay valid.
const std::vector<SheetPage>& AccountSheetForm::Pages() {
  if (pages_.empty()) BuildPages();
  return pages_;
}

// Each page gets the data it edits as pointers into record_ or into the form's copies, with an
// element count. `whole` hands a page the entire record. `stats` pages carry no data, only the
// kind the daemon reports statistics under.
void AccountSheetForm::BuildPages() {
  using P = SheetPageKind;
  const uint32_t kind = static_cast<uint32_t>(kind_->kind);
  auto add = [this](SheetPage p) { pages_.push_back(p); };
  auto whole = [this](P page, int icon) { return SheetPage{page, icon, 0, record_.data(), nullptr, 0, false}; };
  auto stats = [](uint32_t statsKind) { return SheetPage{P::TransInfo, 208, 1, nullptr, nullptr, 0, false, statsKind}; };
  switch (kind) {
    case 0: {
      auto* r = As<tagSysAccount>();
      add(whole(P::Account, 156));
      // The card policy page edits the copy in cardPolicy; that edit reaches the record only
      // through WriteBackCopies.
      add({P::Netcards, 217, 0, r->netcard, &cardPolicy, 64, false});
      // The access pages point at the rights copies, not at r->rights, so edits to them are lost
      // unless WriteBackCopies runs.
      add({P::QorUserAccess, 187, 0, &rights[QVD_RIGHTS_DAEMON], nullptr, 0, true});
      add({P::FtpAccess, 157, 0, &rights[QVD_RIGHTS_FTP], r->domains, QVD_MAX_DOMAINS, true});
      add({P::RTFile, 165, 0, &rights[QVD_RIGHTS_FLSERVICE], &rights[QVD_RIGHTS_FLCLIENT], 0, true});
      add({P::RTdb, 170, 0, &rights[QVD_RIGHTS_DBSERVICE], &rights[QVD_RIGHTS_DBCLIENT], 0, true});
      break;
    }
    case 1: {
      auto* r = As<tagAccountFTPUser>();
      add(whole(P::Account, 156));
      add(whole(P::FtpHomepath, 212));
      // The folders page edits `maps`, the copy of the mapped paths, not the record itself.
      add({P::FtpDircfg, 200, 0, maps, nullptr, 64, true});
      add({P::IPConfig, 188, 0, r->ipaccess, nullptr, 64, false});
      add({P::Netspeed, 194, 0, r->netspeed, nullptr, 64, false});
      add(stats(1));
      break;
    }
    case 2: {
      auto* r = As<tagAccountFTPGroup>();
      add(whole(P::Account, 156));
      add({P::FtpDircfg, 200, 0, maps, nullptr, 64, true});
      add({P::IPConfig, 188, 0, r->ipaccess, nullptr, 64, false});
      add({P::Netspeed, 194, 0, r->netspeed, nullptr, 64, false});
      // The daemon answers for users and groups under the FTP kind.
      add(stats(1));
      break;
    }
    case 3: {
      auto* r = As<tagAccountFLService>();
      add(whole(P::Account, 156));
      add(whole(P::FlsNormal, 223));
      add({P::Filemask, 247, 0, r->homepath.masks, nullptr, 8, false});
      add({P::IPConfig, 188, 0, r->ipaccess, nullptr, 64, false});
      add({P::Netspeed, 194, 0, r->netspeed, nullptr, 64, false});
      add({P::Netcards, 217, 0, r->netcard, &cardPolicy, 64, false});
      add(stats(3));
      break;
    }
    case 4: {
      auto* r = As<tagAccountFLTrans>();
      add(whole(P::FLCAccount, 156));
      add(whole(P::FLCPolicy, 223));
      add({P::Netcfg, 134, 0, &r->connection, nullptr, 0, false, 1});
      add({P::Filemask, 247, 0, r->filemask, nullptr, QVFL_MASKS, false});
      // Windows the operator adds here start at kClientWindowInterval, 60 seconds.
      add({P::FreqCfg, 227, 0, r->period, nullptr, QVFL_PERIODS, false, 0, kClientWindowInterval});
      add({P::Netspeed, 194, 0, r->netspeed, nullptr, QVFL_SPEEDS, false});
      add({P::Autodel, 263, 0, r->delinfo, nullptr, QVFL_DELETES, false});
      add(stats(4));
      break;
    }
    case 5: {
      auto* r = As<tagAccountDBService>();
      add(whole(P::Account, 156));
      add(whole(P::DBSNormal, 223));
      add(whole(P::DBSExtcfg, 279));
      add({P::Tablemgr, 238, 0, r->tables, r->rules, QVDB_MAX_TABLES, false, kind});
      add({P::IPConfig, 188, 0, r->ipaccess, nullptr, 64, false});
      add({P::Netspeed, 194, 0, r->netspeed, nullptr, 64, false});
      add({P::Netcards, 217, 0, r->netcard, &cardPolicy, 64, false});
      // The database service's new windows use 900 seconds.
      add({P::FreqCfg, 227, 0, r->period, nullptr, 16, false, 0, 900});
      add(whole(P::DbsReplace, 222));
      add(stats(5));
      break;
    }
    case 6: {
      auto* r = As<tagAccountDBTrans>();
      add(whole(P::DBCAccount, 156));
      add(whole(P::DBCNormal, 170));
      add({P::Netcfg, 134, 0, &r->srvconn, nullptr, 0, false, 0});
      // Kind 6 passes the whole record as the table page's second pointer.
      add({P::Tablemgr, 238, 0, r->tablelist, record_.data(), QVDB_TABLES, false, kind});
      add({P::FreqCfg, 227, 0, r->period, nullptr, QVDB_PERIODS, false, 1, kClientWindowInterval});
      add({P::Netspeed, 194, 0, r->netspeed, nullptr, QVDB_SPEEDS, false});
      add(stats(6));
      break;
    }
    default: break;
  }
}

// Reverses TakeCopies, word for word. It must run after page edits and before SendAccount, or
// changes to rights, card policy and mapped paths never reach the record.
void AccountSheetForm::WriteBackCopies() {
  switch (kind_->kind) {
    case 0: {
      auto* r = As<tagSysAccount>();
      for (int w = 0; w < 6; ++w) SetWord(r->rights, w, rights[w]);
      r->cardPolicy = cardPolicy;
      break;
    }
    case 1: std::copy(std::begin(maps), std::end(maps), As<tagAccountFTPUser>()->mapedpath); break;
    case 2: std::copy(std::begin(maps), std::end(maps), As<tagAccountFTPGroup>()->mapedpath); break;
    case 3: As<tagAccountFLService>()->cardPolicy = cardPolicy; break;
    case 5: As<tagAccountDBService>()->cardPolicy = cardPolicy; break;
    default: break;
  }
}

// Only kind 6 is affected. Each timeout is raised to at least 15/60/60 and a larger one is kept,
// so a send timeout of 30 becomes 60 while the default of 300 stays.
void AccountSheetForm::RaiseClientTimeouts() {
  switch (kind_->kind) {
    case 6: {
      tagNetConnInfo& c = As<tagAccountDBTrans>()->srvconn;
      const uint32_t connect = c.connectTimeout, send = c.sendTimeout, receive = c.recvTimeout;
      c.connectTimeout = std::max<uint32_t>(connect, 15);
      c.sendTimeout = std::max<uint32_t>(send, 60);
      c.recvTimeout = std::max<uint32_t>(receive, 60);
      break;
    }
    default: break;
  }
}

// `domain` is passed only for FTP users and groups (kinds 1 and 2); every other kind ignores it.
ReplyView RequestAccount(CSrvConnect& connection, const AccountSheetKind& kind, uint32_t domain, uint32_t id) {
  switch (kind.kind) {
    case 0: return connection.GetAccount(id);
    case 1: return connection.GetFtpUser(domain, id);
    case 2: return connection.GetFtpGroup(domain, id);
    case 3: return connection.GetFlsUser(id);
    case 4: return connection.GetFlcUser(id);
    case 5: return connection.GetDbsUser(id);
    case 6: return connection.GetDbcUser(id);
    default: return {};
  }
}

// On success `data` has the file data-part shape that ReadAccountReply builds.
bool FetchAccount(CSrvConnect& connection, const AccountSheetKind& kind, uint32_t domain, uint32_t id,
                  std::string* data) {
  return ReadAccountReply(kind, RequestAccount(connection, kind, domain, id), id, data);
}

// `record` must point at the record itself, past any status word. Kind 0's result is the first
// word of its reply; the others return their call's result directly, and an unknown kind gives
// 102.
uint32_t SendAccount(CSrvConnect& connection, const AccountSheetKind& kind, uint32_t domain, uint32_t id,
                     const char* record) {
  switch (kind.kind) {
    case 0: return connection.SetAccount(id, *reinterpret_cast<const tagSysAccount*>(record)).Word(0);
    case 1: return connection.SetFtpUser(domain, id, *reinterpret_cast<const tagAccountFTPUser*>(record));
    case 2: return connection.SetFtpGroup(domain, id, *reinterpret_cast<const tagAccountFTPGroup*>(record));
    case 3: return connection.SetFlsUser(id, *reinterpret_cast<const tagAccountFLService*>(record));
    case 4: return connection.SetFlcUser(id, *reinterpret_cast<const tagAccountFLTrans*>(record));
    case 5: return connection.SetDbsUser(id, *reinterpret_cast<const tagAccountDBService*>(record));
    case 6: return connection.SetDbcUser(id, *reinterpret_cast<const tagAccountDBTrans*>(record));
    default: return 102;
  }
}

// Passes the mapped paths through the folders form and commits the IP and speed rule lists in
// place, so the record holds what the sheet's pages would have written back.
void KeepOwnFtpFolders(tagAccountFTPUser* user) {
  CPGFtpDircfgForm folders;
  folders.FromRecord(user->mapedpath);
  folders.ToRecord(user->mapedpath);
  // The rule pages' own copy closes up the own rules as it goes back.
  CRuleList<tagIPAccess>(IPConfigFamily(), user->ipaccess, 64).Commit();
  CRuleList<tagNetSpeed>(NetspeedFamily(), user->netspeed, 64).Commit();
}

}  // namespace acctforms
