/*
 * Holds the command table and the handlers behind it. FtpFindCommand maps a command word to a row
 * of kFtpCommands, to MLSD's separate row, or to kFtpCommandCount for an unknown word, and
 * FtpDispatch sends each row to a local handler or to the session, listing, transfer and SITE
 * code. The file handlers mostly follow one order: resolve the argument through the session's
 * virtual file system, check the permission bits of the mapping in force, then reach the real
 * entry through FtpBeneath and reply. RNFR stores its source in the session's pending rename, and
 * RNTO takes it out. The argument parsers and the CRC computation are free functions that need no
 * session.
 */
#include "ftp_commands.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <strings.h>

#include "ftp_beneath.h"
#include "ftp_listing.h"
#include "ftp_ctl_site.h"
#include "ftp_logon.h"
#include "ftp_path.h"
#include "ftp_session.h"
#include "ftp_transfer_cmds.h"
#include "ftp_virtual_fs.h"
#include "ftp_domain_store.h"
#include "platform/files.h"
#include "platform/path_changes.h"
#include "platform/wall_clock.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/digest.h"
#include "qvplus/online.h"
#include "qvplus/rule_checks.h"

// Names are matched by index, so this order must stay the same as enum Row below. FtpDispatch
// switches on Row values for the indices that FtpFindCommand returns.
const FtpCommandRow kFtpCommands[kFtpCommandCount] = {
    {"HELP", "Show help: HELP [command]"},
    {"QUIT", "Logout or break the connection: QUIT"},
    {"BYE", "Logout or break the connection: BYE"},
    {"NOOP", "Do nothing: NOOP"},
    {"ABOR", "Abort transfer: ABOR"},
    {"STAT", "Get Status for User"},
    {"USER", "Supply a username: USER username"},
    {"PASS", "Supply a user password: PASS password"},
    {"SYST", "Get operating system type: SYST"},
    {"PWD", "Get current directory: PWD"},
    {"XPWD", "Get current directory: XPWD"},
    {"TYPE", "Set filetype: TYPE [A | I]"},
    {"PASV", "Set server in passive mode: PASV"},
    {"P@SW", "Set server in passive mode: P@SW"},
    {"PORT", "Specify the client port number:PORT a0,a1,a2,a3,a4,a5"},
    {"LIST", "Get directory listing: LIST [path-name]"},
    {"NLST", "List filenames only: NLST [path-name]"},
    {"CWD", "Change working directory: CWD [directory-name]"},
    {"XCWD", "Change working directory: XCWD [directory-name]"},
    {"CDUP", "Change to parent directory: CDUP"},
    {"MKD", "Make directory: MKD path-name"},
    {"XMKD", "Make directory: XMKD path-name"},
    {"RMD", "Remove directory: RMD path-name"},
    {"XRMD", "Remove directory: XRMD path-name"},
    {"DELE", "Delete file: DELE file-name"},
    {"FEAT", "Extension supported"},
    {"CLNT", "Report client type"},
    {"SIZE", "Get filesize: SIZE file-name"},
    {"MDTM", "Change file time"},
    {"MODE", "Change Transfer Type"},
    {"SITE", "Externed Methods"},
    {"XCRC", "Get file crc32"},
    {"MLST", "Get directory/file Info"},
    {"RETR", "Get file: RETR file-name"},
    {"APPE", "Append file to existing file: APPE file-name"},
    {"STOR", "Store file: STOR file-name"},
    {"REST", "Set restart transfer marker: REST marker"},
    {"RNFR", "Specify old path name of file to be renamed:RNFR file-name"},
    {"RNTO", "Specify new path name of file to be renamed:RNTO file-name"},
};

namespace {

// Each enumerator's value is the index of its command in kFtpCommands; inserting one here without
// the table row shifts every later command.
enum Row {
  kHelp, kQuit, kBye, kNoop, kAbor, kStat, kUser, kPass, kSyst, kPwd, kXpwd, kType, kPasv, kPsw, kPort,
  kList, kNlst, kCwd, kXcwd, kCdup, kMkd, kXmkd, kRmd, kXrmd, kDele, kFeat, kClnt, kSize, kMdtm, kMode,
  kSite, kXcrc, kMlst, kRetr, kAppe, kStor, kRest, kRnfr, kRnto,
};
// Checks only that the two have the same length, not that their orders agree.
static_assert(kRnto == kFtpCommandCount - 1);

// The reply for an unhandled row and for a MODE other than Z or S.
const char kNotImplemented[] = "502 Command not implemented - Try HELP.";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 1024-byte stack buffer; vsnprintf cuts anything longer, so a reply can carry at
// most 1023 characters.
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The entry of the path resolved last, reached beneath its mapped folder.
// A mapped folder that cannot be opened leaves every entry missing.
struct Target {
  // Opens the entry of the mapping that the last successful Resolve put in force. If Open fails,
  // the root stays unopened, Stat returns false and Kind reads kMissing, so every handler answers
  // "not exists".
  explicit Target(const CFtpVirtualFS& fs) { entry.Open(fs.InForce()); }
  FtpBeneath entry;
};

// With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back. "/a/b"
// gives "b", and "/" gives "".
std::string LastName(const std::string& virtualPath) { return virtualPath.substr(virtualPath.rfind('/') + 1); }

void LogEvent(CFtpSession& s, uint32_t event, const std::string& text) {
  // Logs under the session's online id and user name.
  s.Service().Log(0, event, static_cast<uint32_t>(s.OnlineId()), s.UserName(), text.c_str(), 0);
}

// Resolves the argument; false when the resolution already answered.
bool Resolve(CFtpSession& s, const char* argument) { return s.VirtualFS().Resolve(argument) == 0; }

// The whole reply text comes from FtpHelpText, so HELP and its tests share one source.
void Help(CFtpSession& s, const char* argument) { s.Reply(FtpHelpText(argument)); }

void Stat(CFtpSession& s) {
  tagOnlineInfo info{};
  // The lookup's result is not checked, and info is zero-initialised, so a session missing from
  // the online list reports zeros.
  s.Service().Online().GetOnline(s.OnlineId(), &info);
  const unsigned char* a = s.Address();
  // count1 and amount1 are shown as stored, count2 and amount2 as retrieved. Kilobytes come from
  // integer division, so 1500 bytes shows as 1.
  s.Reply(Format("211-Status for user %s from %d.%d.%d.%d:\r\n    Stored %" PRIu64 " files, %" PRIu64
                 " kBytes\r\n    Retrieved %" PRIu64 " files, %" PRIu64 " kBytes\r\n211 End of status.",
                 s.UserName(), a[0], a[1], a[2], a[3], info.count1, info.amount1 / 1024, info.count2,
                 info.amount2 / 1024));
}

void Port(CFtpSession& s, const char* argument) {
  // Only the argument's length is checked. "1,2,3,4,5,6" (11 characters) gets 200, while a null
  // argument counts as length 0 and gets 501.
  size_t n = argument ? std::strlen(argument) : 0;
  if (n < 10 || n > 200)
    s.ReplyCode(501, kFtpSlotInvalidNumber);
  else
    s.Reply("200 Port command successful.");
}

void MakeDir(CFtpSession& s, const char* argument) {
  if (!Resolve(s, argument)) return;
  CFtpVirtualFS& fs = s.VirtualFS();
  if (!(fs.Bits() & QV_MAP_MAKE_FOLDER)) return s.ReplyCode(550, kFtpSlotDenied);
  Target target(fs);
  // An existing folder is refused before anything is created.
  if (target.entry.Kind() == qvplat::PathKind::kFolder) return s.Reply("550 Directory already exists.");
  // The result is not used directly; success is judged by whether a folder is there afterwards,
  // which also covers a folder made by someone else meanwhile.
  target.entry.MakeFolder();
  if (target.entry.Kind() != qvplat::PathKind::kFolder)
    return s.Reply("450 Internal error creating the directory.");
  LogEvent(s, QV_LOG_MKDIR, fs.VirtualPath());
  s.Reply("250 Directory created successfully.");
}

void RemoveDir(CFtpSession& s, const char* argument) {
  if (!Resolve(s, argument)) return;
  CFtpVirtualFS& fs = s.VirtualFS();
  // The root of the virtual tree can never be removed, whatever the bits say.
  if (fs.AtRoot() || !(fs.Bits() & QV_MAP_REMOVE_FOLDER)) return s.ReplyCode(550, kFtpSlotDenied);
  // A link to a folder is no folder of this tree to remove.
  Target target(fs);
  if (target.entry.Kind(false) != qvplat::PathKind::kFolder) return s.ReplyCode(550, kFtpSlotNotExists);
  if (!target.entry.RemoveFolder()) {
    // rmdir may report a folder that still holds entries with either errno, so both mean "not
    // empty".
    if (errno == ENOTEMPTY || errno == EEXIST) return s.Reply("550 Directory not empty.");
    return s.Reply("450 Internal error deleting the directory.");
  }
  LogEvent(s, QV_LOG_DELETE, fs.VirtualPath());
  s.Reply("250 Directory deleted successfully.");
}

void DeleteFile(CFtpSession& s, const char* argument) {
  if (!Resolve(s, argument)) return;
  CFtpVirtualFS& fs = s.VirtualFS();
  if (!(fs.Bits() & QV_MAP_DELETE)) return s.ReplyCode(550, kFtpSlotDenied);
  Target target(fs);
  // Kind() follows a final link, so a link that leads to a regular file passes this check.
  if (target.entry.Kind() != qvplat::PathKind::kFile) return s.ReplyCode(550, kFtpSlotNotExists);
  if (!target.entry.RemoveFile()) return s.Reply("450 internal error deleting the file");
  LogEvent(s, QV_LOG_DELETE, fs.VirtualPath());
  s.Reply("250 file deleted successfully.");
}

void Clnt(CFtpSession& s, const char* argument) {
  // A missing argument is stored and echoed as an empty client type.
  const char* text = argument ? argument : "";
  s.Service().Online().SetCLNT(s.OnlineId(), text);
  s.Reply(std::string("200 ") + text);
}

void Size(CFtpSession& s, const char* argument) {
  if (!Resolve(s, argument)) return;
  CFtpVirtualFS& fs = s.VirtualFS();
  if (!(fs.Bits() & QV_MAP_READ)) return s.ReplyCode(550, kFtpSlotDenied);
  qvplat::PathInfo info;
  // The final link is followed; folders and anything else that is not a regular file answer "not
  // exists".
  if (!Target(fs).entry.Stat(true, &info) || info.kind != qvplat::PathKind::kFile)
    return s.ReplyCode(550, kFtpSlotNotExists);
  // FtpSizeDigits gives at least 14 zero-padded digits.
  s.Reply("213 " + FtpSizeDigits(info.size));
}

// MDTM file: the file's write time in UTC, as clients that mirror read it.
void MdtmQuery(CFtpSession& s, const char* name) {
  // The same checks as SIZE, plus the listing masks. The local time feeds the mask test, and the
  // UTC time feeds the reply.
  if (!Resolve(s, name)) return;
  CFtpVirtualFS& fs = s.VirtualFS();
  if (!(fs.Bits() & QV_MAP_READ)) return s.ReplyCode(550, kFtpSlotDenied);
  qvplat::PathInfo info;
  std::tm local{}, utc{};
  if (!Target(fs).entry.Stat(true, &info) || info.kind != qvplat::PathKind::kFile ||
      !qvplat::LocalTime(info.modified, &local) || !qvplat::UtcTime(info.modified, &utc))
    return s.ReplyCode(550, kFtpSlotNotExists);
  // A file that a listing would leave out has no time to give either.
  if (!FtpFileShown(LastName(fs.VirtualPath()).c_str(), local, info.size, fs.Masks()))
    return s.ReplyCode(550, kFtpSlotNotExists);
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted for the 14-digit reply.
  s.Reply(Format("213 %04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                 utc.tm_min, utc.tm_sec));
}

void Mdtm(CFtpSession& s, const char* argument) {
  // A missing or empty argument is a bad command, not a query.
  if (!argument || !*argument) return s.ReplyCode(550, kFtpSlotBadCommand);
  // Without a time in front the argument names a file whose time is asked.
  FtpMdtmArgument parsed;
  // If the argument does not start with 14 digits and a separator, the whole of it is taken as the
  // file name for a time query.
  if (!FtpParseMdtmArgument(argument, &parsed)) return MdtmQuery(s, argument);
  if (!Resolve(s, parsed.name.c_str())) return;
  CFtpVirtualFS& fs = s.VirtualFS();
  // Changing a file's time is a change of the file.
  if (!(fs.Bits() & QV_MAP_WRITE)) return s.ReplyCode(550, kFtpSlotDenied);
  int64_t seconds = 0;
  Target target(fs);
  // The given time is read as local time. Any failure, including a target that is not a regular
  // file, gets the same 550 bad-command reply.
  if (!qvplat::LocalTimeToSeconds(parsed.year, parsed.month, parsed.day, parsed.hour, parsed.minute, parsed.second,
                                  &seconds) ||
      target.entry.Kind() != qvplat::PathKind::kFile || !target.entry.SetTime(seconds))
    return s.ReplyCode(550, kFtpSlotBadCommand);
  // On success SetTime has set the access and modification times to the same value.
  s.Reply("253 Date/time changed");
}

void Mode(CFtpSession& s, const char* argument) {
  // The comparison ignores case, so "z" and "s" are accepted. on follows from the first letter,
  // since only "Z" or "S" get here.
  if (argument && (strcasecmp(argument, "Z") == 0 || strcasecmp(argument, "S") == 0)) {
    bool on = (argument[0] == 'Z' || argument[0] == 'z');
    s.SetCompressed(on);
    return s.Reply(on ? "200 MODE Z ok." : "200 MODE S ok.");
  }
  s.Reply(kNotImplemented);
}

void Xcrc(CFtpSession& s, const char* argument) {
  if (!argument || !*argument) return s.ReplyCode(550, kFtpSlotBadCommand);
  // name, start and end come from the right-hand words. "a.txt 10 20" gives name "a.txt", start
  // 10, end 20.
  FtpCrcArgument parsed = FtpParseCrcArgument(argument);
  if (!Resolve(s, parsed.name.c_str())) return;
  CFtpVirtualFS& fs = s.VirtualFS();
  if (!(fs.Bits() & QV_MAP_READ)) return s.ReplyCode(550, kFtpSlotDenied);
  Target target(fs);
  if (target.entry.Kind() != qvplat::PathKind::kFile) return s.ReplyCode(550, kFtpSlotNotExists);
  // Not blocking: a pipe swapped in after the look is read as empty, not waited on.
  int fd = target.entry.OpenFile(O_RDONLY | O_NONBLOCK);
  // The kind check and this open are separate steps, so the open can still fail; that is reported
  // as "not exists".
  if (fd < 0) return s.ReplyCode(550, kFtpSlotNotExists);
  uint32_t crc = 0;
  // The descriptor is closed whatever the CRC's outcome.
  bool ok = FtpFileCrc(fd, parsed.start, parsed.end, &crc);
  qvplat::CloseFile(fd);
  if (!ok) return s.ReplyCode(550, kFtpSlotNotExists);
  // %X prints upper-case hex without zero padding.
  s.Reply(Format("250 %X", crc));
}

// The file masks of a mapping in force as the rule check counts them.
void Mlst(CFtpSession& s, const char* argument) {
  CFtpVirtualFS& fs = s.VirtualFS();
  // With no argument, MLST describes the current directory.
  std::string target = argument ? argument : fs.CurrentDir();
  if (!Resolve(s, target.c_str())) return;
  qvplat::PathInfo info;
  std::tm t{};
  if (!Target(fs).entry.Stat(true, &info) || !qvplat::LocalTime(info.modified, &t))
    return s.ReplyCode(550, kFtpSlotNotExists);
  const std::string& path = fs.VirtualPath();
  // The root has no last name, so it is shown as "/".
  std::string name = path == "/" ? "/" : LastName(path);
  // Folders are never filtered by the masks and get no Size fact.
  if (info.kind == qvplat::PathKind::kFolder)
    return s.Reply(Format("250-Listing %s\r\n Type=dir;Modify=%04d%02d%02d%02d%02d%02d;Win32.ea=0x00000810; %s\r\n250 End.",
                          path.c_str(), t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                          name.c_str()));
  // A file that a listing would leave out is not there for MLST either.
  if (!FtpFileShown(name.c_str(), t, info.size, fs.Masks()))
    return s.ReplyCode(550, kFtpSlotNotExists);
  s.Reply(Format("250-Listing %s\r\n Type=file;Size=%" PRIu64 ";Modify=%04d%02d%02d%02d%02d%02d;Win32.ea=0x00000820; %s\r\n250 End.",
                 path.c_str(), info.size, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                 t.tm_sec, name.c_str()));
}

void Rnfr(CFtpSession& s, const char* argument) {
  FtpPendingRename& pending = s.PendingRename();
  // The old pending rename is cleared first, so a failed RNFR leaves nothing for RNTO to use.
  pending = FtpPendingRename{};
  if (!Resolve(s, argument)) return;
  CFtpVirtualFS& fs = s.VirtualFS();
  // Kind(false) does not follow a final link, so a link is renamed as itself.
  qvplat::PathKind kind = Target(fs).entry.Kind(false);
  if (kind == qvplat::PathKind::kMissing) return s.ReplyCode(550, kFtpSlotNotExists);
  bool folder = kind == qvplat::PathKind::kFolder;
  // The root can never be renamed. Folders need the folder-rename bit, and everything else needs
  // the file-rename bit.
  if (fs.AtRoot() || !(fs.Bits() & (folder ? QV_MAP_RENAME_FOLDER : QV_MAP_RENAME)))
    return s.ReplyCode(550, kFtpSlotDenied);
  pending.kind = folder ? FtpPendingRename::kFolder : FtpPendingRename::kFile;
  // RNTO opens the source again from baseFolder and relPath; realPath is only checked for being
  // non-empty.
  pending.realPath = fs.RealPath();
  pending.virtualPath = fs.VirtualPath();
  pending.baseFolder = fs.InForce().baseFolder;
  pending.relPath = fs.InForce().relPath;
  s.Reply(folder ? "350 Directory exists,ready for destination name." : "350 File exists,ready for destination name.");
}

void Rnto(CFtpSession& s, const char* argument) {
  // The source is what RNFR named, whatever was resolved since.
  FtpPendingRename pending = s.PendingRename();
  // The pending rename is cleared before any check, so each RNFR serves at most one RNTO, even one
  // that fails.
  s.PendingRename() = FtpPendingRename{};
  // RNTO without a successful RNFR is out of sequence.
  if (pending.kind == FtpPendingRename::kNone || pending.realPath.empty())
    return s.ReplyCode(503, kFtpSlotBadCommand);
  if (!Resolve(s, argument)) return;
  CFtpVirtualFS& fs = s.VirtualFS();
  const bool folder = pending.kind == FtpPendingRename::kFolder;
  const char* word = folder ? "Directory" : "File";
  // The destination mapping needs the same kind of rename bit as the source.
  if (fs.AtRoot() || !(fs.Bits() & (folder ? QV_MAP_RENAME_FOLDER : QV_MAP_RENAME)))
    return s.ReplyCode(550, kFtpSlotDenied);
  Target target(fs);
  // Any existing entry, a dangling link included, refuses the rename.
  if (target.entry.Kind(false) != qvplat::PathKind::kMissing)
    return s.Reply(Format("550 %s already exists.", word));
  FtpBeneath source;
  source.Open(pending.baseFolder, pending.relPath);
  // MoveTo never replaces. If something appears at the destination between the check and the
  // rename, the move fails with EEXIST and gets the same answer.
  if (!source.MoveTo(target.entry)) {
    if (errno == EEXIST || errno == ENOTEMPTY) return s.Reply(Format("550 %s already exists.", word));
    return s.Reply(Format("450 Internal error renaming the %s: \"%s\".", word, argument));
  }
  LogEvent(s, QV_LOG_RENAME, "RENAME[" + fs.VirtualPath() + "]");
  s.Reply(Format("250 %s \"%s\" renamed successfully.", word, argument));
}

}  // namespace

int FtpFindCommand(std::string_view word) {
  // A linear, case-insensitive scan that also needs equal lengths. "list" finds LIST, but "LISTX"
  // and "LIS" find nothing.
  for (int i = 0; i < kFtpCommandCount; ++i) {
    size_t n = std::strlen(kFtpCommands[i].name);
    if (word.size() == n && strncasecmp(word.data(), kFtpCommands[i].name, n) == 0) return i;
  }
  // MLSD is matched only after the table, and its row lies outside the table's indices.
  if (word.size() == 4 && strncasecmp(word.data(), "MLSD", 4) == 0) return kFtpMlsdRow;
  // Unknown words map to kFtpCommandCount, which FtpDispatch answers with 502.
  return kFtpCommandCount;
}

// Before logon, only USER and PASS rows may run.
bool FtpCommandOpenBeforeLogon(int row) { return row == kUser || row == kPass; }

std::string FtpHelpText(const char* argument) {
  if (argument && *argument) {
    int row = FtpFindCommand(argument);
    // An unknown word returns kFtpCommandCount and gets 501, not an index into the table.
    if (row >= kFtpCommandCount) return Format("501 Unknown command : %s", argument);
    return Format("214 %s", kFtpCommands[row].help);
  }
  std::string text = "214-The following commands are recognized:\r\n";
  for (int i = 0; i < kFtpCommandCount; ++i) {
    text += kFtpCommands[i].name;
    // Six names per line with tabs between them. The 39 names fill six lines and a seventh line of
    // three, whose trailing tab comes before the closing line.
    text += (i + 1) % 6 == 0 ? "\r\n" : "\t";
  }
  text += "\r\n214 HELP command successful.";
  return text;
}

std::string FtpFeatText() {
  return "211-Extension supported\r\nCLNT clntType\r\nMDTM YYYYMMDDHHMMSS[+-TZ] filename\r\nSIZE filename\r\n"
         "MODE Z\r\nREST STREAM\r\nSITE PSWD;EXEC;INDEX;ZONE;CHMOD;MSG\r\nXCRC filename [start] [end]\r\n"
         "MLST Type*;Size*;Create;Modify*;Win32.ea*;\r\n211 End";
}

std::string FtpSizeDigits(uint64_t size) {
  // Millions, then the remainder, each zero-padded: 1234567 gives "00000001" and "234567", which
  // together read "00000001234567". Sizes of 10^14 or more give more digits.
  return Format("%08" PRIu64 "%06" PRIu64, size / 1000000, size % 1000000);
}

namespace {

// Leading decimal digits as a 64-bit offset (none: 0; too many: the largest).
int64_t LeadingOffset(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // The bound makes sure value * 10 + 9 cannot pass INT64_MAX, so a 30-digit run returns
    // INT64_MAX instead of wrapping.
    if (value > (static_cast<uint64_t>(INT64_MAX) - 9) / 10) return INT64_MAX;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return static_cast<int64_t>(value);
}

}  // namespace

FtpCrcArgument FtpParseCrcArgument(std::string_view argument) {
  FtpCrcArgument out;
  // Parsed from the right: the last word is the end, the word before it the start, and the rest
  // the name. "a.txt 20" sets only end, and start keeps its default.
  size_t last = argument.rfind(' ');
  if (last == std::string_view::npos) {
    out.name.assign(argument);
    return out;
  }
  out.end = LeadingOffset(argument.substr(last + 1));
  argument = argument.substr(0, last);
  size_t before = argument.rfind(' ');
  if (before == std::string_view::npos) {
    out.name.assign(argument);
    return out;
  }
  out.start = LeadingOffset(argument.substr(before + 1));
  out.name.assign(argument.substr(0, before));
  return out;
}

bool FtpFileCrc(int fd, int64_t start, int64_t end, uint32_t* crc) {
  int64_t size = qvplat::FileSizeOf(fd);
  if (size < 0) return false;
  // An end of 0, or one past the file's size, means up to the end of the file.
  int64_t stop = (end != 0 && end <= size) ? end : size;
  unsigned long value = QVPCrc32(0, nullptr, 0);
  // If start is at or past stop, the reply is the CRC of nothing.
  if (start < stop) {
    // The seek must land exactly on start, or the whole computation fails.
    if (qvplat::SeekFile(fd, start, 0) != start) return false;
    char block[4096];
    int64_t left = stop - start;
    while (left > 0) {
      long want = left < static_cast<int64_t>(sizeof block) ? static_cast<long>(left) : static_cast<long>(sizeof block);
      long got = qvplat::ReadFile(fd, block, static_cast<size_t>(want));
      if (got < 0) return false;
      // A file that shrinks while being read stops early, giving the CRC of the bytes that were
      // read.
      if (got == 0) break;
      value = QVPCrc32(value, reinterpret_cast<const unsigned char*>(block), static_cast<unsigned long>(got));
      left -= got;
    }
  }
  *crc = static_cast<uint32_t>(value);
  return true;
}

bool FtpParseMdtmArgument(std::string_view argument, FtpMdtmArgument* out) {
  size_t split = argument.find(' ');
  // The name starts after the first blank or, when there is none, after the first ';'.
  if (split == std::string_view::npos) split = argument.find(';');
  // The separator must come no earlier than position 14, and the first 14 characters must all be
  // digits. Anything between them and the separator is ignored.
  if (split == std::string_view::npos || split < 14) return false;
  std::string_view time = argument.substr(0, 14);
  for (char c : time)
    if (c < '0' || c > '9') return false;
  auto number = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (time[i] - '0');
    return v;
  };
  // The fields are not range-checked here; a month of 13 is passed on to the caller.
  out->year = number(0, 4);
  out->month = number(4, 2);
  out->day = number(6, 2);
  out->hour = number(8, 2);
  out->minute = number(10, 2);
  out->second = number(12, 2);
  out->name.assign(argument.substr(split + 1));
  return true;
}

bool FtpParseChmodWritable(std::string_view text, bool* writable) {
  // One to ten digits keep the value within 64 bits; writable then takes bit 0200 of the value.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *writable = (value & 0200) != 0;
  return true;
}

unsigned FtpChmodResult(unsigned current, bool writable) {
  // Only the permission bits are kept. Writable adds the owner's write bit only, while not
  // writable clears all three write bits: 0644 with false gives 0444, and 0444 with true gives
  // 0644.
  current &= 07777;
  return writable ? current | 0200 : current & ~0222u;
}

void FtpDispatch(CFtpSession& s, int row, const char* argument) {
  // row comes from FtpFindCommand; anything that no case matches, including kFtpCommandCount, gets
  // 502.
  switch (row) {
    case kHelp: return Help(s, argument);
    case kQuit:
    case kBye:
      // The bye reply is sent before the session ends itself.
      s.Reply("220 Bye");
      return s.EndSelf();
    case kNoop: return s.Reply("200 OK");
    case kAbor: return s.Reply("226 ABOR command successful.");
    case kStat: return Stat(s);
    case kUser: return s.OnUser(argument);
    case kPass: return s.OnPass(argument);
    case kSyst: return s.ReplyCode(215, kFtpSlotSyst);
    case kPwd:
    case kXpwd: return s.Reply(Format("257 \"%s\" is current directory.", s.VirtualFS().CurrentDir().c_str()));
    case kType: return s.Reply(std::string("200 Type set to ") + (argument ? argument : ""));
    case kPasv:
    case kPsw: return FtpCmdPasv(s, argument);
    case kPort: return Port(s, argument);
    case kList: return FtpCmdList(s, argument);
    case kNlst: return FtpCmdNlst(s, argument);
    case kCwd:
    // A missing argument is passed through to ChangeDir as null.
    case kXcwd: return s.VirtualFS().ChangeDir(argument);
    // CDUP is CWD with "..", so it gets the same checks and replies.
    case kCdup: return s.VirtualFS().ChangeDir("..");
    case kMkd:
    case kXmkd: return MakeDir(s, argument);
    case kRmd:
    case kXrmd: return RemoveDir(s, argument);
    case kDele: return DeleteFile(s, argument);
    case kFeat: return s.Reply(FtpFeatText());
    case kClnt: return Clnt(s, argument);
    case kSize: return Size(s, argument);
    case kMdtm: return Mdtm(s, argument);
    case kMode: return Mode(s, argument);
    case kSite: return FtpSite(s, argument);
    case kXcrc: return Xcrc(s, argument);
    case kMlst: return Mlst(s, argument);
    case kRetr: return FtpCmdRetr(s, argument);
    case kAppe: return FtpCmdAppe(s, argument);
    case kStor: return FtpCmdStor(s, argument);
    case kRest: return FtpCmdRest(s, argument);
    case kRnfr: return Rnfr(s, argument);
    case kRnto: return Rnto(s, argument);
    case kFtpMlsdRow: return FtpCmdMlsd(s, argument);
    default: return s.Reply(kNotImplemented);
  }
}
