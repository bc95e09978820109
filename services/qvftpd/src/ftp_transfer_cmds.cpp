/*
 * Carries out the data-transfer commands of the control session. Each command resolves its
 * argument through the session's virtual file system and checks the rights and file masks in
 * force. It then sends the 150 preliminary reply, waits for the data connection, lets the
 * connection move the bytes and answers from how the transfer ended. Refusals before the 150 reply
 * reset the data connection themselves and reply through Resolve or ReplyCode. After that point,
 * TransferScope clears the online status and resets the connection on every return. REST only
 * stores an offset on the data connection for the next transfer.
 */
#include "ftp_transfer_cmds.h"

#include <cctype>
#include <cstdint>
#include <ctime>
#include <string>

#include "ftp_beneath.h"
#include "ftp_listing.h"
#include "ftp_data_conn.h"
#include "ftp_files_reply.h"
#include "ftp_logon.h"
#include "ftp_session_io.h"
#include "ftp_virtual_fs.h"
#include "platform/wall_clock.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvftpsrv/ftp_counters.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/data.h"
#include "qvplus/online.h"
#include "qvplus/rule_checks.h"
#include "qvtimer/clock.h"
#include "../../qvftpsrv/ftp_domain_store.h"

namespace {

constexpr const char* kNoDataConnection = "425 Can't open data connection.";

// The last path component: "/a/b.txt" gives "b.txt", a name without a slash is returned whole, and
// a path ending in "/" gives "".
std::string FileName(const std::string& virtualPath) {
  size_t slash = virtualPath.rfind('/');
  return slash == std::string::npos ? virtualPath : virtualPath.substr(slash + 1);
}

// The online id is cut to 32 bits for the log call, and the virtual path, not the real one, is the
// line's text.
void LogTransfer(IFtpSessionIO& session, uint32_t event, const std::string& virtualPath) {
  session.Service().Log(0, event, static_cast<uint32_t>(session.OnlineId()), session.UserName(),
                        virtualPath.c_str(), 0);
}

// A transfer that did not move everything is never reported complete.
void ReplyEnd(IFtpSessionIO& session, FtpTransferEnd end) {
  // An end other than kDone or kAborted adds no reply here.
  if (end == FtpTransferEnd::kDone) {
    session.ReplyCode(226, kFtpSlotTransComplete);
  } else if (end == FtpTransferEnd::kAborted) {
    session.Reply(kFtpConnectionClosed);
    if (session.DataConn().AbortedByClient()) session.Reply("226 ABOR command successful.");
  }
}

// Runs at scope exit, so the status line is cleared (status 0, empty text) and the data connection
// reset on every return that follows its creation, a failed Wait included.
struct TransferScope {
  IFtpSessionIO& session;
  ~TransferScope() {
    session.Service().Online().SetStatus(session.OnlineId(), 0, "");
    session.DataConn().Reset();
  }
};

// STOR passes append false and APPE passes true. Resolve has already replied to its own refusals,
// so only the data connection is reset there.
void Upload(IFtpSessionIO& session, const char* argument, bool append) {
  CFtpVirtualFS& vfs = session.VirtualFS();
  CFtpDataConn& data = session.DataConn();
  if (vfs.Resolve(argument)) {
    data.Reset();
    return;
  }
  // Needs the write bit of the mapping in force and the file name passing its masks. Either
  // failure answers 550 denied.
  if (!(vfs.Bits() & QV_MAP_WRITE) ||
      !QVPCheckFileMask(1, 2, FileName(vfs.VirtualPath()).c_str(), YYYYMMDD.load(), 0, vfs.Masks(), 8)) {
    data.Reset();
    session.ReplyCode(550, kFtpSlotDenied);
    return;
  }
  // The target is opened beneath the mapping's base folder from the state Resolve left in force.
  FtpBeneath target;
  target.Open(vfs.InForce());
  TransferScope scope{session};
  session.Reply("150 Opening BINARY mode data connection for file transfer.");
  session.Service().Online().SetStatus(session.OnlineId(), 4, vfs.VirtualPath().c_str());
  // Tick 0 keeps the idle sweep off this session while the transfer runs; the session stamps it
  // again after the command.
  session.SetLastActivity(0);
  if (!data.Wait()) {
    session.Reply(kNoDataConnection);
    return;
  }
  LogTransfer(session, QV_LOG_UPLOAD, vfs.VirtualPath());
  // The quota is widened before scaling so it cannot wrap at 4 GB. For example, 5000 MB gives 5000
  // × 1048576 = 5242880000 bytes.
  FtpTransferEnd end = data.Upload(target, vfs.RealPath(), append, vfs.BaseFolder(),
                                   static_cast<uint64_t>(vfs.QuotaMB()) * 1048576ULL);
  // Started transfers were counted at their start; the module's file count
  // follows every one that ran to its end or was stopped (ABOR, a lost
  // control connection, a deleted account), not one that failed.
  if (end != FtpTransferEnd::kFailed) FTPAddTraffic(0, 0, 1, 0);
  ReplyEnd(session, end);
}

// folder: the virtual folder of MLSD; LIST and NLST list the current directory.
void Listing(IFtpSessionIO& session, bool namesOnly, const std::string* folder = nullptr) {
  CFtpDataConn& data = session.DataConn();
  // Created before the 150 reply, so a listing whose data connection never comes still clears the
  // status and resets the connection.
  TransferScope scope{session};
  session.Reply("150 Opening ASCII mode data connection for directory list.");
  if (!data.Wait()) {
    session.Reply(kNoDataConnection);
    return;
  }
  // The listing is built only once the data connection is up.
  QVMData listing;
  if (folder)
    session.VirtualFS().ListFacts(*folder, &listing);
  else
    session.VirtualFS().List(&listing, namesOnly);
  const FtpTransferEnd end = data.SendListing(listing);
  // The client learns that the listing is not whole (the names are in the
  // domain's log); the reply's code stays 226.
  const size_t leftOut = session.VirtualFS().ListedLeftOut();
  // Only a whole transfer gets the note. For example, 3 left-out names send "226-3 names here
  // could not be listed." ahead of the closing 226, forming a multi-line reply.
  if (end == FtpTransferEnd::kDone && leftOut)
    session.Reply("226-" + std::to_string(leftOut) + " names here could not be listed.");
  ReplyEnd(session, end);
}

}  // namespace

// PASV and P@SW hand everything, replies included, to the data connection.
void FtpCmdPasv(IFtpSessionIO& session, const char*) { session.DataConn().Pasv(); }

void FtpCmdRetr(IFtpSessionIO& session, const char* argument) {
  CFtpVirtualFS& vfs = session.VirtualFS();
  CFtpDataConn& data = session.DataConn();
  if (vfs.Resolve(argument)) {
    data.Reset();
    return;
  }
  if (!(vfs.Bits() & QV_MAP_READ)) {
    data.Reset();
    session.ReplyCode(550, kFtpSlotDenied);
    return;
  }
  FtpBeneath source;
  qvplat::PathInfo info;
  std::tm local{};
  // Failing to open or stat the entry, finding a folder, or failing to convert its modified time
  // to local time are all answered as not existing.
  if (!source.Open(vfs.InForce()) || !source.Stat(true, &info) || info.kind == qvplat::PathKind::kFolder ||
      !qvplat::LocalTime(info.modified, &local)) {
    data.Reset();
    session.ReplyCode(550, kFtpSlotNotExists);
    return;
  }
  // The name, local time and size are checked against the masks, so a file the masks keep out is
  // refused as denied even though it exists.
  if (!FtpFileShown(FileName(vfs.VirtualPath()).c_str(), local, info.size, vfs.Masks())) {
    data.Reset();
    session.ReplyCode(550, kFtpSlotDenied);
    return;
  }
  TransferScope scope{session};
  // Unlike Upload, the status is set before the 150 reply; both run after the checks.
  session.Service().Online().SetStatus(session.OnlineId(), 3, vfs.VirtualPath().c_str());
  session.Reply("150 Opening BINARY mode data connection for file transfer.");
  session.SetLastActivity(0);
  if (!data.Wait()) {
    session.Reply(kNoDataConnection);
    return;
  }
  LogTransfer(session, QV_LOG_DOWNLOAD, vfs.VirtualPath());
  FtpTransferEnd end = data.Download(source, vfs.RealPath());
  // The download counterpart of Upload's file count, in the fourth counter instead of the third.
  if (end != FtpTransferEnd::kFailed) FTPAddTraffic(0, 0, 0, 1);
  ReplyEnd(session, end);
}

void FtpCmdStor(IFtpSessionIO& session, const char* argument) { Upload(session, argument, false); }
void FtpCmdAppe(IFtpSessionIO& session, const char* argument) { Upload(session, argument, true); }
void FtpCmdList(IFtpSessionIO& session, const char*) { Listing(session, false); }
void FtpCmdNlst(IFtpSessionIO& session, const char*) { Listing(session, true); }

void FtpCmdMlsd(IFtpSessionIO& session, const char* argument) {
  CFtpVirtualFS& vfs = session.VirtualFS();
  std::string folder = vfs.CurrentDir();
  // Without an argument MLSD lists the current directory. With one, the path must resolve and open
  // as a folder.
  if (argument && *argument) {
    if (vfs.Resolve(argument)) {
      session.DataConn().Reset();
      return;
    }
    FtpBeneath opened;
    if (!opened.Open(vfs.InForce()) || opened.Kind() != qvplat::PathKind::kFolder) {
      session.DataConn().Reset();
      session.ReplyCode(550, kFtpSlotNotExists);
      return;
    }
    // Resolve set the normalised virtual path, which Listing hands to ListFacts.
    folder = vfs.VirtualPath();
  }
  Listing(session, false, &folder);
}

// Reads leading decimal digits only. A null argument gives 0, "123abc" gives 123 and "abc" gives
// 0.
int64_t FtpParseRestOffset(const char* argument) {
  int64_t value = 0;
  for (const char* p = argument; p && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    int digit = *p - '0';
    // Checked before multiplying, so the value never overflows. "9223372036854775807" parses
    // exactly, while one more digit, or "9223372036854775808", returns INT64_MAX.
    if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

void FtpCmdRest(IFtpSessionIO& session, const char* argument) {
  int64_t offset = FtpParseRestOffset(argument);
  // Any parsed value is stored, 0 included, and the reply echoes the same number.
  session.DataConn().SetRestart(offset);
  FtpReplyf(session, "350 Restarting at %lld.", static_cast<long long>(offset));
}
