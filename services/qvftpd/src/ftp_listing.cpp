/*
 * Builds the text of directory listings: Unix-style lines with a date showing the time for recent
 * entries and the year otherwise, fact lines with UTC Modify stamps, or bare names. FtpListFolder
 * walks one folder with the finder and appends a line for each entry that the link, time and mask
 * checks keep, collecting the names the finder could not report. FtpListMapping adds one folder
 * line for a mapped folder, and FtpLeftOutLine sums the collected names into one bounded line.
 */
#include "ftp_listing.h"

#include <algorithm>
#include <cstdio>

#include "ftp_beneath.h"
#include "ftp_commands.h"
#include "platform/wall_clock.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvmemory/data.h"
#include "qvmemory/gbk_text.h"
#include "qvplus/rule_checks.h"

namespace {

// Month names of the listing are English whatever the locale.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AppendText(QVMData* out, const std::string& text) { out->Append(text.data(), text.size()); }

}  // namespace

// The time form is used while today is below year*400 + month*32 + day + 350 of the entry's date;
// otherwise the year form is used, with two spaces before the year for mapped folders.
std::string FtpListDate(const std::tm& t, int32_t today, bool mappedFolder) {
  int year = t.tm_year + 1900;
  int month = t.tm_mon + 1;
  char text[48];
  // The index is normalised, so a tm_mon of -1 gives (−1 + 12) % 12 = 11, which is "Dec".
  const char* name = kMonths[(t.tm_mon % 12 + 12) % 12];
  if (today < year * 400 + month * 32 + t.tm_mday + 350)
    std::snprintf(text, sizeof text, " %s %02d %02d:%02d ", name, t.tm_mday, t.tm_hour, t.tm_min);
  else
    std::snprintf(text, sizeof text, mappedFolder ? " %s %02d  %d " : " %s %02d %d ", name, t.tm_mday, year);
  return text;
}

std::string FtpListEntryLine(const char* name, bool folder, uint64_t size, const std::tm& local,
                             const FtpListingOptions& options) {
  // Names only: the bare name ends the line, with no mode, size or date.
  if (options.namesOnly) return std::string(name) + "\r\n";
  std::string line = folder ? "drw-rw-rw-" : "-rw-rw-rw-";
  line += " 1 user group ";
  line += FtpSizeDigits(size);
  line += FtpListDate(local, options.today, false);
  line += name;
  line += "\r\n";
  return line;
}

std::string FtpFactsLine(const char* name, bool folder, uint64_t size, int64_t writeTime) {
  std::tm t{};
  // When the time cannot be converted, the entry becomes an empty string and adds nothing to the
  // listing.
  if (!qvplat::UtcTime(writeTime, &t)) return "";
  char text[128];
  if (folder)
    std::snprintf(text, sizeof text, "Type=dir;Modify=%04d%02d%02d%02d%02d%02d;Win32.ea=0x00000810; ",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  else
    std::snprintf(text, sizeof text, "Type=file;Size=%llu;Modify=%04d%02d%02d%02d%02d%02d;Win32.ea=0x00000820; ",
                  static_cast<unsigned long long>(size), t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
  return std::string(text) + name + "\r\n";
}

bool FtpFileShown(const char* name, const std::tm& local, uint64_t size, const tagFileMask* masks) {
  // The mask check gets the local date as a YYYYMMDD number and the size in whole KiB, so a
  // 5000-byte file checks as 4.
  unsigned long date = (local.tm_year + 1900) * 10000UL + (local.tm_mon + 1) * 100UL + local.tm_mday;
  return QVPCheckFileMask(1, 1, name, date, static_cast<unsigned long>(size / 1024), masks, 8) != 0;
}

void FtpNamesLeftOut::Add(const std::string& printable) {
  ++count;
  // count includes every name, but only the first kShown are kept for display.
  if (shown.size() < kShown) shown.push_back(printable);
}

namespace {

// A printable name cut to max bytes (with "...") where no \xNN escape is split.
std::string CutPrintable(const std::string& name, size_t max) {
  if (name.size() <= max) return name;
  size_t cut = max - 3;
  const size_t escape = name.rfind('\\', cut);
  // With max 10, "abcdef\x41ghij" (14 chars) gives cut 7; the escape at 6 would be split, since 6
  // + 4 > 7, so the result is "abcdef...".
  if (escape != std::string::npos && escape + 4 > cut) cut = escape;
  return name.substr(0, cut) + "...";
}

}  // namespace

std::string FtpLeftOutLine(const char* command, const std::string& virtualDir, const FtpNamesLeftOut& names) {
  // The folder is cut so that the count always shows; each name (ASCII by
  // now) gets a share, so that one long name does not hide the others.
  constexpr size_t kDirMax = 120;
  constexpr size_t kNameMax = 56;
  constexpr size_t kMore = 5;  // ", ..."
  std::string line = std::string(command) + " ";
  const size_t keep = qvm::CutGbk(virtualDir, kDirMax);
  line.append(virtualDir, 0, keep);
  if (keep < virtualDir.size()) line += "...";
  line += ": " + std::to_string(names.count) + " names could not be listed: ";
  size_t listed = 0;
  for (const std::string& name : names.shown) {
    const std::string separator = listed ? ", " : "";
    const size_t used = line.size() + separator.size() + kMore;
    // Each name's share is the smaller of 56 bytes and what the line limit leaves after the
    // separator and the reserved ", ..."; the loop stops once fewer than 8 bytes are left.
    const size_t room = std::min(kNameMax, used < kFtpLeftOutLineMax ? kFtpLeftOutLineMax - used : 0);
    if (room < 8) break;
    line += separator + CutPrintable(name, room);
    ++listed;
  }
  // This marks names that were counted but not printed, whether beyond kShown or left out for lack
  // of room.
  if (listed < names.count) line += listed ? ", ..." : "...";
  return line;
}

void FtpListFolder(FtpBeneath& folder, const tagFileMask* masks, bool withSelf, const FtpListingOptions& options,
                   QVMData* out, FtpNamesLeftOut* leftOut) {
  const std::string start = folder.FolderPath();
  // With no folder path, nothing is appended and nothing is added to leftOut.
  if (start.empty()) return;
  QVFFileFind find;
  for (int more = find.FindFirst((start + "/").c_str(), "*"); more; more = find.FindNext()) {
    // Self and parent entries are skipped in fact listings, and in ordinary ones unless withSelf
    // asks for them.
    if ((!withSelf || options.facts) && QVFIsSelfDir(find.name)) continue;
    // A link is listed only when the child stays inside the folder; any other link is dropped
    // without a note.
    if (find.isLink && !folder.ChildStaysInside(find.name)) continue;
    std::tm local{};
    if (!qvplat::LocalTime(find.lastWriteTime, &local)) continue;
    // The masks apply only to files; folders always appear.
    if (!find.IsFolder() && !FtpFileShown(find.name, local, find.size, masks)) continue;
    AppendText(out, options.facts ? FtpFactsLine(find.name, find.IsFolder(), find.size, find.lastWriteTime)
                                  : FtpListEntryLine(find.name, find.IsFolder(), find.size, local, options));
  }
  // The names the finder could not return are added to leftOut after the walk.
  for (const QVFFileFind::LeftOutName& left : find.LeftOut()) leftOut->Add(left.name);
  find.FindClose();
}

void FtpListMapping(const tagMapedPath& mapping, const FtpListingOptions& options, QVMData* out) {
  if (options.namesOnly) {
    AppendText(out, std::string(mapping.name) + "\r\n");
    return;
  }
  if (!mapping.path[0]) return;
  QVFFileFind find;
  // A missing mapped path is created first, so that the finder can read its date for the line.
  if (!QVFIsExist(mapping.path, 1)) QVFCreateDirectory(mapping.path);
  if (!find.FindFirst2(mapping.path)) return;
  std::tm local{};
  if (!qvplat::LocalTime(find.lastWriteTime, &local)) return;
  if (options.facts) return AppendText(out, FtpFactsLine(mapping.name, true, 0, find.lastWriteTime));
  // A mapped folder always shows size 0, padded to the size column.
  std::string line = "drw-rw-rw- 1 user group              0";
  line += FtpListDate(local, options.today, true);
  line += mapping.name;
  line += "\r\n";
  AppendText(out, line);
}
