// The file service's commands for file clients: listings, pieces read and
// written, and the path check every one of them passes first. A client names
// paths relative to its account's home folder; nothing it sends can name a
// file outside it (qvfile/client_path.h), and every name is resolved beneath
// the home (platform/beneath.h), so that no link planted inside leads out.
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/beneath.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/trusted_root.h"
#include "platform/wall_clock.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"
#include "qvfile/client_path.h"
#include "qvfile/file64.h"
#include "qvfile/file_find.h"
#include "qvfile/file_time.h"
#include "qvfile/paths.h"
#include "qvfile/quota.h"
#include "qvfile/staged_uploads.h"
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

// Online statuses shown while a client works.
enum : unsigned long { kStatusBusy = 2, kStatusReading = 3, kStatusWriting = 4 };

// A client's path resolved for one command: the home folder opened so that
// every name below it stays beneath it, the native name relative to it, and
// the full name (GBK) that statistics know the file by.
struct ClientFile {
  std::shared_ptr<const qvplat::BeneathRoot> root;
  std::string homeKey;  // the home's native path
  std::string rel;      // native, relative to the home; "" the home itself
  std::string full;

  bool Open(CCmdSession& session, const tagAccountFLService& account, const std::string& relative) {
    const std::string base = QVFAlterPath(qvm::GetField(account.homepath.path), 0);
    full = relative.empty() ? base : base.back() == '/' ? base + relative : base + '/' + relative;
    if (!QVFNativePath(base.c_str(), &homeKey) || !QVFNativePath(relative.c_str(), &rel)) return false;
    root = session.HomeRoot(homeKey);
    return root != nullptr;
  }
  const qvplat::BeneathRoot& Home() const { return *root; }
  const char* Rel() const { return rel.c_str(); }
  // The kind of what the name holds, a link itself reported as a link; a
  // name that leads out on the way (kOther) is not missing: it is no
  // name this command may use.
  qvplat::PathKind OwnKind() const {
    qvplat::PathInfo info;
    if (Home().Stat(Rel(), false, &info)) return info.kind;
    return errno == ENOENT ? qvplat::PathKind::kMissing : qvplat::PathKind::kOther;
  }
  // What a link leads to, kLink again when it leads nowhere inside.
  qvplat::PathKind Kind() const {
    qvplat::PathInfo info;
    if (Home().Stat(Rel(), true, &info)) return info.kind;
    const qvplat::PathKind own = OwnKind();
    return own == qvplat::PathKind::kFile || own == qvplat::PathKind::kFolder ? qvplat::PathKind::kOther : own;
  }
  // Makes the read-only state equal to the attribute bit.
  bool SetReadOnly(uint32_t attributes) const {
    qvplat::PathInfo info;
    if (!Home().Stat(Rel(), true, &info)) return false;
    const bool readOnly = (info.mode & 0222) == 0, wanted = (attributes & QVF_READONLY) != 0;
    if (readOnly == wanted) return true;
    return Home().SetPermissions(Rel(), wanted ? info.mode & ~0222u : info.mode | 0200u);
  }
  // A descriptor of the folder for the listing functions, which take paths:
  // its /proc name leads to exactly the folder opened here.
  int OpenFolder() const { return Home().OpenFolder(Rel()); }
};

// Times from a request: a FILETIME first, else the seconds words; each time
// that is 0 stays as it is (-1).
void RequestTimes(uint64_t fileTime, uint32_t accessTime, uint32_t modifyTime, int64_t* modified,
                  int64_t* accessed) {
  *modified = fileTime != 0 ? QVFSecondsFromFileTime(fileTime) : modifyTime != 0 ? int64_t{modifyTime} : -1;
  *accessed = accessTime != 0 ? int64_t{accessTime} : fileTime != 0 ? *modified : -1;
}

std::string SizeText(uint64_t bytes) {
  char text[64] = {};
  QVPFormatSizeInfo(text, sizeof text, bytes);
  return text;
}

}  // namespace

// *full gets the path relative to the home folder (GBK; "" the home itself),
// for ClientFile::Open.
uint32_t CCmdSession::CheckClientPath(const char* path, size_t size, uint32_t right, std::string* full) {
  if (kind_.load() != QVDSessionKind::FileClient || !flAccount_) return QV_ERR_DENIED;
  CQVFLService* service = System().FLService();
  if (!service) return QV_ERR_DENIED;
  const uint32_t result = service->GetAccountInfo(accountId_, flAccount_.get(), accountVersion_);
  if (result != QV_SUCCESS) return result;
  const tagMapedPath& home = flAccount_->homepath;
  const bool subFolders = (home.access & QV_MAP_SUBFOLDERS) != 0;
  if (QVFAlterPath(qvm::GetField(home.path), 0).empty()) return QV_ERR_DENIED;
  if (!QVFClientRelativePath(path, size, subFolders, full)) return QV_ERR_DENIED;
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

std::shared_ptr<const qvplat::BeneathRoot> CCmdSession::HomeRoot(const std::string& homeKey) {
  // The home is walked again for every command, following only links root
  // made: a link planted on the way since, the home renamed away or a file
  // system mounted over it, and the folder held since the logon is no longer
  // the one its name leads to; this connection then has no home.
  std::string leadsTo;
  if (homeRoot_ && homeRootKey_ == homeKey) {
    const int now = qvplat::WalkTrustedFolder(homeKey.c_str(), &leadsTo);
    const bool same = now >= 0 && homeRoot_->SameAs(now);
    const int error = same ? 0 : now >= 0 ? ESTALE : errno;
    if (now >= 0 && !same) leadsTo = qvplat::PlaceOf(now);
    if (now >= 0) qvplat::CloseFile(now);
    if (same) return homeRoot_;
    RefusedHome(homeKey, leadsTo);
    errno = error;
    return nullptr;
  }
  homeRoot_.reset();
  homeRootKey_.clear();
  auto root = std::make_shared<qvplat::BeneathRoot>();
  if (!root->OpenTrusted(homeKey.c_str(), &leadsTo)) {
    RefusedHome(homeKey, leadsTo);
    return nullptr;
  }
  // A home on a share is opened for each command: held between them, it would
  // keep the share from being unmounted and lead past a remount to the old one.
  if (flAccount_ && flAccount_->louser[0] != '\0') return root;
  homeRoot_ = std::move(root);
  homeRootKey_ = homeKey;
  return homeRoot_;
}

void CCmdSession::RefusedHome(const std::string& homeKey, const std::string& leadsTo) {
  // Only a home that leads elsewhere is news for the log; a missing one is
  // answered as it always was.
  if (leadsTo.empty()) return;
  // A client that sends command after command into a refused home would
  // otherwise write the log full.
  const std::string said = homeKey + '\n' + leadsTo;
  if (said == refusedHomeLogged_) return;
  refusedHomeLogged_ = said;
  const int saved = errno;
  std::snprintf(text_, kTextSize, "home folder [%s] refused: it now leads to [%s]", homeKey.c_str(), leadsTo.c_str());
  if (CQVFLService* service = System().FLService())
    service->Log().Write(QV_LOG_ERROR, QV_LOG_SERVICE, static_cast<unsigned>(OnlineId()), userName_, text_, 1);
  errno = saved;
}

bool CCmdSession::ReplyListingRefusal(uint32_t code) {
  // One zero byte alone is an empty folder; the code after it tells a refused
  // or vanished folder apart, so that a mirroring client never empties its copy.
  char reply[5] = {};
  std::memcpy(reply + 1, &code, sizeof code);
  return Reply(reply, sizeof reply);
}

namespace {

// The names block and tail of a listing for a client that asked for them.
void AppendLeftOut(const std::vector<QVFFileFind::LeftOutName>& names, QVMData* out) {
  tagListLeftOutTail tail{static_cast<uint32_t>(names.size()), 0, 0};
  std::string block;
  for (const QVFFileFind::LeftOutName& left : names) {
    const size_t need = std::strlen(left.why) + left.name.size() + 2;
    if (block.size() + need > kQVDListLeftOutRoom) break;
    block.append(left.why).append(1, '\0').append(left.name).append(1, '\0');
    ++tail.named;
  }
  tail.length = static_cast<uint32_t>(block.size());
  out->Append(block.data(), block.size());
  out->Append(&tail, sizeof tail);
}

}  // namespace

bool CCmdSession::OnFlsList(qvm::BodyReader& in) {
  tagFilePathRequest request{};
  in.Read(&request);
  std::string relative;
  const uint32_t result = CheckClientPath(request.path, sizeof request.path, 0, &relative);
  if (result != QV_SUCCESS) return ReplyListingRefusal(result);
  CQVFLService& service = *System().FLService();
  service.Online().SetStatus(static_cast<uint64_t>(OnlineId()), kStatusBusy, request.path);
  ClientFile folder;
  const int fd = folder.Open(*this, *flAccount_, relative) ? folder.OpenFolder() : -1;
  if (fd < 0) return ReplyListingRefusal(QV_ERR_FILEOPEN);
  const tagMapedPath& home = flAccount_->homepath;
  QVMData out;
  unsigned long leftOut = 0;
  std::vector<QVFFileFind::LeftOutName> names;
  // The account's rate limits pace this listing; it needs no pause of its own.
  QVPGetSubDir(home.masks, 8, 0, (qvplat::BeneathRoot::DescriptorPath(fd) + "/").c_str(), &out, 1, nullptr,
               (home.access & QV_MAP_HIDDEN_FOLDERS) != 0, (home.access & QV_MAP_SYSTEM_FOLDERS) != 0,
               (home.access & QV_MAP_HIDDEN_FILES) != 0, (home.access & QV_MAP_SYSTEM_FILES) != 0, 0, &leftOut,
               &names);
  qvplat::CloseFile(fd);
  if (out.Length() == 0) return ReplyListingRefusal(QV_ERR_FILEOPEN);
  // Only a client that asks gets the names: every other one reads the listing alone.
  if (request.word & QVD_LIST_LEFT_OUT) AppendLeftOut(names, &out);
  if (leftOut > 0) {
    std::snprintf(text_, kTextSize,
                  "LIST [ %s ] : %lu names could not be carried (holding '\\', invalid in the file system's "
                  "encoding, or too long)",
                  request.path, leftOut);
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
  std::string relative;
  uint32_t result = CheckClientPath(request.path, sizeof request.path, QV_MAP_READ, &relative);
  if (result != QV_SUCCESS) return answer(result);
  CQVFLService& service = *System().FLService();
  const uint64_t online = static_cast<uint64_t>(OnlineId());
  service.Online().SetStatus(online, kStatusReading, request.path);
  ClientFile source;
  QVFFile64 file;
  qvplat::PathInfo opened;  // size and time as the file was opened
  // Only a regular file is read: a pipe would block the connection thread.
  if (source.Open(*this, *flAccount_, relative)) file.Adopt(source.Home().OpenForRead(source.Rel()));
  if (!file.IsOpen() || !qvplat::CheckRegularFile(file.Handle(), &opened)) return answer(QV_ERR_FILEOPEN);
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
      service.UpdateInfo(accountId_, source.full.c_str());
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
  std::string relative;
  uint32_t result = CheckClientPath(head.path, sizeof head.path, QV_MAP_WRITE, &relative);
  if (result != QV_SUCCESS) return ReplyCode(result);
  CQVFLService& service = *System().FLService();
  const uint64_t online = static_cast<uint64_t>(OnlineId());
  service.Online().SetStatus(online, kStatusWriting, head.path);
  // Every piece stays within the total its head announces. Compared so that
  // no sum can wrap past 2^64.
  if (head.offset > head.total || head.length > head.total - head.offset) return ReplyCode(QV_ERR_QUOTA);
  const tagMapedPath& home = flAccount_->homepath;
  ClientFile target;
  if (relative.empty() || !target.Open(*this, *flAccount_, relative)) return ReplyCode(QV_ERR_FILEOPEN);
  // A file's announced total is checked against the quota with its first
  // piece, beside the totals that files begun and not finished hold, and is
  // held until the file ends: parallel uploads cannot pass the quota.
  QVFUploadAccount account;
  account.key = std::to_string(accountId_);
  if (home.quotaMB != 0) {
    account.quotaFolder = qvm::GetField(home.path);
    account.quotaLimit = uint64_t{home.quotaMB} * 1048576u;
  }
  // The pieces go to a staged file that replaces the target once whole: a
  // transfer that breaks off leaves the copy here as it was.
  QVFPiece piece;
  piece.total = head.total;
  piece.offset = head.offset;
  piece.length = head.length;
  // The piece is written from the request in place: the body's length was checked above.
  piece.data = head.length > 0 ? in.Take(head.length) : nullptr;
  if (head.length > 0 && !piece.data) return ReplyCode(QV_ERR_FILEWRITE);
  QVFFileFinish finish;
  // Without a FILETIME only the seconds words count, and the attributes stay.
  finish.lastWrite = head.lastWrite;
  finish.attributes = head.lastWrite != 0 ? head.attributes : 0;
  finish.accessed = head.accessTime;
  finish.modified = head.modifyTime;
  if (uploadOwner_ == 0) uploadOwner_ = QVFStagedUploads::NewOwner();
  switch (QVFUploads().Write(target.Home(), target.homeKey, target.rel, piece, finish, nullptr, uploadOwner_,
                             account)) {
    case QVFStageResult::kWritten:
    case QVFStageResult::kComplete: break;
    case QVFStageResult::kOpenFailed: return ReplyCode(QV_ERR_FILEOPEN);
    case QVFStageResult::kBadOffset: {
      // A later piece of a file not begun, or of another total, is answered
      // as its first piece would be where the total alone cannot fit.
      const int64_t size = account.quotaLimit != 0 ? QVFQuotaSize(account.quotaFolder.c_str()) : 0;
      const uint64_t used = size < 0 ? 0 : static_cast<uint64_t>(size);
      const bool over = account.quotaLimit != 0 && (head.total >= account.quotaLimit ||
                                                    used >= account.quotaLimit - head.total);
      return ReplyCode(over ? QV_ERR_QUOTA : QV_ERR_FILESEEK);
    }
    case QVFStageResult::kWriteFailed: return ReplyCode(QV_ERR_FILEWRITE);
    case QVFStageResult::kQuota: return ReplyCode(QV_ERR_QUOTA);
    case QVFStageResult::kTooMany: return ReplyCode(QV_ERR_OVERMAX);
  }
  const bool first = head.offset == 0;
  if (first) {
    service.Online().AddTransCount(online, 1, 0);
    service.UpdateInfo(accountId_, target.full.c_str());
    std::snprintf(text_, kTextSize, "[ %s ]%s", SizeText(head.total).c_str(), head.path);
    service.Log().Write(0, QV_LOG_UPLOAD, static_cast<unsigned>(online), userName_, text_, 0);
  }
  service.ReportTransInfo(accountId_, 0, first ? 1 : 0, 0, head.length);
  service.Online().AddTransInfo(online, head.length, 0);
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
  std::string relative;
  const uint32_t result =
      CheckClientPath(request.path, sizeof request.path, folder ? QV_MAP_REMOVE_FOLDER : QV_MAP_DELETE, &relative);
  if (result != QV_SUCCESS) return ReplyCode(result);
  // The home folder itself is the account's, never a target.
  if (relative.empty()) return ReplyCode(QV_ERR_DENIED);
  CQVFLService& service = *System().FLService();
  service.Online().SetStatus(static_cast<uint64_t>(OnlineId()), kStatusBusy, request.path);
  ClientFile target;
  bool removed = false;
  if (target.Open(*this, *flAccount_, relative)) {
    // What is already gone counts as removed: a client resends after a reconnect.
    // A link goes as a link, whichever kind it leads to.
    const qvplat::PathKind kind = target.Kind();
    removed = kind == qvplat::PathKind::kMissing;
    if (!removed && folder) removed = kind == qvplat::PathKind::kFolder && target.Home().RemoveTree(target.Rel());
    if (!removed && !folder) removed = kind != qvplat::PathKind::kFolder && target.Home().RemoveFile(target.Rel());
  }
  service.Log().Write(removed ? 0 : QV_LOG_ERROR, QV_LOG_DELETE, static_cast<unsigned>(OnlineId()), userName_,
                      request.path, 0);
  return ReplyCode(removed ? QV_SUCCESS : QV_ERR_FILEWRITE);
}

bool CCmdSession::OnFlsMakeFolder(qvm::BodyReader& in) {
  tagFilePathRequest request{};
  in.Read(&request);
  std::string relative;
  const uint32_t result = CheckClientPath(request.path, sizeof request.path, QV_MAP_MAKE_FOLDER, &relative);
  if (result != QV_SUCCESS) return ReplyCode(result);
  CQVFLService& service = *System().FLService();
  service.Online().SetStatus(static_cast<uint64_t>(OnlineId()), kStatusWriting, request.path);
  ClientFile folder;
  bool made = folder.Open(*this, *flAccount_, relative);
  if (made) {
    // Every folder along the path, each made beneath the home under its
    // whole name; a folder that exists already counts as made, anything
    // else standing there fails.
    for (size_t slash = folder.rel.find('/'); slash != std::string::npos; slash = folder.rel.find('/', slash + 1))
      folder.Home().MakeFolder(folder.rel.substr(0, slash).c_str());
    if (!folder.rel.empty()) folder.Home().MakeFolder(folder.Rel());
    made = folder.Kind() == qvplat::PathKind::kFolder && folder.SetReadOnly(request.word);
  }
  service.Log().Write(made ? 0 : QV_LOG_ERROR, QV_LOG_MKDIR, static_cast<unsigned>(OnlineId()), userName_,
                      request.path, 0);
  return ReplyCode(made ? QV_SUCCESS : QV_ERR_FILEWRITE);
}

bool CCmdSession::OnFlsMove(qvm::BodyReader& in) {
  tagFileMoveRequest request{};
  in.Read(&request);
  std::string fromRelative, toRelative;
  uint32_t result = CheckClientPath(request.oldPath, sizeof request.oldPath, QV_MAP_WRITE, &fromRelative);
  const bool renaming = request.newPath[0] != '\0';
  if (result == QV_SUCCESS && renaming)
    result = CheckClientPath(request.newPath, sizeof request.newPath, QV_MAP_WRITE, &toRelative);
  if (result != QV_SUCCESS) return ReplyCode(result);
  // Accounts of type 2 may not move files or set their times.
  if (flAccount_->type == 2) return ReplyCode(QV_ERR_DENIED);
  // The home folder itself is neither moved, nor replaced, nor timed.
  if (fromRelative.empty() || (renaming && toRelative.empty())) return ReplyCode(QV_ERR_DENIED);
  ClientFile from, to;
  if (!from.Open(*this, *flAccount_, fromRelative) || (renaming && !to.Open(*this, *flAccount_, toRelative)))
    return ReplyCode(QV_ERR_FILEOPEN);
  const qvplat::PathKind kind = from.OwnKind();
  if (kind == qvplat::PathKind::kMissing) return ReplyCode(QV_ERR_FILEOPEN);
  // Replacing a file deletes it: that needs the delete right too. A link
  // there is replaced as a link.
  const qvplat::PathKind toKind = renaming ? to.OwnKind() : qvplat::PathKind::kMissing;
  const bool replaces = renaming && to.rel != from.rel &&
                        (toKind == qvplat::PathKind::kFile || toKind == qvplat::PathKind::kLink);
  if (replaces && (flAccount_->homepath.access & QV_MAP_DELETE) == 0) return ReplyCode(QV_ERR_DENIED);
  System().FLService()->Online().SetStatus(static_cast<uint64_t>(OnlineId()), kStatusBusy, request.oldPath);
  // Times are set on what the name holds (a link inside followed); a time
  // that is 0 stays as it is.
  int64_t modified = -1, accessed = -1;
  RequestTimes(request.lastWrite, request.accessTime, request.modifyTime, &modified, &accessed);
  if ((modified >= 0 || accessed >= 0) && !from.Home().SetTimes(from.Rel(), modified, accessed))
    return ReplyCode(QV_ERR_FILEWRITE);
  if (!from.SetReadOnly(request.attributes)) return ReplyCode(QV_ERR_FILEWRITE);
  if (!renaming || to.rel == from.rel) return ReplyCode(QV_SUCCESS);
  // A file takes the place of another in one step; a folder only once the file is gone.
  if (replaces && kind == qvplat::PathKind::kFolder && !to.Home().RemoveFile(to.Rel())) return ReplyCode(QV_ERR_FILEWRITE);
  return ReplyCode(from.Home().Rename(from.Rel(), to.Rel()) ? QV_SUCCESS : QV_ERR_FILEWRITE);
}

bool CCmdSession::OnFlsDirCheck(qvm::BodyReader& in) {
  tagDirCheckRequest request{};
  in.Read(&request);
  tagDirCheckReply reply{};
  std::string relative;
  const uint32_t result = CheckClientPath(request.path, sizeof request.path, 0, &relative);
  if (result != QV_SUCCESS) {
    reply.made = result;  // refusals carry the code where the answer says "made"
    return Reply(&reply, sizeof reply);
  }
  System().FLService()->Online().SetStatus(static_cast<uint64_t>(OnlineId()), kStatusBusy, request.path);
  ClientFile folder;
  const int fd = folder.Open(*this, *flAccount_, relative) ? folder.OpenFolder() : -1;
  if (fd >= 0) {
    std::vector<char> buffer(kQVPDirCheckRoom);
    int count = 0;
    unsigned long length = 0;
    char md5[33] = {};
    reply.made = QVPDirCheck(md5, &count, &length, buffer.data(),
                             (qvplat::BeneathRoot::DescriptorPath(fd) + "/").c_str(), kQVPDirCheckRoom)
                     ? 1
                     : 0;
    qvplat::CloseFile(fd);
    reply.count = static_cast<uint32_t>(count);
    reply.length = static_cast<uint32_t>(length);
    std::memcpy(reply.digest, md5, sizeof md5);
  }
  return Reply(&reply, sizeof reply);
}
