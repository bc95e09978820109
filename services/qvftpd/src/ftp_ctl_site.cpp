#include "ftp_ctl_site.h"

#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <vector>

#include "ftp_beneath.h"
#include "ftp_listing.h"
#include "ftp_commands.h"
#include "ftp_logon.h"
#include "ftp_path.h"
#include "ftp_reply_text.h"
#include "ftp_session.h"
#include "ftp_virtual_fs.h"
#include "ftp_domain_store.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/settings.h"
#include "platform/wall_clock.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/result_codes.h"
#include "qvplus/rule_checks.h"

namespace {

constexpr size_t kIndexPathMax = 259;

std::string Native(const std::string& real) {
  std::string native;
  QVFNativePath(real.c_str(), &native);
  return native;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

struct IndexState {
  std::string out;
  size_t lines = 0;
  FtpNamesLeftOut leftOut;  // over every folder searched
  bool Full() const { return lines >= kFtpIndexMaxLines || out.size() >= kFtpIndexMaxBytes; }
};

void IndexFolder(const CFtpVirtualFS& fs, const std::string& pattern, IndexState* state) {
  // The folder is listed when the account could list it as its current
  // directory and reach the files in it (a folder it may enter can still lie
  // below what its sub-folder rights open); the masks in force there filter
  // its files.
  FtpMapping folder, files;
  if (!fs.Map(ParentOf(pattern), &folder) || !fs.Map(pattern, &files) || !CFtpVirtualFS::Mounted(folder)) return;
  // Read beneath the mapped folder: a link in it that leads out shows nothing.
  FtpBeneath beneath;
  if (!beneath.Open(folder)) return;
  const std::string opened = beneath.FolderPath();
  if (opened.empty()) return;
  std::string realFolder = opened + "/";
  std::string mask = pattern.substr(pattern.rfind('/') + 1);
  size_t star = pattern.find("*.*");
  QVFFileFind find;
  for (int more = find.FindFirst(realFolder.c_str(), mask.c_str()); more && !state->Full(); more = find.FindNext()) {
    if (find.IsFolder()) continue;
    if (find.isLink && !beneath.ChildStaysInside(find.name)) continue;
    std::tm t{};
    if (!qvplat::LocalTime(find.lastWriteTime, &t)) continue;
    if (!FtpFileShown(find.name, t, find.size, folder.masks)) continue;
    // A name on disk may hold CR LF, which the reply would keep as a line end.
    std::string line = pattern + FtpEchoText(find.name);
    size_t at = line.find("*.*");
    if (at != std::string::npos) line.erase(at, 3);
    state->out += "200-" + line + "\r\n";
    ++state->lines;
  }
  std::vector<std::string> subfolders;
  for (int more = find.FindFirst(realFolder.c_str(), "*"); more; more = find.FindNext()) {
    // Links are not followed: a link back up would never end.
    if (find.IsFolder() && !find.isLink && !QVFIsSelfDir(find.name)) subfolders.push_back(find.name);
  }
  for (const QVFFileFind::LeftOutName& left : find.LeftOut()) state->leftOut.Add(left.name);
  find.FindClose();
  for (const std::string& sub : subfolders) {
    if (state->Full()) return;
    std::string next = pattern;
    if (star != std::string::npos)
      next.replace(star, 3, sub + "/*.*");
    else
      next += "/" + sub;
    if (next.size() > kIndexPathMax) continue;
    FtpMapping enter;
    if (!fs.Map(ParentOf(next), &enter)) continue;
    IndexFolder(fs, next, state);
  }
}

void LogRefusal(CFtpSession& s, const std::string& text) {
  s.Service().Log(QV_LOG_ERROR, QV_LOG_SERVICE, static_cast<uint32_t>(s.OnlineId()), s.UserName(), text.c_str(), 0);
}

// A daemon that runs as root hands programs to the unprivileged user of
// [ftp] exec_user, never to root itself; otherwise they run as the daemon.
bool ExecIdentity(CFtpSession& s, qvplat::ProgramIdentity* as) {
  if (!qvplat::RunningAsRoot()) return true;
  std::string user = qvplat::SettingText("ftp", "exec_user", "nobody");
  if (!qvplat::LookUpUser(user, &as->uid, &as->gid)) {
    LogRefusal(s, "SITE EXEC: no such exec_user " + user);
    return false;
  }
  if (as->uid == 0) {
    LogRefusal(s, "SITE EXEC: exec_user " + user + " is root");
    return false;
  }
  as->change = true;
  return true;
}

void Exec(CFtpSession& s, const std::string& path) {
  CFtpVirtualFS& fs = s.VirtualFS();
  if (fs.Resolve(path.c_str()) != 0) return;
  if (!(fs.Bits() & QV_MAP_RUN)) return s.ReplyCode(501, kFtpSlotDenied);
  // Only a program that lies beneath its mapped folder runs, not one a link
  // leads out to; the file checked is the file run, whatever its name leads
  // to by then.
  FtpBeneath place;
  qvplat::PathInfo info;
  const int program = place.Open(fs.InForce()) ? place.OpenFile(O_PATH) : -1;
  if (program < 0 || !qvplat::CheckRegularFile(program, &info)) {
    if (program >= 0) qvplat::CloseFile(program);
    return s.ReplyCode(501, kFtpSlotNotExists);
  }
  // Only a program the operator made executable runs: uploads never carry
  // execute bits, SITE CHMOD never sets them, and the system runs nothing
  // without them.
  qvplat::ProgramIdentity as;
  const bool ran = (info.mode & 0111) != 0 && ExecIdentity(s, &as) && s.RunProgram(program, Native(fs.RealPath()), as);
  qvplat::CloseFile(program);
  if (!ran) {
    if (s.StopRequested()) return;
    return s.Reply("451 EXEC command failed.");
  }
  s.Reply("200 EXEC command successful.");
}

void Pswd(CFtpSession& s, const std::string& argument) {
  size_t blank = argument.find(' ');
  if (blank == std::string::npos)
    return s.Reply("502 Syntax error : SITE PSWD \"<oldpassword>\" \"<newpassword>\".");
  std::string oldPassword = argument.substr(0, blank);
  std::string newPassword = argument.substr(blank + 1);
  uint32_t result = s.Service().Store().SetPasswd(s.UserId(), newPassword.c_str(), oldPassword.c_str());
  if (result != QV_SUCCESS && result != QV_ERR_PASSWORD)
    LogRefusal(s, "SITE PSWD: password not changed, result " + std::to_string(result));
  s.Reply(FtpPasswordChangeReply(result));
}

void Index(CFtpSession& s, const std::string& argument) {
  std::string pattern = argument.empty() ? "*.*" : argument;
  CFtpVirtualFS& fs = s.VirtualFS();
  std::string block = "200-index " + pattern + "\r\n";
  std::string normal;
  FtpPathResult r = FtpNormalizePath(FtpJoinPath(fs.CurrentDir(), pattern), &normal);
  FtpMapping folder;
  if (r != FtpPathResult::kOk) {
    s.ReplyCode(550, r == FtpPathResult::kTooLong ? kFtpSlotBadCommand : kFtpSlotNotExists);
  } else if (!fs.Map(ParentOf(normal), &folder)) {
    s.ReplyCode(550, kFtpSlotDenied);
  } else {
    IndexState state;
    IndexFolder(fs, normal, &state);
    block += state.out;
    // One line for the whole index, as for a listing.
    if (state.leftOut.count)
      s.Service().Log(QV_LOG_ERROR, QV_LOG_SERVICE, static_cast<uint32_t>(s.OnlineId()), s.UserName(),
                      FtpLeftOutLine("SITE INDEX", normal, state.leftOut).c_str(), 1);
  }
  block += "200  (end of 'index " + pattern + "')\r\n";
  // The block carries its own line ends; Reply adds the last CR LF.
  block.resize(block.size() - 2);
  s.Reply(block);
}

void Chmod(CFtpSession& s, const std::string& argument) {
  size_t blank = argument.find(' ');
  if (blank == std::string::npos) return s.Reply("501 Syntax error in parameters or arguments.");
  std::string modeText = argument.substr(0, blank);
  std::string path = argument.substr(blank + 1);
  CFtpVirtualFS& fs = s.VirtualFS();
  if (fs.Resolve(path.c_str()) != 0) return;
  if (!(fs.Bits() & QV_MAP_WRITE)) return s.ReplyCode(550, kFtpSlotDenied);
  FtpBeneath file;
  qvplat::PathInfo info;
  if (!file.Open(fs.InForce()) || !file.Stat(true, &info) || info.kind != qvplat::PathKind::kFile)
    return s.ReplyCode(550, kFtpSlotNotExists);
  bool writable = false;
  if (!FtpParseChmodWritable(modeText, &writable)) return s.Reply("501 Syntax error in parameters or arguments.");
  if (!file.SetPermissions(FtpChmodResult(info.mode, writable)))
    return s.ReplyCode(550, kFtpSlotDenied);
  s.Reply("253 Attributes changed okay.");
}

}  // namespace

const char* FtpPasswordChangeReply(uint32_t result) {
  if (result == QV_SUCCESS) return "230 Password changed okay.";
  if (result == QV_ERR_PASSWORD) return "431 Password not changed,no match for old password.";
  return "431 Password not changed.";
}

void FtpSite(CFtpSession& s, const char* argument) {
  if (s.VirtualFS().Refresh() == FtpRefresh::kDeleted) return s.Reply("503 account deleted.");
  std::string text = argument ? argument : "";
  size_t blank = text.find(' ');
  std::string sub = text.substr(0, blank);
  std::string rest = blank == std::string::npos ? "" : text.substr(blank + 1);
  if (strcasecmp(sub.c_str(), "MSG") == 0) return s.Reply("200 Message received okay.");
  if (strcasecmp(sub.c_str(), "INDEX") == 0) return Index(s, rest);
  if (!rest.empty()) {
    if (strcasecmp(sub.c_str(), "EXEC") == 0) return Exec(s, rest);
    if (strcasecmp(sub.c_str(), "PSWD") == 0) return Pswd(s, rest);
    if (strcasecmp(sub.c_str(), "CHMOD") == 0) return Chmod(s, rest);
  }
  s.ReplyCode(550, kFtpSlotBadCommand);
}
