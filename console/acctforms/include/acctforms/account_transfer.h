// Export Config and Import Config of the account list without Qt: accounts
// fetched and written to files, and one file read, matched against the list
// and sent. The questions and messages go through the caller.
// Threads: the caller's; one exchange at a time on the connection.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "acctforms/account_files.h"

class CSrvConnect;

namespace acctforms {

struct ExportResult {
  int written = 0;
  bool fetchFailed = false;            // the export ended at an account that could not be fetched
  std::vector<std::string> notWritten;  // names (GBK) that make no file name, or whose file failed
};
// Every id in order into folder; an FTP user's file holds its own folders and rules only.
ExportResult ExportAccounts(CSrvConnect& connection, int kind, uint32_t domain, const std::vector<uint32_t>& ids,
                            const std::string& folder);

enum class OverwriteAnswer { Yes, No, Cancel };

struct ImportResult {
  FileRefusal refusal = FileRefusal::None;
  bool cancelled = false;
  bool sent = false;
  uint32_t setResult = 0;  // of the set command, when sent
  std::string name;        // the account name sent (GBK)
};
// The file's bytes into the list of kind: the head checked, the account found
// in cache by id or by name (ask, given the found account's name since a match by
// id may be another account, decides: Yes replaces it, No adds it as
// "name_<number>"), then the set command. Nothing is sent after a refusal or Cancel.
using OverwriteQuestion = std::function<OverwriteAnswer(const std::string& existingName)>;
ImportResult ImportAccount(CSrvConnect& connection, int kind, uint32_t domain, const std::string& bytes,
                           const std::vector<CachedAccount>& cache, const OverwriteQuestion& ask,
                           uint32_t number);

// Reads a whole file of less than 1 MiB; false when it cannot be opened or is larger.
bool ReadAccountFileBytes(const std::string& path, std::string* bytes);

}  // namespace acctforms
