/*
 * Implements CQVDBClient as a facade over CQVDBClientImpl, which keeps the account list, one
 * transfer worker per account and the table statistics. Construction loads the list and the
 * owner/column mask. Start and Stop run or halt the workers, and OnMinute refreshes speeds and
 * saves state. Calls that read accounts or workers directly take impl_->lock first; table
 * statistics calls go straight to the tables object.
 */
#include <cstring>

#include "db_client_impl.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/install.h"

// ---- implementation ----

DBWorkerContext CQVDBClientImpl::WorkerContext(DBAccountNode& node) {
  // Hands the worker pointers into the node and this facade, so the context is valid only while
  // both live.
  return DBWorkerContext{&node.account, node.days, &facade->m_log, &facade->m_online, &tables, foundPeer};
}

void CQVDBClientImpl::Load() {
  tables.SetInfoPath("%stransinfo/dbtransfer/", MAIN_PATH);
  tables.LoadInfo();
  IQVIniCtrl ini("%sconfig/dbtransfer.ini", MAIN_PATH);
  // A missing or empty mask entry leaves the fields empty; they are then filled from the last
  // loaded account.
  ini.GetInfo("system", "mask", "", "S64|S64", maskOwner, maskColumn);
  char lastOwner[64] = {}, lastColumn[64] = {};
  // Each loaded account overwrites lastOwner and lastColumn, so after the loop they hold the last
  // account's values, empty ones included.
  LoadList(ini, [&](DBAccountNode& node) {
    qvm::SetField(lastOwner, node.account.dbinfo.owner);
    qvm::SetField(lastColumn, node.account.dbinfo.stampColumn);
  });
  if (!maskOwner[0]) qvm::SetField(maskOwner, lastOwner);
  if (!maskColumn[0]) qvm::SetField(maskColumn, lastColumn);
}

void CQVDBClientImpl::ListExtras(IQVIniCtrl& ini) { ini.SetInfo("system", "mask", "%s|%s", maskOwner, maskColumn); }

void CQVDBClientImpl::SaveAllLocked() {
  SaveLocked(false);
  tables.SaveInfo();
}

// ---- facade ----

CQVDBClient::CQVDBClient(QVFoundPeer foundPeer)
    : impl_(new CQVDBClientImpl(this, foundPeer)), m_log(1, "%sloginfo/dbtransfer/", MAIN_PATH), m_online(0, 0) {
  impl_->Load();
}

CQVDBClient::~CQVDBClient() {
  // Workers are stopped before impl_ is deleted, since they hold pointers into it and into this
  // facade's log and online members.
  impl_->StopAll();
  delete impl_;
}

void CQVDBClient::SetWorkerFactory(DBWorkerFactory factory) { impl_->SetFactory(std::move(factory)); }

int CQVDBClient::Start() {
  m_online.Release();
  impl_->StartAll();
  return 1;
}

void CQVDBClient::Stop() {
  impl_->StopAll();
  m_online.Release();
}

void CQVDBClient::OnMinute() {
  std::lock_guard<std::mutex> hold(impl_->lock);
  for (auto& node : impl_->accounts.All())
    if (node->worker) node->worker->RefreshSpeed();
  // Speeds are refreshed first because the worker's RefreshSpeed also hands its pending day
  // counters to the node, which SaveAllLocked then writes.
  impl_->SaveAllLocked();
}

void CQVDBClient::OnNewDay() {}

void CQVDBClient::GetMaskInfo(char* owner, char* column) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  // Copies the whole 64-byte arrays, so callers must supply buffers of at least that size.
  std::memcpy(owner, impl_->maskOwner, sizeof impl_->maskOwner);
  std::memcpy(column, impl_->maskColumn, sizeof impl_->maskColumn);
}

unsigned long CQVDBClient::GetUserList(tagUserList* rows, tagUserListEx* shortRows, unsigned long max) {
  return impl_->UserList(rows, shortRows, max, [](tagUserList& r, const DBAccountNode& node) {
    const tagAccountDBTrans& a = node.account;
    QVPFillUserListToday(&r, node.days);
    char text[320];
    qvm::SetField(r.kindText, INETClient::GetSrvString(&a.srvconn, text, 9981));
    qvm::SetField(r.memo, QVIDBScript(text, sizeof text, &a.dbinfo));
    qvm::SetField(r.user, a.srvconn.user);
    r.type = a.direction;
  });
}

unsigned long CQVDBClient::GetUserInfo(unsigned long id, QVMData* out) {
  // Reply layout: a 4-byte result, 0 or kNoAccount, followed by the raw record, which stays zeroed
  // for an unknown id; the length is the same either way.
  constexpr unsigned long kLength = 4 + sizeof(tagAccountDBTrans);
  char* buf = out->GetBuf(kLength);
  if (!buf) return 0;
  std::memset(buf, 0, kLength);
  std::lock_guard<std::mutex> hold(impl_->lock);
  DBAccountNode* node = impl_->FindId(id);
  uint32_t result = node ? 0 : qvtrans::kNoAccount;
  std::memcpy(buf, &result, 4);
  if (node) std::memcpy(buf + 4, &node->account, sizeof node->account);
  return kLength;
}

unsigned long CQVDBClient::SetUserInfo(unsigned long id, tagAccountDBTrans* record) {
  // A stored account with a non-empty owner or stamp column becomes the new mask default.
  return impl_->StoreAccount(id, record, [this](const tagAccountDBTrans& stored) {
    if (stored.dbinfo.owner[0]) qvm::SetField(impl_->maskOwner, stored.dbinfo.owner);
    if (stored.dbinfo.stampColumn[0]) qvm::SetField(impl_->maskColumn, stored.dbinfo.stampColumn);
  });
}

unsigned long CQVDBClient::DelAccount(unsigned long id) { return impl_->DeleteAccount(id); }

void CQVDBClient::GetTransInfo(unsigned long id, tagTransDayInfo* const days) { impl_->CopyDays(id, days); }

long CQVDBClient::GetTotalInfo(unsigned long id, unsigned long from, unsigned long to, unsigned long max,
                               tagTotalInfo* rows) {
  return impl_->TotalInfo(id, from, to, max, rows);
}

unsigned long CQVDBClient::GetTableList(int64_t onlineId, QVMData* out) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  // Only an online account's worker answers; otherwise the reply is a bare 4-byte zero count.
  if (DBAccountNode* node = impl_->FindOnline(onlineId)) return node->worker->CopyTableList(out);
  char* buf = out->GetBuf(4);
  if (!buf) return 0;
  std::memset(buf, 0, 4);
  return 4;
}

unsigned long CQVDBClient::OnControl(unsigned long action, int64_t onlineId) {
  return impl_->Control(action, onlineId);
}

unsigned long CQVDBClient::OnTableControl(unsigned long action, int64_t onlineId, unsigned long tableIndex) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (DBAccountNode* node = impl_->FindOnline(onlineId)) node->worker->TableControl(action, tableIndex);
  // Reports 0 whether or not an online account was found.
  return 0;
}

void CQVDBClient::GetTableInfo(tagReqTableInfo* query, QVMData* out) {
  tagTBRPTInfo* rows = nullptr;
  unsigned long n = impl_->tables.GetInfo(query->id, query->firstDate, query->lastDate, &rows);
  uint32_t count = static_cast<uint32_t>(n);
  // Reply is a 4-byte count followed by that many tagTBRPTInfo rows; the rows from GetInfo are
  // released afterwards in each case.
  out->Copy(&count, 4);
  if (n && rows) out->Append(rows, static_cast<unsigned long>(n * sizeof(tagTBRPTInfo)));
  IQVTableInfo::ReleaseInfo(&rows);
}

unsigned long CQVDBClient::GetLastAccess(unsigned long id, const char* table) {
  return impl_->tables.GetLastAccess(id, table);
}
