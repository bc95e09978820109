#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fl_client_impl.h"
#include "platform/files.h"
#include "qvdbclt/account_names.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/dir_listing.h"
#include "qvplus/install.h"
#include "qvtimer/clock.h"
#include "qvtimer/dates.h"

namespace {

constexpr unsigned long kNoMemory = 101;
constexpr unsigned long kNameUsed = 201;
constexpr unsigned long kNoAccount = 202;
constexpr unsigned long kBadName = 209;
constexpr int kMaxListKeys = 9999;

bool AllAccounts(unsigned long id) { return id == 0xFFFFFFFFUL || id == ULONG_MAX; }

std::string TreeFolder() { return std::string(MAIN_PATH) + "transinfo/fltransfer/"; }

// A console's path must stay below the account's home folder.
bool HasParentStep(const char* path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  size_t at = 0;
  while (at <= p.size()) {
    size_t slash = p.find('/', at);
    if (slash == std::string::npos) slash = p.size();
    if (p.compare(at, slash - at, "..") == 0 && slash - at == 2) return true;
    at = slash + 1;
  }
  return false;
}

}  // namespace

// ---- implementation ----

FLAccountNode* CQVFLClientImpl::FindId(unsigned long id) {
  for (auto& n : accounts)
    if (n->id == id) return n.get();
  return nullptr;
}

FLAccountNode* CQVFLClientImpl::FindName(const char* name) {
  for (auto& n : accounts)
    if (qvtrans::SameAccountName(n->account.connection.name, name)) return n.get();
  return nullptr;
}

FLAccountNode* CQVFLClientImpl::FindOnline(int64_t onlineId) {
  for (auto& n : accounts)
    if (n->worker && static_cast<int64_t>(n->worker->OnlineId()) == onlineId) return n.get();
  return nullptr;
}

void CQVFLClientImpl::StartWorkerLocked(FLAccountNode& node) {
  if (!factory || node.account.disabled || node.worker) return;
  FLWorkerContext context{&node.account, node.days, &facade->m_log, &facade->m_online, &today, &year, foundPeer};
  std::unique_ptr<IFLTransferWorker> worker = factory(context);
  if (worker && worker->Start()) node.worker = std::move(worker);
}

void CQVFLClientImpl::StopWorkerLocked(FLAccountNode& node) {
  if (!node.worker) return;
  node.worker->Stop();
  node.worker.reset();
}

void CQVFLClientImpl::Load() {
  IQVIniCtrl ini("%sconfig/fltransfer.ini", MAIN_PATH);
  long max = ini.GetInt("system", "idmax", 1);
  idmax = max < 1 ? 1 : static_cast<uint32_t>(max);
  for (int i = 0; i <= kMaxListKeys; ++i) {
    char name[64] = {};
    uint32_t id = 0;
    if (!ini.GetKey("iteminfo", ini.KEY("item%d", i))) break;
    ini.GetInfo("iteminfo", ini.KEY("item%d", i), "", "S64|L", name, &id);
    if (!name[0] || id == 0) break;
    if (!qvtrans::IsStorableAccountName(name)) {
      facade->m_log.Error(QV_LOG_SERVICE, 209, "fltransfer", "account name %s cannot name a file; skipped", name);
      continue;
    }
    auto node = std::unique_ptr<FLAccountNode>(new (std::nothrow) FLAccountNode{});
    if (!node) break;
    LoadFLAccountFile(name, &node->account, node->days);
    node->account.id = id;
    node->id = id;
    if (id + 1 > idmax) idmax = id + 1;
    accounts.push_back(std::move(node));
  }
}

bool CQVFLClientImpl::SaveListLocked() {
  qvplat::MakeFolder((std::string(MAIN_PATH) + "config").c_str(), 0755);
  IQVIniCtrl ini("%sconfig/fltransfer.ini", MAIN_PATH);
  ini.SetInfo("system", "idmax", "%u", idmax);
  int n = 0;
  for (auto& node : accounts) {
    ini.SetInfo("iteminfo", ini.KEY("item%d", n), "%s|%u", node->account.connection.name, node->id);
    ++n;
  }
  ini.RemoveOther("iteminfo", "item", 4, n, kMaxListKeys);
  return ini.Save() == 1;
}

void CQVFLClientImpl::RebuildTreesLocked() {
  std::string folder = TreeFolder();
  unsigned long date = static_cast<unsigned long>(YYYYMMDD.load());
  today.Emypt();
  today.LoadInfo(folder.c_str(), date, 1);
  year.Emypt();
  unsigned long yearAgo = date - 10000;
  unsigned long weekAgo = static_cast<unsigned long>(QVTNextDate(static_cast<unsigned>(date), -7));
  qvplat::FolderReader dir;
  if (!dir.Open(folder.c_str())) return;
  std::string name;
  while (dir.Next(&name)) {
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
    std::string path = folder + name;
    qvplat::PathInfo info;
    if (!qvplat::StatPath(path.c_str(), false, &info) || info.kind != qvplat::PathKind::kFile) continue;
    if (info.size == 0) {
      qvplat::RemoveFile(path.c_str());
      continue;
    }
    unsigned long fileDate = std::strtoul(name.c_str(), nullptr, 10);
    if (fileDate > yearAgo && fileDate <= date) year.LoadInfo(folder.c_str(), fileDate, fileDate > weekAgo ? 1 : 0);
  }
}

// ---- facade ----

CQVFLClient::CQVFLClient(int first, int second, QVFoundPeer foundPeer)
    : impl_(new CQVFLClientImpl(this, first, second, foundPeer)),
      m_log(1, "%sloginfo/fltransfer/", MAIN_PATH),
      m_online(0, 0) {
  impl_->Load();
}

CQVFLClient::~CQVFLClient() {
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    for (auto& node : impl_->accounts) impl_->StopWorkerLocked(*node);
  }
  delete impl_;
}

void CQVFLClient::SetWorkerFactory(FLWorkerFactory factory) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->factory = std::move(factory);
}

int CQVFLClient::Start() {
  m_online.Release();
  std::lock_guard<std::mutex> hold(impl_->lock);
  for (auto& node : impl_->accounts) impl_->StartWorkerLocked(*node);
  return 1;
}

void CQVFLClient::Stop() {
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    for (auto& node : impl_->accounts) impl_->StopWorkerLocked(*node);
  }
  m_online.Release();
}

void CQVFLClient::OnMinute() {
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    for (auto& node : impl_->accounts) {
      if (!node->worker) continue;
      unsigned long down = 0, up = 0;
      QVICHKSpeed(node->account.netspeed, QVFL_SPEEDS, &down, &up);
      node->worker->SetSpeed(down, up);
    }
    impl_->SaveListLocked();
    for (auto& node : impl_->accounts) SaveFLAccountFile(node->account, node->days);
  }
  qvplat::MakeFolder((std::string(MAIN_PATH) + "transinfo").c_str(), 0755);
  qvplat::MakeFolder(TreeFolder().c_str(), 0755);
  impl_->today.Save("%s%d.log", TreeFolder().c_str(), static_cast<int>(YYYYMMDD.load()));
}

void CQVFLClient::OnNewDay() {
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->RebuildTreesLocked();
}

unsigned long CQVFLClient::GetUserList(tagUserList* rows, tagUserListEx* shortRows, unsigned long max) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  unsigned long n = 0;
  for (auto& node : impl_->accounts) {
    if (n >= max) break;
    const tagAccountFLTrans& a = node->account;
    if (rows) {
      tagUserList& r = rows[n];
      std::memset(&r, 0, sizeof r);
      r.id = node->id;
      r.modified = a.modified;
      r.lastLogon = a.lastaccess;
      qvm::SetField(r.account, a.connection.name);
      qvm::SetField(r.kindText, a.connection.user);
      char text[320];
      qvm::SetField(r.user, INETClient::GetSrvString(&a.connection, text, 9981));
      qvm::SetField(r.memo, a.homepath);
      r.disabled = a.disabled;
      r.type = static_cast<uint32_t>(a.mode) * 65536 + a.endpoint;
    }
    if (shortRows) {
      tagUserListEx& r = shortRows[n];
      std::memset(&r, 0, sizeof r);
      r.id = node->id;
      qvm::SetField(r.account, a.connection.name);
    }
    ++n;
  }
  return n;
}

unsigned long CQVFLClient::GetUserInfo(unsigned long id, tagAccountFLTrans* out) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  FLAccountNode* node = impl_->FindId(id);
  if (!node) return kNoAccount;
  *out = node->account;
  return 0;
}

unsigned long CQVFLClient::SetUserInfo(unsigned long id, tagAccountFLTrans* record) {
  TerminateFLAccount(record);
  if (!qvtrans::IsStorableAccountName(record->connection.name)) return kBadName;
  record->modified = TMTick.load();
  std::lock_guard<std::mutex> hold(impl_->lock);
  FLAccountNode* node = impl_->FindName(record->connection.name);
  if (node && (id == 0 || id != node->id)) return kNameUsed;
  if (!node && id == 0) {
    auto fresh = std::unique_ptr<FLAccountNode>(new (std::nothrow) FLAccountNode{});
    if (!fresh) return kNoMemory;
    fresh->id = impl_->idmax++;
    fresh->account = *record;
    fresh->account.id = fresh->id;
    if (fresh->id + 1 > impl_->idmax) impl_->idmax = fresh->id + 1;
    node = fresh.get();
    impl_->accounts.push_back(std::move(fresh));
    SaveFLAccountFile(node->account, node->days);
  } else {
    if (!node) node = impl_->FindId(id);
    if (!node) return kNoAccount;
    impl_->StopWorkerLocked(*node);
    record->lastaccess = node->account.lastaccess;
    std::string oldName = node->account.connection.name;
    node->account = *record;
    node->account.id = node->id;
    // The new file first: a crash between the two steps leaves both, never neither.
    if (SaveFLAccountFile(node->account, node->days) && oldName != node->account.connection.name)
      qvplat::RemoveFile(FLAccountFile(oldName.c_str()).c_str());
  }
  impl_->SaveListLocked();
  impl_->StartWorkerLocked(*node);
  QVISetUpdate(1);
  return 0;
}

unsigned long CQVFLClient::DelAccount(unsigned long id) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  for (auto it = impl_->accounts.begin(); it != impl_->accounts.end(); ++it) {
    if ((*it)->id != id) continue;
    impl_->StopWorkerLocked(**it);
    std::string file = FLAccountFile((*it)->account.connection.name);
    impl_->accounts.erase(it);
    // The list goes first, so that no saved list names an account whose file is gone.
    impl_->SaveListLocked();
    qvplat::RemoveFile(file.c_str());
    QVISetUpdate(1);
    return 0;
  }
  return kNoAccount;
}

void CQVFLClient::GetTransInfo(unsigned long id, tagTransDayInfo* const days) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (FLAccountNode* node = impl_->FindId(id)) std::memcpy(days, node->days, sizeof node->days);
}

long CQVFLClient::GetTotalInfo(unsigned long id, unsigned long from, unsigned long to, unsigned long max,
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
      qvm::SetField(r.name, node->account.connection.name);
      r.kind = node->account.mode >= 2 ? 2 : 1;
      r.day = day;
    }
  }
  return static_cast<long>(n);
}

long CQVFLClient::GetFileInfo(unsigned long id, const char* path, QVMData* out) {
  out->Clear();
  tagFileMask masks[QVFL_MASKS];
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    FLAccountNode* node = impl_->FindId(id);
    if (!node || !path || HasParentStep(path)) {
      out->Copy("", 1);
      return 1;
    }
    std::memcpy(masks, node->account.filemask, sizeof masks);
    folder = node->account.homepath;
    if (std::strcmp(path, "/") != 0) folder += path;
  }
  return QVPGetSubDir(masks, QVFL_MASKS, id, folder.c_str(), out, 1, &impl_->year, 1, 1, 1, 1);
}

unsigned long CQVFLClient::OnControl(unsigned long action, int64_t onlineId) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (action == 0 || action == 1) {
    if (FLAccountNode* node = impl_->FindOnline(onlineId)) node->worker->RunControl(action == 0);
  } else if (action == 2 || action == 3) {
    for (auto& node : impl_->accounts)
      if (node->worker) node->worker->RunControl(action == 2);
  }
  return 0;
}
