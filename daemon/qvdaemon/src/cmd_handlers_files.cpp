// The file service's commands for file clients: listings, pieces read and
// written, and the path check every one of them passes first. A client names
// paths relative to its account's home folder; nothing it sends can name a
// file outside it (qvfile/client_path.h).
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"
#include "qvfile/client_path.h"
#include "qvfile/file64.h"
#include "qvfile/file_find.h"
#include "qvfile/file_time.h"
#include "qvfile/paths.h"
#include "qvfile/quota.h"
#include "qvflsrv/fl_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/data.h"
#include "qvplus/dir_listing.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvplus/text.h"
#include "qvrecords/file_rules.h"
#include "qvtimer/dates.h"

namespace {

// The most a read answers at once.
constexpr uint32_t kMaxPiece = 1046528;
// The room of a folder fingerprint listing.
constexpr unsigned long kDirCheckBuffer = 32768;

// Online statuses shown while a client works.
enum : unsigned long { kStatusBusy = 2, kStatusReading = 3, kStatusWriting = 4 };

// Only regular files are read or written: a pipe would block the connection
// thread and a device could be written through.
// Looked up by the path as it is: the trail byte 0x5C of a GBK name must not
// be taken for a separator on the way.
qvplat::PathInfo InfoOf(const std::string& path) {
  std::string native;
  qvplat::PathInfo info;
  if (!QVFNativePath(path.c_str(), &native) || !qvplat::StatPath(native.c_str(), true, &info)) return {};
  return info;
}
qvplat::PathKind KindOf(const std::string& path) { return InfoOf(path).kind; }
bool MayWriteFile(const std::string& path) {
  const qvplat::PathKind kind = KindOf(path);
  return kind == qvplat::PathKind::kFile || kind == qvplat::PathKind::kMissing;
}

std::string SizeText(uint64_t bytes) {
  char text[64] = {};
  QVPFormatSizeInfo(text, sizeof text, bytes);
  return text;
}

}  // namespace

uint32_t CCmdSession::CheckClientPath(const char* path, size_t size, uint32_t right, std::string* full) {
  if (kind_.load() != QVDSessionKind::FileClient || !flAccount_) return QV_ERR_DENIED;
  CQVFLService* service = System().FLService();
  if (!service) return QV_ERR_DENIED;
  const uint32_t result = service->GetAccountInfo(accountId_, flAccount_.get(), accountVersion_);
  if (result != QV_SUCCESS) return result;
  const tagMapedPath& home = flAccount_->homepath;
  const bool subFolders = (home.access & QV_MAP_SUBFOLDERS) != 0;
  if (!QVFJoinClientPath(qvm::GetField(home.path), path, size, subFolders, full)) return QV_ERR_DENIED;
  if (!ShareMounted()) return QV_ERR_FILEOPEN;
  if (right == 0) return QV_SUCCESS;
  // Reading is for accounts of type 0, changing for every other type.
  const bool typeFits = right == QV_MAP_READ ? flAccount_->type == 0 : flAccount_->type != 0;
  return typeFits && (home.access & right) != 0 ? QV_SUCCESS : QV_ERR_DENIED;
}

bool CCmdSession::ShareMounted() {
  // An account that names an operating-system user keeps its home folder on a
  // share; until the share is mounted its mount point is an empty folder of
  // this machine, which must never pass for the account's files.
  if (!flAccount_ || flAccount_->louser[0] == '\0') return true;
  std::string native;
  return QVFNativePath(qvm::GetField(flAccount_->homepath.path).c_str(), &native) &&
         qvplat::IsOnOwnMount(native.c_str());
}

bool CCmdSession::ReplyListingRefusal(uint32_t code) {
  // One zero byte alone is an empty folder; the code after it tells a refused
  // or vanished folder apart, so that a mirroring client never empties its copy.
  char reply[5] = {};
  std::memcpy(reply + 1, &code, sizeof code);
  return Reply(reply, sizeof reply);
}

bool CCmdSession::OnFlsList(qvm::BodyReader& in) {
  tagFilePathRequest request{};
  in.Read(&request);
  std::string folder;
  const uint32_t result = CheckClientPath(request.path, sizeof request.path, 0, &folder);
  if (result != QV_SUCCESS) return ReplyListingRefusal(result);
  CQVFLService& service = *System().FLService();
  service.Online().SetStatus(static_cast<uint64_t>(OnlineId()), kStatusBusy, request.path);
  if (!QVFIsExist(folder.c_str(), 1)) return ReplyListingRefusal(QV_ERR_FILEOPEN);
  const tagMapedPath& home = flAccount_->homepath;
  QVMData out;
  unsigned long leftOut = 0;
  // The account's rate limits pace this listing; it needs no pause of its own.
  QVPGetSubDir(home.masks, 8, 0, (folder + "/").c_str(), &out, 1, nullptr, (home.access & QV_MAP_HIDDEN_FOLDERS) != 0,
               (home.access & QV_MAP_SYSTEM_FOLDERS) != 0, (home.access & QV_MAP_HIDDEN_FILES) != 0,
               (home.access & QV_MAP_SYSTEM_FILES) != 0, 0, &leftOut);
  if (out.Length() == 0) return ReplyListingRefusal(QV_ERR_FILEOPEN);
  if (leftOut > 0) {
    std::snprintf(text_, kTextSize, "LIST [ %s ] : %lu names holding '\\' left out", request.path, leftOut);
    service.Log().Write(QV_LOG_ERROR, QV_LOG_SERVICE, static_cast<unsigned>(OnlineId()), userName_, text_, 1);
  }
  return Reply(out.Buffer(), out.Length());
}

bool CCmdSession::OnFlsRead(qvm::BodyReader& in) {
  tagFileReadRequest request{};
  in.Read(&request);
  const uint32_t length = std::min(request.length, kMaxPiece);
  std::vector<char> reply(sizeof(tagFileReadHead) + 1);
  tagFileReadHead head{};
  auto answer = [&](uint32_t code) {
    if (code != QV_SUCCESS) reply.assign(sizeof head + 1, '\0');
    head.result = code;
    std::memcpy(reply.data(), &head, sizeof head);
    return Reply(reply.data(), reply.size());
  };
  std::string path;
  uint32_t result = CheckClientPath(request.path, sizeof request.path, QV_MAP_READ, &path);
  if (result != QV_SUCCESS) return answer(result);
  CQVFLService& service = *System().FLService();
  const uint64_t online = static_cast<uint64_t>(OnlineId());
  service.Online().SetStatus(online, kStatusReading, request.path);
  QVFFile64 file;
  qvplat::PathInfo opened;  // size and time as the file was opened
  if (!file.OpenRegular(path.c_str(), &opened)) return answer(QV_ERR_FILEOPEN);
  const int64_t size = static_cast<int64_t>(opened.size);
  if (size < 0 || request.offset > static_cast<uint64_t>(size)) return answer(QV_ERR_FILESEEK);
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, static_cast<uint64_t>(size) - request.offset));
  reply.resize(sizeof head + n + 1);
  if (n > 0) {
    if (request.offset > 0 && !file.SetPos(static_cast<int64_t>(request.offset), 0)) return answer(QV_ERR_FILESEEK);
    unsigned long done = 0;
    if (!file.Read(reply.data() + sizeof head, n, &done) || done != n) return answer(QV_ERR_FILEREAD);
  }
  const bool complete = request.offset + n == static_cast<uint64_t>(size);
  if (n > 0) {
    if (request.offset == 0) {
      service.UpdateInfo(accountId_, path.c_str());
      std::snprintf(text_, kTextSize, "[ %s ]%s", SizeText(static_cast<uint64_t>(size)).c_str(), request.path);
      service.Log().Write(0, QV_LOG_DOWNLOAD, static_cast<unsigned>(online), userName_, text_, 0);
    }
    service.ReportTransInfo(accountId_, complete ? 1 : 0, 0, n, 0);
    service.Online().AddTransInfo(online, 0, n);
  }
  // As the consoles' online pages read them: bytes done, the file's size, the client's progress word.
  const uint64_t done = request.offset + n;
  service.Online().SetCurrInfo(online, request.path, static_cast<uint32_t>(done), static_cast<uint32_t>(done >> 32),
                               static_cast<uint32_t>(size), static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32),
                               request.progress);
  if (complete) {
    service.Online().AddTransCount(online, 0, 1);
    head.lastWrite = QVFFileTimeFromSeconds(opened.modified);
    head.packed[0] = head.packed[1] = 0xFFFFFFFFu;
  }
  head.n = n;
  return answer(QV_SUCCESS);
}

bool CCmdSession::OnFlsWrite(qvm::BodyReader& in) {
  tagFileWriteHead head{};
  in.Read(&head);
  if (BodyLength() != sizeof head + static_cast<uint64_t>(head.length) + 1) return false;
  std::string path;
  uint32_t result = CheckClientPath(head.path, sizeof head.path, QV_MAP_WRITE, &path);
  if (result != QV_SUCCESS) return ReplyCode(result);
  CQVFLService& service = *System().FLService();
  const uint64_t online = static_cast<uint64_t>(OnlineId());
  service.Online().SetStatus(online, kStatusWriting, head.path);
  // Every piece stays within the total its head announces, and a total is
  // checked against the quota once per file: a later piece for another file
  // or another total is checked as a first piece.
  if (head.offset + head.length > head.total) return ReplyCode(QV_ERR_QUOTA);
  const tagMapedPath& home = flAccount_->homepath;
  const bool checked = head.offset > 0 && quotaPath_ == path && quotaTotal_ == head.total;
  if (!checked) {
    quotaPath_.clear();
    if (home.quotaMB != 0) {
      const int64_t used = QVFQuotaSize(qvm::GetField(home.path).c_str());
      if (static_cast<uint64_t>(used < 0 ? 0 : used) + head.total >= uint64_t{home.quotaMB} * 1048576u)
        return ReplyCode(QV_ERR_QUOTA);
    }
    quotaPath_ = path;
    quotaTotal_ = head.total;
  }
  QVFFile64 file;
  // A file's first piece most often makes a new file: made only where nothing
  // stands, it needs no look first. Anything else is looked at, then opened.
  const bool made = head.offset == 0 && file.CreateNew(path.c_str());
  if (!made && (!MayWriteFile(path) || !file.Open(path.c_str(), head.offset == 0 ? "wb" : "rb+")))
    return ReplyCode(QV_ERR_FILEOPEN);
  if (head.offset > 0 && !file.SetPos(static_cast<int64_t>(head.offset), 0)) return ReplyCode(QV_ERR_FILESEEK);
  // The piece is written from the request in place: the body's length was checked above.
  const char* data = in.Take(head.length);
  if (head.length > 0 && (!data || !file.Write(data, head.length))) return ReplyCode(QV_ERR_FILEWRITE);
  const bool first = head.offset == 0;
  if (first) {
    service.Online().AddTransCount(online, 1, 0);
    service.UpdateInfo(accountId_, path.c_str());
    std::snprintf(text_, kTextSize, "[ %s ]%s", SizeText(head.total).c_str(), head.path);
    service.Log().Write(0, QV_LOG_UPLOAD, static_cast<unsigned>(online), userName_, text_, 0);
  }
  service.ReportTransInfo(accountId_, 0, first ? 1 : 0, 0, head.length);
  service.Online().AddTransInfo(online, head.length, 0);
  if (head.lastWrite != 0 && made && (head.attributes & QVF_READONLY) == 0) {
    // A file made here is writable already: only its time is left to set.
    qvplat::SetFileTimeFd(file.Handle(), QVFSecondsFromFileTime(head.lastWrite));
  } else if (head.lastWrite != 0) {
    QVFSetFileAttrib(path.c_str(), static_cast<unsigned char>(head.attributes), &file, &head.lastWrite, nullptr);
  } else if (head.accessTime != 0 || head.modifyTime != 0) {
    file.Close();
    const time_t when = head.modifyTime;
    QVFSetFileAttrib(path.c_str(), static_cast<unsigned char>(head.attributes), nullptr, nullptr, &when);
  }
  const uint64_t done = head.offset + head.length;
  service.Online().SetCurrInfo(online, head.path, static_cast<uint32_t>(done), static_cast<uint32_t>(done >> 32),
                               static_cast<uint32_t>(head.total), static_cast<uint32_t>(head.total >> 32),
                               head.progress);
  return ReplyCode(QV_SUCCESS);
}

bool CCmdSession::OnFlsDelete(qvm::BodyReader& in) {
  tagFilePathRequest request{};
  in.Read(&request);
  const bool folder = request.word != 0;
  std::string path;
  const uint32_t result =
      CheckClientPath(request.path, sizeof request.path, folder ? QV_MAP_REMOVE_FOLDER : QV_MAP_DELETE, &path);
  if (result != QV_SUCCESS) return ReplyCode(result);
  CQVFLService& service = *System().FLService();
  service.Online().SetStatus(static_cast<uint64_t>(OnlineId()), kStatusBusy, request.path);
  // What is already gone counts as removed: a client resends after a reconnect.
  const qvplat::PathKind kind = KindOf(path);
  bool removed = kind == qvplat::PathKind::kMissing;
  if (!removed && folder) removed = kind == qvplat::PathKind::kFolder && QVFRemoveDirectory(path.c_str());
  if (!removed && !folder) removed = kind != qvplat::PathKind::kFolder && QVFDeleteFile(path.c_str());
  service.Log().Write(removed ? 0 : QV_LOG_ERROR, QV_LOG_DELETE, static_cast<unsigned>(OnlineId()), userName_,
                      request.path, 0);
  return ReplyCode(removed ? QV_SUCCESS : QV_ERR_FILEWRITE);
}

bool CCmdSession::OnFlsMakeFolder(qvm::BodyReader& in) {
  tagFilePathRequest request{};
  in.Read(&request);
  std::string path;
  const uint32_t result = CheckClientPath(request.path, sizeof request.path, QV_MAP_MAKE_FOLDER, &path);
  if (result != QV_SUCCESS) return ReplyCode(result);
  CQVFLService& service = *System().FLService();
  service.Online().SetStatus(static_cast<uint64_t>(OnlineId()), kStatusWriting, request.path);
  // A folder that exists already counts as made; anything else standing there fails.
  const qvplat::PathKind kind = KindOf(path);
  bool made = kind == qvplat::PathKind::kFolder || (kind == qvplat::PathKind::kMissing && QVFCreateDirectory(path.c_str()));
  if (made) made = QVFSetFileAttrib(path.c_str(), static_cast<unsigned char>(request.word), nullptr, nullptr, nullptr);
  service.Log().Write(made ? 0 : QV_LOG_ERROR, QV_LOG_DELETE, static_cast<unsigned>(OnlineId()), userName_,
                      request.path, 0);
  return ReplyCode(made ? QV_SUCCESS : QV_ERR_FILEWRITE);
}

bool CCmdSession::OnFlsMove(qvm::BodyReader& in) {
  tagFileMoveRequest request{};
  in.Read(&request);
  std::string from, to;
  uint32_t result = CheckClientPath(request.oldPath, sizeof request.oldPath, QV_MAP_WRITE, &from);
  const bool renaming = request.newPath[0] != '\0';
  if (result == QV_SUCCESS && renaming)
    result = CheckClientPath(request.newPath, sizeof request.newPath, QV_MAP_WRITE, &to);
  if (result != QV_SUCCESS) return ReplyCode(result);
  // Accounts of type 2 may not move files or set their times.
  if (flAccount_->type == 2) return ReplyCode(QV_ERR_DENIED);
  if (KindOf(from) == qvplat::PathKind::kMissing) return ReplyCode(QV_ERR_FILEOPEN);
  // Replacing a file deletes it: that needs the delete right too.
  const bool replaces = renaming && KindOf(to) == qvplat::PathKind::kFile && to != from;
  if (replaces && (flAccount_->homepath.access & QV_MAP_DELETE) == 0) return ReplyCode(QV_ERR_DENIED);
  System().FLService()->Online().SetStatus(static_cast<uint64_t>(OnlineId()), kStatusBusy, request.oldPath);
  // Times are set by path, so a missing file is never created for them.
  const time_t when = request.lastWrite != 0 ? static_cast<time_t>(QVFSecondsFromFileTime(request.lastWrite))
                                             : static_cast<time_t>(request.modifyTime);
  const bool timed = request.lastWrite != 0 || request.modifyTime != 0 || request.accessTime != 0;
  if (!QVFSetFileAttrib(from.c_str(), static_cast<unsigned char>(request.attributes), nullptr, nullptr,
                        timed ? &when : nullptr))
    return ReplyCode(QV_ERR_FILEWRITE);
  if (!renaming || to == from) return ReplyCode(QV_SUCCESS);
  if (replaces && !QVFDeleteFile(to.c_str())) return ReplyCode(QV_ERR_FILEWRITE);
  std::string nativeFrom, nativeTo;
  if (!QVFNativePath(from.c_str(), &nativeFrom) || !QVFNativePath(to.c_str(), &nativeTo) ||
      !qvplat::RenamePath(nativeFrom.c_str(), nativeTo.c_str()))
    return ReplyCode(QV_ERR_FILEWRITE);
  return ReplyCode(QV_SUCCESS);
}

bool CCmdSession::OnFlsDirCheck(qvm::BodyReader& in) {
  tagDirCheckRequest request{};
  in.Read(&request);
  tagDirCheckReply reply{};
  std::string folder;
  const uint32_t result = CheckClientPath(request.path, sizeof request.path, 0, &folder);
  if (result != QV_SUCCESS) {
    reply.made = result;  // refusals carry the code where the answer says "made"
    return Reply(&reply, sizeof reply);
  }
  System().FLService()->Online().SetStatus(static_cast<uint64_t>(OnlineId()), kStatusBusy, request.path);
  std::vector<char> buffer(kDirCheckBuffer);
  int count = 0;
  unsigned long length = 0;
  char md5[33] = {};
  reply.made = QVPDirCheck(md5, &count, &length, buffer.data(), (folder + "/").c_str(), kDirCheckBuffer) ? 1 : 0;
  reply.count = static_cast<uint32_t>(count);
  reply.length = static_cast<uint32_t>(length);
  std::memcpy(reply.digest, md5, sizeof md5);
  return Reply(&reply, sizeof reply);
}
