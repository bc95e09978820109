#include "endpoint_net.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "endpoint_common.h"
#include "endpoint_replies.h"
#include "platform/beneath.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_walk.h"
#include "platform/settings.h"
#include "platform/socket.h"
#include "qvfile/file64.h"
#include "qvfile/file_find.h"
#include "qvfile/file_time.h"
#include "qvfile/paths.h"
#include "qvflclt/trans_rules.h"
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

// The most a peer answers at once: a piece per exchange is what bounds a
// download, as every exchange waits for the one before it.
constexpr uint32_t kReadPiece = 1046528;
// Uploads go in pieces of the same bound: a tree of small files then takes one
// exchange per file, and a large file one per megabyte.
constexpr uint32_t kWritePiece = kReadPiece;
// Under a rate limit a piece takes no longer than this to arrive, so that a
// stop still ends the transfer at once; never below the smallest piece.
constexpr uint32_t kLimitedPieceMs = 500;
// Also the piece of a connection whose rate is not known yet.
constexpr uint32_t kLeastPiece = 30000;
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

bool HasEntries(const std::string& folder) {
  QVFFileFind find;
  for (int more = find.FindFirst(folder.c_str()); more; more = find.FindNext())
    if (!QVFIsSelfDir(find.name)) return true;
  return false;
}

}  // namespace

CQVFLNetEndpoint::CQVFLNetEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState)
    : CQVFLEndpoint(worker, runState), client_(std::make_unique<INETClient>()), work_(kWorkBuffer) {}

CQVFLNetEndpoint::~CQVFLNetEndpoint() = default;

void CQVFLNetEndpoint::PieceRate::Arrived(uint32_t bytes) {
  window_[count_ % kWindow] = {bytes, qvplat::MonotonicMs()};
  ++count_;
}

uint32_t CQVFLNetEndpoint::PieceRate::Piece(uint32_t limit, uint32_t timeoutMs, uint32_t most) const {
  uint64_t piece = most;
  // A rate limit of this side: half a second's worth, so that a stop ends the transfer at once.
  if (limit) piece = std::min<uint64_t>(piece, static_cast<uint64_t>(limit) * kLimitedPieceMs);
  // A piece must arrive well within the receive time-out at the rate seen
  // last, or a peer that a speed rule slows down is taken for a silent one.
  if (count_ < 2) return static_cast<uint32_t>(std::min<uint64_t>(piece, kLeastPiece));
  const size_t kept = std::min(count_, kWindow);
  const Arrival& newest = window_[(count_ - 1) % kWindow];
  const Arrival& oldest = window_[(count_ - kept) % kWindow];
  uint64_t bytes = 0;
  for (size_t i = 0; i < kept; ++i) bytes += window_[(count_ - kept + i) % kWindow].bytes;
  bytes -= paidAfter_ ? newest.bytes : oldest.bytes;
  const uint64_t spanMs = std::max<uint64_t>(newest.ms - oldest.ms, 1);
  piece = std::min<uint64_t>(piece, bytes * (timeoutMs / 3) / spanMs);
  return static_cast<uint32_t>(std::clamp<uint64_t>(piece, kLeastPiece, most));
}

int CQVFLNetEndpoint::Connect(const tagNetConnInfo* connection, char* error) {
  error[0] = '\0';
  readAhead_ = false;
  m_peerLost = false;
  readRate_.Forget();
  writeRate_.Forget();
  connection_ = *connection;
  client_->SetConnInfo(connection_);
  if (client_->NETConnect(MAIN_PATH, error)) return 1;
  if (error[0] == '\0') std::snprintf(error, kQVFLErrorSize, "%s", GetErrorMsg(QV_ERR_NETWORK));
  return 0;
}

void CQVFLNetEndpoint::Shutdown() {
  readAhead_ = false;
  DropSources();
  client_->NETShutdown();
}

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
  peerProtocol_ = reply.protocol;
  if (reply.result != 0) {
    std::snprintf(error, kQVFLErrorSize, "%s", QVPPeerLogonText(static_cast<int>(reply.result)));
    return 0;
  }
  unsigned long versions[4];
  for (int i = 0; i < 4; ++i) versions[i] = reply.versions[i];
  if (m_worker) m_worker->FoundPeer(direction, versions, &connection_);
  return 1;
}

unsigned long CQVFLNetEndpoint::Channel(unsigned long command, const void* data, unsigned long length,
                                        unsigned long minRecv, bool raw) {
  DropReadAhead();
  auto send = [&] {
    return raw ? client_->NETCommandRaw(command, data, length, minRecv)
               : client_->NETCommand(command, data, length, minRecv);
  };
  unsigned long got = send();
  if (got != 0 || !Running()) return got;
  // Said at once, not only once the attempts are over: what is in transfer
  // has not reached the peer.
  if (!m_peerLost) {
    m_peerLost = true;
    if (m_worker) m_worker->PeerConnection(true);
  }
  const int64_t pauseSteps = std::max<int64_t>(1, ReconnectPauseMs() / 100);
  for (int attempt = 0; got == 0 && attempt < kAttempts && Running(); ++attempt) {
    readAhead_ = false;
    readRate_.Forget();
    writeRate_.Forget();
    client_->NETShutdown();
    for (int64_t step = 0; step < pauseSteps && Running(); ++step) qvplat::SleepMs(100);
    if (!Running()) break;
    char error[kQVFLErrorSize] = {};
    // A connect that fails does not end the attempts: a restarting peer
    // refuses connections for a while.
    if (!client_->NETConnect(MAIN_PATH, error) || !Running()) continue;
    if (!Logon(error, direction_)) {
      // The peer answered and refused: trying again changes nothing.
      if (m_lastResult >= QV_ERR_ACCOUNTNOTEXIST && m_lastResult <= QV_ERR_DENIED) {
        if (m_worker)
          m_worker->LogError(("logon refused (" + std::to_string(m_lastResult) +
                              ") while connecting again: " + FLLogonRefusalText(m_lastResult, error, 0))
                                 .c_str());
        break;
      }
      continue;
    }
    got = send();
  }
  if (got != 0) {
    m_peerLost = false;
    if (m_worker) m_worker->PeerConnection(false);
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
  // A peer that reads the flag names what its listing leaves out; an older
  // one gets the request as it always was.
  const bool askLeftOut = peerProtocol_ >= QVD_PROTOCOL_LIST_LEFT_OUT;
  request.word = askLeftOut ? QVD_LIST_LEFT_OUT : 0;
  m_lastResult = QV_ERR_NETWORK;
  const unsigned long got = Channel(kCmdList, &request, sizeof request, 1024);
  if (got == 0) return 0;
  uint32_t refusal = 0;
  FLListingLeftOut leftOut;
  const FLListingResult result = FLParseListing(client_->GetRecv(), got, path, Now(), m_worker, folders, files,
                                                &refusal, askLeftOut ? &leftOut : nullptr);
  m_lastResult = result == FLListingResult::kListed    ? 0u
                 : result == FLListingResult::kRefused ? refusal
                                                       : static_cast<uint32_t>(QV_ERR_NETWORK);
  if (result == FLListingResult::kListed) {
    if (m_worker) ReportLeftOut(path, leftOut);
    return 1;
  }
  if (m_worker) {
    char text[400];
    std::snprintf(text, sizeof text, "LIST [ %s ] : %s", path,
                  result == FLListingResult::kRefused ? GetErrorMsg(static_cast<int>(refusal)) : "malformed listing");
    m_worker->LogError(text);
  }
  return 0;
}

void CQVFLNetEndpoint::ReportLeftOut(const char* path, const FLListingLeftOut& leftOut) {
  for (const FLListingLeftOut::Name& left : leftOut.names)
    m_worker->NameNotCarried(("remote name skipped, " + left.why + ": " + path + left.name).c_str());
  const uint32_t unnamed = leftOut.count - static_cast<uint32_t>(leftOut.names.size());
  if (unnamed == 0) return;
  m_worker->NamesNotCarried(
      ("remote names skipped in " + std::string(path) + ": " + std::to_string(unnamed) + " more the peer did not name")
          .c_str(),
      unnamed);
}

int CQVFLNetEndpoint::DirCheck(const char* path) {
  tagDirCheckRequest request{};
  if (!m_worker || !FLIsRelativePath(path) || !FLPutPath(request.path, path)) return 0;
  // The local folder opened from the home's descriptor one name at a time,
  // no link followed: the walks below read that folder, whatever its name
  // leads to meanwhile.
  std::string home, native;
  if (!QVFNativePath(m_worker->HomePath(), &home) || !QVFNativePath(path, &native)) return 0;
  const qvplat::UniqueFd homeFd(qvplat::OpenFile(home.c_str(), qvplat::OpenMode::kReadExisting));
  const qvplat::UniqueFd held(homeFd.Get() >= 0 ? qvplat::OpenFolderNoLinks(homeFd.Get(), native) : -1);
  if (held.Get() < 0) return 0;
  const std::string folder = qvplat::BeneathRoot::DescriptorPath(held.Get()) + "/";
  // An empty or missing local folder is listed at once: the listing decides as
  // well, and the peer is spared a walk of its tree below the folder.
  if (!HasEntries(folder)) return 0;
  request.progress = Progress();
  // The local walk runs while the peer walks its side: the request leaves
  // first, the reply is read after. The walk gets the room a peer of this
  // system gives its own; a peer that gave more is matched by a second walk.
  DropReadAhead();
  const bool sent = client_->NETSend(kCmdDirCheck, &request, sizeof request);
  tagDirCheckReply local{};
  int count = 0;
  unsigned long length = 0;
  char md5[33] = {};
  unsigned long room = std::min<unsigned long>(work_.size(), kQVPDirCheckRoom);
  local.made = QVPDirCheck(md5, &count, &length, work_.data(), folder.c_str(), room) ? 1 : 0;
  unsigned long got = sent ? client_->NETReceive(sizeof(tagDirCheckReply)) : 0;
  // A connection lost on the way is mended as for every other exchange.
  if (got == 0 && Running()) got = Channel(kCmdDirCheck, &request, sizeof request, sizeof(tagDirCheckReply));
  if (got < sizeof(tagDirCheckReply)) return 0;
  tagDirCheckReply remote;
  std::memcpy(&remote, client_->GetRecv(), sizeof remote);
  if (remote.made == 0) return 0;
  if (remote.length > room && work_.size() > room) {
    count = 0;
    length = 0;
    room = std::min<unsigned long>(work_.size(), remote.length);
    local.made = QVPDirCheck(md5, &count, &length, work_.data(), folder.c_str(), room) ? 1 : 0;
  }
  local.count = static_cast<uint32_t>(count);
  local.length = static_cast<uint32_t>(length);
  std::memcpy(local.digest, md5, sizeof md5);
  if (local.made == 0 || std::memcmp(&local, &remote, sizeof local) != 0) return 0;
  // The walk stops below depth 4: with a folder there, a change further down
  // would not show. Equal listings mean the peer has that folder too.
  // A path too long for the requests is never mirrored, and must be reported
  // at every pass: the folder is listed, as if it had changed.
  size_t pathAt[5] = {};  // the length of the relative path up to each depth's entry
  for (size_t at = 0; at + sizeof(tagQVPCheckHead) < length;) {
    tagQVPCheckHead head;
    std::memcpy(&head, work_.data() + at, sizeof head);
    if (head.depth >= 4 && (head.flags & 0x01)) return 0;
    const char* name = work_.data() + at + sizeof head;
    const void* end = std::memchr(name, '\0', length - at - sizeof head);
    if (!end || head.depth > 4) return 0;
    const size_t nameLength = static_cast<size_t>(static_cast<const char*>(end) - name);
    const size_t parent = head.depth == 0 ? std::strlen(path) : pathAt[head.depth - 1] + 1;
    pathAt[head.depth] = parent + nameLength;
    if (pathAt[head.depth] + ((head.flags & 0x01) ? 1 : 0) > kQVFLPathSize - 1) return 0;
    at = static_cast<size_t>(static_cast<const char*>(end) - work_.data()) + 1;
  }
  return 1;
}

void CQVFLNetEndpoint::SendReadAhead(const tagFileReadRequest& request) {
  if (readAhead_ || !Running()) return;
  readAhead_ = client_->NETSendRaw(kCmdRead, &request, sizeof request);
  if (readAhead_) aheadRequest_ = request;
}

void CQVFLNetEndpoint::DropReadAhead() {
  if (!readAhead_) return;
  readAhead_ = false;
  // A failure here fails the exchange that follows, which then connects anew.
  client_->NETReceive(sizeof(tagFileReadHead) + 1);
}

unsigned long CQVFLNetEndpoint::ReadPiece(const tagFileReadRequest& request, unsigned long minRecv) {
  if (readAhead_ && aheadRequest_.offset == request.offset && aheadRequest_.length == request.length &&
      std::memcmp(aheadRequest_.path, request.path, sizeof request.path) == 0) {
    readAhead_ = false;
    const unsigned long got = client_->NETReceive(minRecv);
    if (got > sizeof(tagFileReadHead)) readRate_.Arrived(static_cast<uint32_t>(got - sizeof(tagFileReadHead)));
    if (got != 0 || !Running()) return got;
    // The connection failed under the read ahead: the channel connects again.
  }
  const unsigned long got = Channel(kCmdRead, &request, sizeof request, minRecv, true);
  if (got > sizeof(tagFileReadHead)) readRate_.Arrived(static_cast<uint32_t>(got - sizeof(tagFileReadHead)));
  return got;
}

uint32_t CQVFLNetEndpoint::ReadPieceLength() const {
  return readRate_.Piece(client_->recvRateLimit.load(), client_->ReceiveTimeoutMs(), kReadPiece);
}

int CQVFLNetEndpoint::Download(const tagFLEntry* entry) {
  if (!FLIsRelativePath(entry->path) || entry->skipped) return 0;
  FLStagedFile target;
  if (!target.Open(m_localPath)) return 0;
  target.Bound(entry->size);
  tagFileReadRequest request{};
  FLPutPath(request.path, entry->path);
  tagFileReadHead head{};
  for (;;) {
    request.progress = Progress();
    request.length = ReadPieceLength();
    const unsigned long got = ReadPiece(request, sizeof head + 1);
    if (got == 0 || !FLCheckReadReply(client_->GetRecv(), got, request.length, &head) || head.result != 0) return 0;
    if (head.n > entry->size - request.offset) {
      // The file is not what was listed: it is fetched again at the next pass,
      // with the size that listing gives.
      if (m_worker) m_worker->LogError(("the peer sent more than the listed size: " + std::string(entry->path)).c_str());
      return 0;
    }
    const bool last = head.n == 0 || head.packed[0] != 0 || head.packed[1] != 0;
    // The reply stays readable while the next read is out.
    tagFileReadRequest next = request;
    next.offset += head.n;
    next.length = ReadPieceLength();
    bool ahead = !last;
    if (last && m_next && !m_next->skipped && FLIsRelativePath(m_next->path)) {
      next = {};
      FLPutPath(next.path, m_next->path);
      next.length = ReadPieceLength();
      next.progress = Progress();
      ahead = true;
    }
    if (ahead) SendReadAhead(next);
    if (m_worker) m_worker->ShowProgress(entry->path, entry->size, request.offset, Progress());
    if (head.n > 0 && !target.Write(client_->GetRecv() + sizeof head, head.n)) return 0;
    if (m_worker && head.n > 0) m_worker->CountBytes(head.n, 0);
    request.offset += head.n;
    if (last) break;
    if (!Running()) return 0;
  }
  int64_t packed = 0;
  std::memcpy(&packed, head.packed, sizeof packed);
  uint32_t seconds = 0;
  if (head.lastWrite != 0) return target.Commit(entry->attributes, head.lastWrite, 0) ? 1 : 0;
  if (packed > 0 && SecondsFromPacked(head.packed, &seconds)) return target.Commit(entry->attributes, 0, seconds) ? 1 : 0;
  return target.Commit(entry->attributes, 0, entry->writeTime) ? 1 : 0;
}

// A local file on its way up: its size and time as opened, and pieces read
// into two bodies of a 3226 request, the one in flight and the next. Sources
// are used again with their bodies, so that a tree of small files does not
// take and give back fresh pages for every file.
struct CQVFLNetEndpoint::UploadSource {
  struct Body {
    std::vector<char> bytes;
    uint64_t offset = 0;
    uint32_t length = 0;
    bool read = false;
  };
  std::string localPath;
  QVFFile64 file;
  uint64_t size = 0;
  uint64_t position = 0;  // of the file, after the last read
  int64_t modified = 0;   // as the file system keeps it, in UTC
  Body current, spare;

  // The length bytes at offset into body; false on a read failure.
  bool Read(Body* body, uint64_t offset, uint32_t length) {
    body->read = false;
    body->offset = offset;
    body->length = static_cast<uint32_t>(std::min<uint64_t>(size - offset, length));
    body->bytes.resize(std::max(body->bytes.size(), sizeof(tagFileWriteHead) + body->length + 1));
    unsigned long done = 0;
    if (body->length > 0) {
      // Pieces are read in order: a seek is needed only to read one again.
      if (position != offset && !file.SetPos(static_cast<int64_t>(offset), 0)) return false;
      position = offset;
      if (!file.Read(body->bytes.data() + sizeof(tagFileWriteHead), body->length, &done) || done != body->length) {
        position = UINT64_MAX;  // where the descriptor stands is unknown: the next read seeks
        return false;
      }
      position += done;
    }
    body->read = true;
    return true;
  }
};

std::unique_ptr<CQVFLNetEndpoint::UploadSource> CQVFLNetEndpoint::OpenSource(const char* localPath) {
  std::unique_ptr<UploadSource> source = std::move(idleSource_);
  if (!source) source = std::make_unique<UploadSource>();
  source->localPath = localPath;
  source->current.read = source->spare.read = false;
  source->position = 0;
  qvplat::PathInfo info;
  if (!source->file.OpenRegular(localPath, &info)) {
    RetireSource(std::move(source));
    return nullptr;
  }
  source->size = info.size;
  source->modified = info.modified;
  return source;
}

void CQVFLNetEndpoint::RetireSource(std::unique_ptr<UploadSource> source) {
  if (!source) return;
  source->file.Close();
  idleSource_ = std::move(source);
}

void CQVFLNetEndpoint::DropSources() {
  nextSource_.reset();
  idleSource_.reset();
}

uint32_t CQVFLNetEndpoint::WritePieceLength() const {
  // The peer answers a piece once it has read it all: its whole time counts against the receive time-out.
  return writeRate_.Piece(client_->sendRateLimit.load(), client_->ReceiveTimeoutMs(), kWritePiece);
}

int CQVFLNetEndpoint::Upload(const tagFLEntry* entry) {
  std::unique_ptr<UploadSource> source = std::move(nextSource_);
  if (source && source->localPath != m_localPath) RetireSource(std::move(source));
  if (!FLIsRelativePath(entry->path)) return 0;
  if (!source) source = OpenSource(m_localPath);
  if (!source) return 0;
  const int done = UploadFrom(entry, *source);
  RetireSource(std::move(source));
  return done;
}

int CQVFLNetEndpoint::UploadFrom(const tagFLEntry* entry, UploadSource& source) {
  tagFileWriteHead head{};
  FLPutPath(head.path, entry->path);
  head.total = source.size;
  for (;;) {
    const uint64_t left = head.total - head.offset;
    UploadSource::Body& body = source.current;
    // A piece read ahead keeps its length even if the limit changed meanwhile.
    if (!(body.read && body.offset == head.offset) && !source.Read(&body, head.offset, WritePieceLength())) return 0;
    head.length = body.length;
    const bool last = head.length == left;
    head.progress = Progress();
    if (last) {
      head.attributes = entry->attributes;
      head.lastWrite = QVFFileTimeFromSeconds(source.modified);
    }
    std::memcpy(body.bytes.data(), &head, sizeof head);
    body.bytes[sizeof head + head.length] = '\0';
    if (m_worker) m_worker->ShowProgress(entry->path, head.total, head.offset, Progress());
    const unsigned long length = sizeof head + head.length + 1;
    DropReadAhead();
    const bool sent = client_->NETSendRaw(kCmdWrite, body.bytes.data(), length);
    if (sent && !last) source.Read(&source.spare, head.offset + head.length, WritePieceLength());
    if (sent && last && m_next && Running()) {
      // Only the next file of this pass is opened ahead; it is dropped with the
      // pass (any other upload, a failure, or Shutdown).
      nextSource_ = OpenSource(m_nextLocalPath.c_str());
      if (nextSource_ && !nextSource_->Read(&nextSource_->current, 0, WritePieceLength()))
        RetireSource(std::move(nextSource_));
    }
    unsigned long got = sent ? client_->NETReceive(sizeof(uint32_t)) : 0;
    if (got != 0) writeRate_.Arrived(head.length);
    if (got == 0 && Running()) got = Channel(kCmdWrite, body.bytes.data(), length, sizeof(uint32_t), true);
    uint32_t result = 1;
    if (got >= sizeof(uint32_t)) std::memcpy(&result, client_->GetRecv(), sizeof result);
    if (result != 0) {
      RetireSource(std::move(nextSource_));
      return 0;
    }
    if (m_worker && head.length > 0) m_worker->CountBytes(0, head.length);
    head.offset += head.length;
    if (last) return 1;
    if (!Running()) return 0;
    std::swap(source.current, source.spare);
  }
}
