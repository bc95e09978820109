/*
 * Fuzz entry for the account-file functions. It checks that an accepted file is exactly the head
 * plus the kind's data and that names fit their field. It also checks that renaming and setting
 * the id keep the record's length, and that an export file name holds no '/'.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acctforms/account_files.h"

// The first byte picks the kind; the rest is the file as read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The modulo keeps the kind in 0 to 6, so FileKind does not return nullptr here.
  const acctforms::AccountFileKind* kind = acctforms::FileKind(data[0] % 7);
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (acctforms::CheckAccountFile(*kind, bytes) != acctforms::FileRefusal::None) return 0;
  if (bytes.size() != 8 + kind->dataLength) std::abort();
  std::string record = bytes.substr(8);
  const std::string name = acctforms::FileAccountName(*kind, record);
  if (name.size() > 63) std::abort();
  // The largest 32-bit number gives the longest suffix, "_4294967295", so the name's cut to 64
  // bytes is tested.
  acctforms::SetFileAccountName(*kind, &record, acctforms::RenamedAccountName(name, 4294967295u));
  acctforms::SetFileAccountId(*kind, &record, 0);
  if (record.size() != kind->dataLength || acctforms::FileAccountId(*kind, record) != 0) std::abort();
  std::string file;
  if (acctforms::ExportFileName(name, *kind, &file) && file.find('/') != std::string::npos) std::abort();
  return 0;
}
