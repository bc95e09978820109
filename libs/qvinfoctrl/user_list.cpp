/*
 * Two account-file helpers. QVIRemoveConfig formats a path and deletes that file. QVIGetUserList
 * takes a folder in the caller's 4096-byte buffer and overwrites it with up to 64 account names
 * found as *.ini files. Each name is stored without ".ini" in its own zero-padded 64-byte slot, so
 * slot k starts at byte 64*k.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/ini_ctrl.h"

int QVIRemoveConfig(const char* pathFormat, ...) {
  char path[4096];
  va_list args;
  va_start(args, pathFormat);
  int n = std::vsnprintf(path, sizeof(path), pathFormat, args);
  va_end(args);
  // A formatting error or a cut path returns 0 without deleting, so a truncated path can never
  // remove another file.
  if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return 0;
  return QVFDeleteFile(path);
}

int QVIGetUserList(char (&folderAndResult)[4096]) {
  constexpr size_t kSlot = 64, kSlots = 64;
  // The folder is copied out first, because the same buffer is cleared and reused for the result.
  std::string folder(folderAndResult, strnlen(folderAndResult, sizeof(folderAndResult)));
  std::memset(folderAndResult, 0, sizeof(folderAndResult));
  QVFFileFind find;
  size_t count = 0;
  // 64 slots of 64 bytes fill the 4096-byte buffer exactly, so the search stops at 64 names.
  for (int ok = find.FindFirst(folder.c_str(), "*.ini"); ok && count < kSlots; ok = find.FindNext()) {
    size_t len = std::strlen(find.name);
    // A name of four characters or fewer, such as ".ini" alone, would leave an empty account name.
    if (len <= 4 || find.IsFolder()) continue;
    // A cut name would name another account's file.
    if (len - 4 >= kSlot) {
      std::fprintf(stderr, "qvinfoctrl: account file name too long, skipped: %s\n", find.name);
      continue;
    }
    std::memcpy(folderAndResult + count * kSlot, find.name, len - 4);
    ++count;
  }
  return static_cast<int>(count);
}
