/*
 * Moves accounts between the server and export files. Export fetches each id, cleans FTP users'
 * folders and rules, names the file after the account and writes it. Import checks a file's bytes
 * and refuses names no file could carry. On a clash with a cached account it asks whether to
 * overwrite, rename or cancel, then sends the record with the chosen id.
 */
#include "acctforms/account_transfer.h"

#include "acctforms/account_sheet_form.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "qvftpsrv/ftp_records.h"

namespace acctforms {

namespace {

// The record inside a file's data part (after the status word for kinds 5 and 6).
size_t RecordOffset(const AccountSheetKind& kind) { return kind.statusInFile ? 4 : 0; }

// Only FTP users (kind 1) are cleaned, and only when the data holds a whole record.
void CleanFtpUser(int kind, std::string* data) {
  if (kind == 1 && data->size() >= sizeof(tagAccountFTPUser))
    KeepOwnFtpFolders(reinterpret_cast<tagAccountFTPUser*>(data->data()));
}

}  // namespace

// The first failed fetch stops the loop and the remaining ids are not tried. A name that cannot
// form a file name, or a failed write, only adds that name to notWritten and moves on. An unknown
// kind returns the default result.
ExportResult ExportAccounts(CSrvConnect& connection, int kind, uint32_t domain, const std::vector<uint32_t>& ids,
                            const std::string& folder) {
  ExportResult result;
  const AccountSheetKind* sheet = SheetKind(kind);
  const AccountFileKind* file = FileKind(static_cast<uint32_t>(kind));
  if (!sheet || !file) return result;
  for (uint32_t id : ids) {
    std::string data;
    if (!FetchAccount(connection, *sheet, domain, id, &data)) {
      result.fetchFailed = true;
      break;
    }
    CleanFtpUser(kind, &data);
    const std::string name = FileAccountName(*file, data);
    std::string fileName;
    if (!ExportFileName(name, *file, &fileName) ||
        !WriteAccountFile(folder, fileName, BuildAccountFile(*file, data.data()))) {
      result.notWritten.push_back(name);
      continue;
    }
    ++result.written;
  }
  return result;
}

ImportResult ImportAccount(CSrvConnect& connection, int kind, uint32_t domain, const std::string& bytes,
                           const std::vector<CachedAccount>& cache, const OverwriteQuestion& ask,
                           uint32_t number) {
  ImportResult result;
  const AccountSheetKind* sheet = SheetKind(kind);
  const AccountFileKind* file = FileKind(static_cast<uint32_t>(kind));
  if (!sheet || !file) {
    result.refusal = FileRefusal::DataError;
    return result;
  }
  // A failed check leaves the refusal in the result with nothing sent.
  result.refusal = CheckAccountFile(*file, bytes);
  if (result.refusal != FileRefusal::None) return result;
  // Strips the 8-byte header, leaving the data part that the offsets in the file kind refer to.
  std::string data = bytes.substr(8);
  result.name = FileAccountName(*file, data);
  // A name that could not name a file is no account name this console makes
  // ("../x"): refused before anything is sent.
  std::string asFile;
  if (!ExportFileName(result.name, *file, &asFile)) {
    result.refusal = FileRefusal::DataError;
    return result;
  }
  uint32_t id = 0;
  const int match = FindCachedAccount(cache, FileAccountId(*file, data), result.name);
  if (match >= 0) {
    // Yes reuses the cached account's id, so the send overwrites it. No keeps id 0 and appends
    // "_number" to the name. Without a match the id also stays 0.
    switch (ask(cache[static_cast<size_t>(match)].name)) {
      case OverwriteAnswer::Cancel: result.cancelled = true; return result;
      case OverwriteAnswer::Yes: id = cache[static_cast<size_t>(match)].id; break;
      case OverwriteAnswer::No:
        result.name = RenamedAccountName(result.name, number);
        SetFileAccountName(*file, &data, result.name);
        break;
    }
  }
  // Sending id 0 makes the file's account go in under the id chosen above rather than the one
  // stored in the file.
  SetFileAccountId(*file, &data, id);
  CleanFtpUser(kind, &data);
  // RecordOffset skips the status word of kinds 5 and 6, because SendAccount takes the bare
  // record.
  result.setResult = SendAccount(connection, *sheet, domain, id, data.data() + RecordOffset(*sheet));
  result.sent = true;
  return result;
}

// Reads in 64 KiB chunks. A read error, or reaching kAccountFileCap, returns false, so oversized
// files are refused before parsing. An empty file returns true with no bytes, and CheckAccountFile
// later refuses it as a load error.
bool ReadAccountFileBytes(const std::string& path, std::string* bytes) {
  // A FIFO chosen in the dialog would block the console for good.
  const int fd = qvplat::OpenRegularForRead(path.c_str());
  if (fd < 0) return false;
  bytes->clear();
  char buf[65536];
  bool ok = true;
  for (;;) {
    const long n = qvplat::ReadFile(fd, buf, sizeof buf);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes->append(buf, static_cast<size_t>(n));
    if (bytes->size() >= kAccountFileCap) {
      ok = false;
      break;
    }
  }
  qvplat::CloseFile(fd);
  return ok;
}

}  // namespace acctforms
