#include <climits>
#include <cstring>
#include <new>

#include "db_client_impl.h"
#include "qvdbclt/account_names.h"
#include "platform/files.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/install.h"
#include "qvtimer/clock.h"

namespace {

constexpr unsigned long kNoMemory = 101;
constexpr unsigned long kNameUsed = 201;
constexpr unsigned long kNoAccount = 202;
constexpr unsigned long kBadName = 209;
constexpr int kMaxListKeys = 9999;

bool AllAccounts(unsigned long id) { return id == 0xFFFFFFFFUL || id == ULONG_MAX; }

}  // namespace

// ---- implementation ----

DBAccountNode* CQVDBClientImpl::FindId(unsigned long id) {
  for (auto& n : accounts)
    if (n->id == id) return n.get();
  return nullptr;
}

DBAccountNode* CQVDBClientImpl::FindName(const char* name) {
  for (auto& n : accounts)
    if (qvtrans::SameAccountName(n->account.srvconn.name, name)) return n.get();
  return nullptr;
}

DBAccountNode* CQVDBClientImpl::FindOnline(int64_t onlineId) {
  for (auto& n : accounts)
    if (n->worker && static_cast<int64_t>(n->worker->OnlineId()) == onlineId) return n.get();
  return nullptr;
}

void CQVDBClientImpl::StartWorkerLocked(DBAccountNode& node) {
  if (!factory || node.account.disabled || node.worker) return;
  DBWorkerContext context{&node.account, node.days, &facade->m_log, &facade->m_online, &tables, foundPeer};
  std::unique_ptr<IDBTransferWorker> worker = factory(context);
  if (worker && worker->Start()) node.worker = std::move(worker);
}

void CQVDBClientImpl::StopWorkerLocked(DBAccountNode& node) {
  if (!node.worker) return;
  node.worker->Stop();
  node.worker.reset();
}

void CQVDBClientImpl::Load() {
  tables.SetInfoPath("%stransinfo/dbtransfer/", MAIN_PATH);
  tables.LoadInfo();
  IQVIniCtrl ini("%sconfig/dbtransfer.ini", MAIN_PATH);
  long max = ini.GetInt("system", "idmax", 1);
  idmax = max < 1 ? 1 : static_cast<uint32_t>(max);
  ini.GetInfo("system", "mask", "", "S64|S64", maskOwner, maskColumn);
  char lastOwner[64] = {}, lastColumn[64] = {};
  for (int i = 0; i <= kMaxListKeys; ++i) {
    char name[64] = {};
    uint32_t id = 0;
    if (!ini.GetKey("iteminfo", ini.KEY("item%d", i))) break;
    ini.GetInfo("iteminfo", ini.KEY("item%d", i), "", "S64|L", name, &id);
    if (!name[0] || id == 0) break;
    if (!qvtrans::IsStorableAccountName(name)) {
      facade->m_log.Error(QV_LOG_SERVICE, 209, "dbtransfer", "account name %s cannot name a file; skipped", name);
      continue;
    }
    auto node = std::unique_ptr<DBAccountNode>(new (std::nothrow) DBAccountNode{});
    if (!node) break;
    LoadDBAccountFile(name, &node->account, node->days);
    node->account.id = id;
    node->id = id;
    if (id + 1 > idmax) idmax = id + 1;
    qvm::SetField(lastOwner, node->account.dbinfo.owner);
    qvm::SetField(lastColumn, node->account.dbinfo.stampColumn);
    accounts.push_back(std::move(node));
  }
  if (!maskOwner[0]) qvm::SetField(maskOwner, lastOwner);
  if (!maskColumn[0]) qvm::SetField(maskColumn, lastColumn);
}

bool CQVDBClientImpl::SaveListLocked() {
  qvplat::MakeFolder((std::string(MAIN_PATH) + "config").c_str(), 0755);
  IQVIniCtrl ini("%sconfig/dbtransfer.ini", MAIN_PATH);
  ini.SetInfo("system", "idmax", "%u", idmax);
  ini.SetInfo("system", "mask", "%s|%s", maskOwner, maskColumn);
  int n = 0;
  for (auto& node : accounts) {
    ini.SetInfo("iteminfo", ini.KEY("item%d", n), "%s|%u", node->account.srvconn.name, node->id);
    ++n;
  }
  ini.RemoveOther("iteminfo", "item", 4, n, kMaxListKeys);
  return ini.Save() == 1;
}

bool CQVDBClientImpl::SaveAccountLocked(DBAccountNode& node) { return SaveDBAccountFile(node.account, node.days); }

void CQVDBClientImpl::SaveLocked() {
  SaveListLocked();
  for (auto& node : accounts) SaveAccountLocked(*node);
  tables.SaveInfo();
}

// ---- facade ----

CQVDBClient::CQVDBClient(QVFoundPeer foundPeer)
    : impl_(new CQVDBClientImpl(this, foundPeer)), m_log(1, "%sloginfo/dbtransfer/", MAIN_PATH), m_online(0, 0) {
  impl_->Load();
}

CQVDBClient::~CQVDBClient() {
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    for (auto& node : impl_->accounts) impl_->StopWorkerLocked(*node);
  }
  delete impl_;
}

void CQVDBClient::SetWorkerFactory(DBWorkerFactory factory) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->factory = std::move(factory);
}

int CQVDBClient::Start() {
  m_online.Release();
  std::lock_guard<std::mutex> hold(impl_->lock);
  for (auto& node : impl_->accounts) impl_->StartWorkerLocked(*node);
  return 1;
}

void CQVDBClient::Stop() {
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    for (auto& node : impl_->accounts) impl_->StopWorkerLocked(*node);
  }
  m_online.Release();
}

void CQVDBClient::OnMinute() {
  std::lock_guard<std::mutex> hold(impl_->lock);
  for (auto& node : impl_->accounts)
    if (node->worker) node->worker->RefreshSpeed();
  impl_->SaveLocked();
}

void CQVDBClient::OnNewDay() {}

void CQVDBClient::GetMaskInfo(char* owner, char* column) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  std::memcpy(owner, impl_->maskOwner, sizeof impl_->maskOwner);
  std::memcpy(column, impl_->maskColumn, sizeof impl_->maskColumn);
}

unsigned long CQVDBClient::GetUserList(tagUserList* rows, tagUserListEx* shortRows, unsigned long max) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  unsigned long n = 0;
  for (auto& node : impl_->accounts) {
    if (n >= max) break;
    const tagAccountDBTrans& a = node->account;
    if (rows) {
      tagUserList& r = rows[n];
      std::memset(&r, 0, sizeof r);
      r.id = node->id;
      r.modified = a.modified;
      r.lastLogon = a.lastaccess;
      QVPFillUserListToday(&r, node->days);
      qvm::SetField(r.account, a.srvconn.name);
      char text[320];
      qvm::SetField(r.kindText, INETClient::GetSrvString(&a.srvconn, text, 9981));
      qvm::SetField(r.memo, QVIDBScript(text, sizeof text, &a.dbinfo));
      qvm::SetField(r.user, a.srvconn.user);
      r.disabled = a.disabled;
      r.type = a.direction;
    }
    if (shortRows) {
      tagUserListEx& r = shortRows[n];
      std::memset(&r, 0, sizeof r);
      r.id = node->id;
      qvm::SetField(r.account, a.srvconn.name);
    }
    ++n;
  }
  return n;
}

unsigned long CQVDBClient::GetUserInfo(unsigned long id, QVMData* out) {
  constexpr unsigned long kLength = 4 + sizeof(tagAccountDBTrans);
  char* buf = out->GetBuf(kLength);
  if (!buf) return 0;
  std::memset(buf, 0, kLength);
  std::lock_guard<std::mutex> hold(impl_->lock);
  DBAccountNode* node = impl_->FindId(id);
  uint32_t result = node ? 0 : kNoAccount;
  std::memcpy(buf, &result, 4);
  if (node) std::memcpy(buf + 4, &node->account, sizeof node->account);
  return kLength;
}

unsigned long CQVDBClient::SetUserInfo(unsigned long id, tagAccountDBTrans* record) {
  TerminateDBAccount(record);
  if (!qvtrans::IsStorableAccountName(record->srvconn.name)) return kBadName;
  record->modified = TMTick.load();
  std::lock_guard<std::mutex> hold(impl_->lock);
  DBAccountNode* node = impl_->FindName(record->srvconn.name);
  if (node && (id == 0 || id != node->id)) return kNameUsed;
  if (!node && id == 0) {
    auto fresh = std::unique_ptr<DBAccountNode>(new (std::nothrow) DBAccountNode{});
    if (!fresh) return kNoMemory;
    fresh->id = impl_->idmax++;
    fresh->account = *record;
    fresh->account.id = fresh->id;
    if (fresh->id + 1 > impl_->idmax) impl_->idmax = fresh->id + 1;
    node = fresh.get();
    impl_->accounts.push_back(std::move(fresh));
    impl_->SaveAccountLocked(*node);
  } else {
    if (!node) node = impl_->FindId(id);
    if (!node) return kNoAccount;
    impl_->StopWorkerLocked(*node);
    record->lastaccess = node->account.lastaccess;
    std::string oldName = node->account.srvconn.name;
    node->account = *record;
    node->account.id = node->id;
    // The new file first: a crash between the two steps leaves both, never neither.
    if (impl_->SaveAccountLocked(*node) && oldName != node->account.srvconn.name)
      qvplat::RemoveFile(DBAccountFile(oldName.c_str()).c_str());
  }
  impl_->SaveListLocked();
  impl_->StartWorkerLocked(*node);
  if (record->dbinfo.owner[0]) qvm::SetField(impl_->maskOwner, record->dbinfo.owner);
  if (record->dbinfo.stampColumn[0]) qvm::SetField(impl_->maskColumn, record->dbinfo.stampColumn);
  QVISetUpdate(1);
  return 0;
}

unsigned long CQVDBClient::DelAccount(unsigned long id) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  for (auto it = impl_->accounts.begin(); it != impl_->accounts.end(); ++it) {
    if ((*it)->id != id) continue;
    impl_->StopWorkerLocked(**it);
    std::string file = DBAccountFile((*it)->account.srvconn.name);
    impl_->accounts.erase(it);
    // The list goes first, so that no saved list names an account whose file is gone.
    impl_->SaveListLocked();
    qvplat::RemoveFile(file.c_str());
    QVISetUpdate(1);
    return 0;
  }
  return kNoAccount;
}

void CQVDBClient::GetTransInfo(unsigned long id, tagTransDayInfo* const days) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (DBAccountNode* node = impl_->FindId(id)) std::memcpy(days, node->days, sizeof node->days);
}

long CQVDBClient::GetTotalInfo(unsigned long id, unsigned long from, unsigned long to, unsigned long max,
                               tagTotalInfo* rows) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  unsigned long n = 0;
  for (auto& node : impl_->accounts) {
    if (!AllAccounts(id) && node->id != id) continue;
    for (const tagTransDayInfo& day : node->days) {
      if (n >= max) return static_cast<long>(n);
      if (day.date < from || day.date > to) continue;
      tagTotalInfo& r = rows[n++];
      std::memset(&r, 0, sizeof r);
      qvm::SetField(r.name, node->account.srvconn.name);
      r.kind = node->account.direction == 1 ? 2 : 1;
      r.day = day;
    }
  }
  return static_cast<long>(n);
}

unsigned long CQVDBClient::GetTableList(int64_t onlineId, QVMData* out) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (DBAccountNode* node = impl_->FindOnline(onlineId)) return node->worker->CopyTableList(out);
  char* buf = out->GetBuf(4);
  if (!buf) return 0;
  std::memset(buf, 0, 4);
  return 4;
}

unsigned long CQVDBClient::OnControl(unsigned long action, int64_t onlineId) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (action == 0 || action == 1) {
    if (DBAccountNode* node = impl_->FindOnline(onlineId)) node->worker->RunControl(action == 0);
  } else if (action == 2 || action == 3) {
    for (auto& node : impl_->accounts)
      if (node->worker) node->worker->RunControl(action == 2);
  }
  return 0;
}

unsigned long CQVDBClient::OnTableControl(unsigned long action, int64_t onlineId, unsigned long tableIndex) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (DBAccountNode* node = impl_->FindOnline(onlineId)) node->worker->TableControl(action, tableIndex);
  return 0;
}

void CQVDBClient::GetTableInfo(tagReqTableInfo* query, QVMData* out) {
  tagTBRPTInfo* rows = nullptr;
  unsigned long n = impl_->tables.GetInfo(query->id, query->firstDate, query->lastDate, &rows);
  uint32_t count = static_cast<uint32_t>(n);
  out->Copy(&count, 4);
  if (n && rows) out->Append(rows, static_cast<unsigned long>(n * sizeof(tagTBRPTInfo)));
  IQVTableInfo::ReleaseInfo(&rows);
}

unsigned long CQVDBClient::GetLastAccess(unsigned long id, const char* table) {
  return impl_->tables.GetLastAccess(id, table);
}
