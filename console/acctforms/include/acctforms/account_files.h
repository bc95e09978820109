// Account files: one account per file, the type word 1024 + kind, the length
// of the data and the data (the record as the get command returned it; for the
// database kinds the status word and the record). The reader refuses a file
// whose head or length is not exactly the kind's, so nothing short or foreign
// is ever sent. Names come from the daemon: one that could name another folder
// or has no form in the file system's encoding is not written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace acctforms {

struct AccountFileKind {
  uint32_t kind;
  size_t dataLength;  // L of the head
  const char* extension;
  size_t idOffset;    // in the data
  size_t nameOffset;  // in the data; a 64-byte field
};
// Kinds 0 to 6; nullptr for any other.
const AccountFileKind* FileKind(uint32_t kind);

constexpr size_t kAccountFileCap = 1 << 20;

// Head and data; data must hold the kind's length.
std::string BuildAccountFile(const AccountFileKind& kind, const void* data);

enum class FileRefusal { None, LoadError, DataError };
// The bytes as read from a file: "Load File Error!" for a size below 8 or of
// 1 MiB or more, "File Data Error!" for another type word or a length word that
// is not the file's or not the kind's.
FileRefusal CheckAccountFile(const AccountFileKind& kind, const std::string& bytes);

uint32_t FileAccountId(const AccountFileKind& kind, const std::string& data);
std::string FileAccountName(const AccountFileKind& kind, const std::string& data);  // GBK
void SetFileAccountId(const AccountFileKind& kind, std::string* data, uint32_t id);
void SetFileAccountName(const AccountFileKind& kind, std::string* data, const std::string& gbk);

// The first cached account whose id equals id or whose name equals name
// without regard to ASCII case; -1 when none.
struct CachedAccount {
  uint32_t id;
  std::string name;  // GBK
};
int FindCachedAccount(const std::vector<CachedAccount>& cache, uint32_t id, const std::string& name);

// name + "_" + number, the name cut between characters so that the whole
// fits a 64-byte field.
std::string RenamedAccountName(const std::string& gbk, uint32_t number);

// The file name (file system encoding) of an exported account; false for an
// empty name, ".", "..", one holding '/', '\', ':' or a control character, or
// one without a form in the file system's encoding.
bool ExportFileName(const std::string& gbk, const AccountFileKind& kind, std::string* fileName);

// Writes folder/fileName whole under a temporary name, mode 0600.
bool WriteAccountFile(const std::string& folder, const std::string& fileName, const std::string& bytes);

}  // namespace acctforms
