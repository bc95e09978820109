#include "endpoint_net.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "endpoint_common.h"
#include "endpoint_replies.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "qvfile/file64.h"
#include "qvfile/file_time.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvnetctrl/traffic.h"
#include "qvplus/dir_listing.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "qvplus/system.h"
#include "qvrecords/daemon_records.h"

namespace {

constexpr unsigned long kCmdLogon = 2041;
constexpr unsigned long kCmdList = 3224;
constexpr unsigned long kCmdRead = 3225;
constexpr unsigned long kCmdWrite = 3226;
constexpr unsigned long kCmdDelete = 3227;
constexpr unsigned long kCmdMakeFolder = 3228;
constexpr unsigned long kCmdDirCheck = 3230;

constexpr uint32_t kReadPiece = 30000;
constexpr uint32_t kWritePiece = 50000;
constexpr size_t kWorkBuffer = 512 * 1024;
constexpr int kAttempts = 12;
// Each attempt waits this long in steps of 100 ms, ending early on a stop.
int64_t ReconnectPauseMs() { return qvplat::SettingInt("fltransfer", "reconnect_pause_ms", 5000); }

// The packed local date and time of a read's last piece, as seconds since 1970.
bool SecondsFromPacked(const uint32_t packed[2], uint32_t* seconds) {
  std::tm tm{};
  tm.tm_sec = static_cast<int>((packed[0] >> 10) & 63);
  tm.tm_min = static_cast<int>((packed[0] >> 16) & 63);
  tm.tm_hour = static_cast<int>((packed[0] >> 22) & 31);
  tm.tm_mday = static_cast<int>((packed[0] >> 27) & 31);
  tm.tm_mon = static_cast<int>(packed[1] & 15) - 1;
  tm.tm_year = static_cast<int>((packed[1] >> 4) & 0xFFFF) - 1900;
  tm.tm_isdst = -1;
  const time_t t = std::mktime(&tm);
  if (t <= 0 || t > static_cast<time_t>(UINT32_MAX)) return false;
  *seconds = static_cast<uint32_t>(t);
  return true;
}

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace

CQVFLNetEndpoint::CQVFLNetEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState)
    : CQVFLEndpoint(worker, runState), client_(std::make_unique<INETClient>()), work_(kWorkBuffer) {
  // The account's receive time-out bounds the wait for each answer: a peer
  // that stays silent must not hold a run for the library's ten minutes at
  // each of the channel's attempts.
  client_->SetExactTimeouts(true);
}

CQVFLNetEndpoint::~CQVFLNetEndpoint() = default;

int CQVFLNetEndpoint::Connect(const tagNetConnInfo* connection, char* error) {
  error[0] = '\0';
  connection_ = *connection;
  client_->SetConnInfo(connection_);
  if (client_->NETConnect(MAIN_PATH, error)) return 1;
  if (error[0] == '\0') std::snprintf(error, kQVFLErrorSize, "%s", GetErrorMsg(QV_ERR_NETWORK));
  return 0;
}

void CQVFLNetEndpoint::Shutdown() { client_->NETShutdown(); }

void CQVFLNetEndpoint::Abort() { client_->NETAbort(); }

void CQVFLNetEndpoint::SetSpeed(unsigned long downLimit, unsigned long upLimit) {
  client_->recvRateLimit = NETBytesPerMs(downLimit);
  client_->sendRateLimit = NETBytesPerMs(upLimit);
}

int CQVFLNetEndpoint::Logon(char* error, int direction) {
  direction_ = direction;
  tagLogonBlock block{};
  qvm::SetField(block.user, connection_.user);
  qvm::SetField(block.password, connection_.password);
  // An account with network-card rules accepts only the cards it lists.
  QVPGetNetcard(block.cards);
  block.type = static_cast<uint8_t>(direction);
  block.kind = QVD_CLIENT_FILE;
  QVISetInfo(&block, sizeof block);
  const unsigned long got = client_->NETCommand(kCmdLogon, &block, sizeof block, sizeof(tagFLLogonReply));
  std::memset(&block, 0, sizeof block);
  if (got < sizeof(tagFLLogonReply)) {
    m_lastResult = QV_ERR_NETWORK;
    std::snprintf(error, kQVFLErrorSize, "%s", GetErrorMsg(QV_ERR_NETWORK));
    return 0;
  }
  tagFLLogonReply reply;
  std::memcpy(&reply, client_->GetRecv(), sizeof reply);
  m_lastResult = reply.result;
  if (reply.result != 0) {
    std::snprintf(error, kQVFLErrorSize, "%s", GetErrorMsg(static_cast<int>(reply.result)));
    return 0;
  }
  unsigned long versions[4];
  for (int i = 0; i < 4; ++i) versions[i] = reply.versions[i];
  if (m_worker) m_worker->FoundPeer(direction, versions, &connection_);
  return 1;
}

unsigned long CQVFLNetEndpoint::Channel(unsigned long command, const void* data, unsigned long length,
                                        unsigned long minRecv, bool raw) {
  auto send = [&] {
    return raw ? client_->NETCommandRaw(command, data, length, minRecv)
               : client_->NETCommand(command, data, length, minRecv);
  };
  unsigned long got = send();
  const int64_t pauseSteps = std::max<int64_t>(1, ReconnectPauseMs() / 100);
  for (int attempt = 0; got == 0 && attempt < kAttempts && Running(); ++attempt) {
    client_->NETShutdown();
    for (int64_t step = 0; step < pauseSteps && Running(); ++step) qvplat::SleepMs(100);
    if (!Running()) break;
    char error[kQVFLErrorSize] = {};
    // A connect that fails does not end the attempts: a restarting peer
    // refuses connections for a while.
    if (!client_->NETConnect(MAIN_PATH, error) || !Running()) continue;
    if (!Logon(error, direction_)) {
      // The peer answered and refused: trying again changes nothing.
      if (m_lastResult >= QV_ERR_ACCOUNTNOTEXIST && m_lastResult <= QV_ERR_DENIED) break;
      continue;
    }
    got = send();
  }
  return got;
}

bool CQVFLNetEndpoint::ResultCommand(unsigned long command, const char* path, uint32_t word) {
  tagFilePathRequest request{};
  if (!FLIsRelativePath(path) || !FLPutPath(request.path, path)) return false;
  request.word = word;
  request.progress = Progress();
  m_lastResult = QV_ERR_NETWORK;
  if (Channel(command, &request, sizeof request, sizeof(uint32_t)) < sizeof(uint32_t)) return false;
  std::memcpy(&m_lastResult, client_->GetRecv(), sizeof m_lastResult);
  return m_lastResult == 0;
}

int CQVFLNetEndpoint::MkDir(const char* path, uint32_t attributes) {
  return ResultCommand(kCmdMakeFolder, path, attributes) ? 1 : 0;
}

int CQVFLNetEndpoint::Remove(const char* path, int isFolder) {
  return ResultCommand(kCmdDelete, path, isFolder ? 1 : 0) ? 1 : 0;
}

int CQVFLNetEndpoint::List(tagFLEntry** folders, tagFLEntry** files, const char* path) {
  tagFilePathRequest request{};
  if (!FLIsRelativePath(path) || !FLPutPath(request.path, path)) return 0;
  request.progress = Progress();
  const unsigned long got = Channel(kCmdList, &request, sizeof request, 1024);
  if (got == 0) return 0;
  uint32_t refusal = 0;
  const FLListingResult result =
      FLParseListing(client_->GetRecv(), got, path, Now(), m_worker, folders, files, &refusal);
  if (result == FLListingResult::kListed) return 1;
  if (m_worker) {
    char text[400];
    std::snprintf(text, sizeof text, "LIST [ %s ] : %s", path,
                  result == FLListingResult::kRefused ? GetErrorMsg(static_cast<int>(refusal)) : "malformed listing");
    m_worker->LogError(text);
  }
  return 0;
}

int CQVFLNetEndpoint::DirCheck(const char* path) {
  tagDirCheckRequest request{};
  if (!FLIsRelativePath(path) || !FLPutPath(request.path, path)) return 0;
  request.progress = Progress();
  if (Channel(kCmdDirCheck, &request, sizeof request, sizeof(tagDirCheckReply)) < sizeof(tagDirCheckReply)) return 0;
  tagDirCheckReply remote;
  std::memcpy(&remote, client_->GetRecv(), sizeof remote);
  if (remote.made == 0 || !m_worker) return 0;
  tagDirCheckReply local{};
  int count = 0;
  unsigned long length = 0;
  char md5[33] = {};
  const std::string folder = std::string(m_worker->HomePath()) + path;
  local.made = QVPDirCheck(md5, &count, &length, work_.data(), folder.c_str(), work_.size()) ? 1 : 0;
  local.count = static_cast<uint32_t>(count);
  local.length = static_cast<uint32_t>(length);
  std::memcpy(local.digest, md5, sizeof md5);
  if (local.made == 0 || std::memcmp(&local, &remote, sizeof local) != 0) return 0;
  // The walk stops below depth 4: with a folder there, a change further down
  // would not show. Equal listings mean the peer has that folder too.
  for (size_t at = 0; at + sizeof(tagQVPCheckHead) < length;) {
    tagQVPCheckHead head;
    std::memcpy(&head, work_.data() + at, sizeof head);
    if (head.depth >= 4 && (head.flags & 0x01)) return 0;
    const char* name = work_.data() + at + sizeof head;
    const void* end = std::memchr(name, '\0', length - at - sizeof head);
    if (!end) return 0;
    at = static_cast<size_t>(static_cast<const char*>(end) - work_.data()) + 1;
  }
  return 1;
}

int CQVFLNetEndpoint::Download(const tagFLEntry* entry) {
  if (!FLIsRelativePath(entry->path) || entry->skipped) return 0;
  FLStagedFile target;
  if (!target.Open(m_localPath)) return 0;
  tagFileReadRequest request{};
  FLPutPath(request.path, entry->path);
  request.length = kReadPiece;
  tagFileReadHead head{};
  for (;;) {
    request.progress = Progress();
    const unsigned long got = Channel(kCmdRead, &request, sizeof request, sizeof head + 1, true);
    if (got == 0 || !FLCheckReadReply(client_->GetRecv(), got, request.length, &head) || head.result != 0) return 0;
    if (m_worker) m_worker->ShowProgress(entry->path, entry->size, request.offset, Progress());
    if (head.n > 0 && !target.Write(client_->GetRecv() + sizeof head, head.n)) return 0;
    if (m_worker && head.n > 0) m_worker->CountBytes(head.n, 0);
    request.offset += head.n;
    if (head.n == 0 || head.packed[0] != 0 || head.packed[1] != 0) break;
    if (!Running()) return 0;
  }
  int64_t packed = 0;
  std::memcpy(&packed, head.packed, sizeof packed);
  uint32_t seconds = 0;
  if (head.lastWrite != 0) return target.Commit(entry->attributes, head.lastWrite, 0) ? 1 : 0;
  if (packed > 0 && SecondsFromPacked(head.packed, &seconds)) return target.Commit(entry->attributes, 0, seconds) ? 1 : 0;
  return target.Commit(entry->attributes, 0, entry->writeTime) ? 1 : 0;
}

int CQVFLNetEndpoint::Upload(const tagFLEntry* entry) {
  if (!FLIsRelativePath(entry->path)) return 0;
  QVFFile64 source;
  if (!source.OpenRegular(m_localPath)) return 0;
  const int64_t size = source.GetSize();
  if (size < 0) return 0;
  // The time goes as the file system keeps it, in UTC, which is how the peer sets it.
  std::string native;
  qvplat::PathInfo info;
  const bool timed = QVFNativePath(m_localPath, &native) && qvplat::StatPath(native.c_str(), true, &info);
  std::vector<char> body(sizeof(tagFileWriteHead) + kWritePiece + 1);
  tagFileWriteHead head{};
  FLPutPath(head.path, entry->path);
  head.total = static_cast<uint64_t>(size);
  for (;;) {
    const uint64_t left = head.total - head.offset;
    head.length = static_cast<uint32_t>(std::min<uint64_t>(left, kWritePiece));
    const bool last = head.length == left;
    head.progress = Progress();
    if (last) {
      head.attributes = entry->attributes;
      if (timed) {
        head.lastWrite = QVFFileTimeFromSeconds(info.modified);
      } else {
        head.accessTime = entry->accessTime;
        head.modifyTime = entry->writeTime;
      }
    }
    unsigned long done = 0;
    if (head.length > 0 &&
        (!source.Read(body.data() + sizeof head, head.length, &done) || done != head.length))
      return 0;
    std::memcpy(body.data(), &head, sizeof head);
    body[sizeof head + head.length] = '\0';
    if (m_worker) m_worker->ShowProgress(entry->path, head.total, head.offset, Progress());
    const unsigned long got = Channel(kCmdWrite, body.data(), sizeof head + head.length + 1, sizeof(uint32_t), true);
    if (got < sizeof(uint32_t)) return 0;
    uint32_t result;
    std::memcpy(&result, client_->GetRecv(), sizeof result);
    if (result != 0) return 0;
    if (m_worker && head.length > 0) m_worker->CountBytes(0, head.length);
    head.offset += head.length;
    if (last) return 1;
    if (!Running()) return 0;
  }
}
