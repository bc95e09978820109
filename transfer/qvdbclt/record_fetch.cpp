#include "record_fetch.h"

#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/unique_file.h"
#include "qvdbclt/peer_replies.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/frame.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "qvplus/text.h"
#include "qvinfoctrl/log_ctrl.h"

namespace {

constexpr unsigned long kRecordsCommand = 3541;
constexpr unsigned long kPieceCommand = 2042;
constexpr uint32_t kCachedRepliesFrom = 65538;  // peers above this protocol word keep large replies

unsigned long TakeRecords(const char* reply, size_t length, IQVDBRecords* records) {
  uint32_t result = 0, streamLength = 0;
  if (!QVDBParseRecordHead(reply, length, &result, &streamLength)) return QV_ERR_DBREAD;
  if (result != 0) return result;
  if (!records->LoadFromStream(reply + kQVDBRecordHead, static_cast<long>(streamLength))) return QV_ERR_DBREAD;
  return 0;
}

// Called with the command lock held; the connection was lost, so Command reconnects first.
unsigned long FetchCached(DBWorkerCore& core, int slot, const tagDBReadRequest& wanted, IQVDBRecords* records) {
  std::string path = std::string(MAIN_PATH) + "cltcache/";
  qvplat::MakeFolder(path.c_str(), 0700);
  path += "XXXXXX";
  int fd = qvplat::CreateUniqueFile(&path, 0600);
  if (fd < 0) return QV_ERR_NETWORK;
  struct Remove {
    std::string path;
    int fd;
    ~Remove() {
      qvplat::CloseFile(fd);
      qvplat::RemoveFile(path.c_str());
    }
  } remove{path, fd};
  tagCacheReadRequest request{};
  qvm::SetField(request.table, wanted.table);
  request.length = kQVDBPieceSize;
  const uint64_t cap = NETMaxFrameBytes();
  std::string content;
  for (;;) {
    if (!core.Running()) return QV_ERR_NETWORK;
    request.offset = static_cast<uint32_t>(content.size());
    unsigned long n = core.Command(kPieceCommand, &request, sizeof request, 12 + kQVDBPieceSize, slot, 12);
    if (!n) return QV_ERR_NETWORK;
    DBCachePiece piece;
    if (!QVDBParseCachePiece(core.Reply(), n, &piece)) return QV_ERR_DBREAD;
    if (piece.result != 0) return QV_ERR_NETWORK;
    if (content.size() + piece.length > cap) return QV_ERR_DBREAD;
    if (!qvplat::WriteFile(fd, piece.data, piece.length)) return QV_ERR_NETWORK;
    content.append(piece.data, piece.length);
    if (piece.last) break;
    if (piece.length == 0) return QV_ERR_DBREAD;  // a piece that brings nothing and is not the last
    qvplat::SleepMs(1);
  }
  // The cache holds the peer's last reply for the table: another range's when
  // the request was lost before it reached the peer.
  tagDBReadHead head{};
  qvm::BodyReader r(content.data(), content.size());
  if (!r.Read(&head)) return QV_ERR_DBREAD;
  if (head.result == 0 && head.to != wanted.to) return QV_ERR_NETWORK;
  char bytes[64];
  core.Info(0, QV_LOG_DOWNLOAD, slot, 0, "[%s]:Cache(r):[%s]", wanted.table,
            QVPFormatSizeInfo(bytes, sizeof bytes, content.size()));
  return TakeRecords(content.data(), content.size(), records);
}

}  // namespace

unsigned long QVDBLoadRecords(DBWorkerCore& core, int slot, const tagDBReadRequest& request, IQVDBRecords* records) {
  std::lock_guard<std::mutex> hold(core.commandLock);
  unsigned long n = core.Command(kRecordsCommand, &request, sizeof request, kQVDBRecordHead + 1, slot, 0);
  if (n) return TakeRecords(core.Reply(), n, records);
  if (core.protocol.load() <= kCachedRepliesFrom) return QV_ERR_NETWORK;
  return FetchCached(core, slot, request, records);
}
