/*
 * Builds, checks and edits account export files, each an 8-byte header followed by one account's
 * fixed-length data part. The header holds two host-order words: the type, 1024 plus the kind, and
 * the data length. Import and export code looks up a kind's table entry with FileKind, then uses
 * the other functions to build or check a file, read or rewrite the id and the 64-byte GBK name
 * inside the data, pick a renamed name on a clash, and turn a name into a file name before
 * writing.
 */
#include "acctforms/account_files.h"

#include <cstring>
#include <strings.h>

#include "concore/text_boundary.h"
#include "platform/files.h"
#include "qvmemory/gbk_text.h"

namespace acctforms {

namespace {

// Each entry sits at the index equal to its own kind number, so FileKind can index the table
// directly.
constexpr AccountFileKind kKinds[] = {
    {0, 1875, ".ucfg", 0, 16},  {1, 52398, ".fcfg", 0, 12},     {2, 50581, ".gcfg", 0, 9},
    {3, 6387, ".fscfg", 0, 16}, {4, 3746, ".ftcfg", 0, 872},    {5, 767131, ".dscfg", 4, 20},
    {6, 133710, ".dtcfg", 4, 23},
};
constexpr size_t kNameField = 64;

// Reads the host-order word at `at`, or returns 0 when fewer than 4 bytes remain, so a short
// buffer yields 0 rather than a read past its end.
uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t w = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&w, bytes.data() + at, 4);
  return w;
}

}  // namespace

// Any kind of 7 or more yields null, which callers treat as an unknown kind.
const AccountFileKind* FileKind(uint32_t kind) { return kind < std::size(kKinds) ? &kKinds[kind] : nullptr; }

// `data` must hold at least kind.dataLength bytes. For example, kind 1 gives a file of 8 + 52398
// bytes.
std::string BuildAccountFile(const AccountFileKind& kind, const void* data) {
  std::string bytes(8, '\0');
  const uint32_t type = 1024 + kind.kind;
  const uint32_t length = static_cast<uint32_t>(kind.dataLength);
  std::memcpy(&bytes[0], &type, 4);
  std::memcpy(&bytes[4], &length, 4);
  bytes.append(static_cast<const char*>(data), kind.dataLength);
  return bytes;
}

FileRefusal CheckAccountFile(const AccountFileKind& kind, const std::string& bytes) {
  // Sizes under 8 bytes, or at or above kAccountFileCap, are a load error rather than a data
  // error.
  if (bytes.size() < 8 || bytes.size() >= kAccountFileCap) return FileRefusal::LoadError;
  // The type must name this kind, and the length word must equal both the bytes that follow and
  // the kind's fixed length, so truncated or padded files are refused.
  if (Word(bytes, 0) != 1024 + kind.kind || Word(bytes, 4) != bytes.size() - 8 || Word(bytes, 4) != kind.dataLength)
    return FileRefusal::DataError;
  return FileRefusal::None;
}

uint32_t FileAccountId(const AccountFileKind& kind, const std::string& data) { return Word(data, kind.idOffset); }

// The 64-byte field is read up to its first NUL, then cut with qvm::CutGbk against a 63-byte
// limit. A data part too short to hold the field gives an empty name.
std::string FileAccountName(const AccountFileKind& kind, const std::string& data) {
  if (data.size() < kind.nameOffset + kNameField) return {};
  const char* field = data.data() + kind.nameOffset;
  std::string name(field, ::strnlen(field, kNameField));
  name.resize(qvm::CutGbk(name, kNameField - 1));
  return name;
}

// When the data is too short to hold the id word, nothing is written and no error is reported.
void SetFileAccountId(const AccountFileKind& kind, std::string* data, uint32_t id) {
  if (data->size() >= kind.idOffset + 4) std::memcpy(&(*data)[kind.idOffset], &id, 4);
}

// The whole field is zeroed first, so no tail of a longer old name survives behind the new one.
void SetFileAccountName(const AccountFileKind& kind, std::string* data, const std::string& gbk) {
  if (data->size() < kind.nameOffset + kNameField) return;
  char* field = &(*data)[kind.nameOffset];
  const size_t n = qvm::CutGbk(gbk, kNameField - 1);
  std::memset(field, 0, kNameField);
  std::memcpy(field, gbk.data(), n);
}

// Returns the first entry matching either the id or the name, the name compared
// case-insensitively, or -1 when none does.
int FindCachedAccount(const std::vector<CachedAccount>& cache, uint32_t id, const std::string& name) {
  for (size_t i = 0; i < cache.size(); ++i)
    if (cache[i].id == id || ::strcasecmp(cache[i].name.c_str(), name.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

// The room is 63 bytes minus the suffix. For number 12 the suffix is "_12", leaving 60 bytes for
// the cut name, so the result still fits the 63-byte limit.
std::string RenamedAccountName(const std::string& gbk, uint32_t number) {
  const std::string suffix = "_" + std::to_string(number);
  const size_t room = kNameField - 1 - suffix.size();
  return gbk.substr(0, qvm::CutGbk(gbk, room)) + suffix;
}

// Besides ".", ".." and empty names, this refuses any name that does not convert to UTF-8 and back
// to the same GBK bytes, so the file name always maps back to the stored name.
bool ExportFileName(const std::string& gbk, const AccountFileKind& kind, std::string* fileName) {
  if (gbk.empty() || gbk == "." || gbk == "..") return false;
  const std::string native = GbkToUtf8(gbk);
  std::string back;
  if (!Utf8ToGbk(native, &back) || back != gbk) return false;
  // Checked on the native form: a GBK trail byte may be 0x5C, a UTF-8 one never.
  for (unsigned char c : native)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  *fileName = native + kind.extension;
  return true;
}

// Writes through qvplat::ReplaceFileContent with mode 0600.
bool WriteAccountFile(const std::string& folder, const std::string& fileName, const std::string& bytes) {
  const std::string path = folder + "/" + fileName;
  return qvplat::ReplaceFileContent(path.c_str(), bytes.data(), bytes.size(), 0600);
}

}  // namespace acctforms
