/*
 * Wraps one platform file descriptor in fd_, which is -1 whenever no file is open. Every method
 * checks fd_ first and reports failure when it is closed. The three open methods close any earlier
 * file, convert the GBK path to the file system's name and store the new descriptor. Read, Write
 * and the size and position calls pass through to the qvplat file calls.
 */
#include "qvfile/file64.h"

#include <string>
#include <strings.h>

#include "native_name.h"
#include "platform/files.h"
#include "platform/regular_file.h"

QVFFile64::~QVFFile64() { Close(); }

int QVFFile64::Open(const char* path, const char* mode, unsigned createMode) {
  // Closing first means a failed open leaves the object closed rather than still holding the
  // previous file.
  Close();
  std::string native;
  if (!path || !qvfile::ToNative(path, &native)) return 0;
  qvplat::OpenMode how = qvplat::OpenMode::kReadWriteTrunc;
  // strcasecmp also accepts "RB"; a null mode or any mode that is neither "rb" nor "rb+" falls
  // through to truncating.
  if (mode && strcasecmp(mode, "rb") == 0) how = qvplat::OpenMode::kReadExisting;
  else if (mode && strcasecmp(mode, "rb+") == 0) how = qvplat::OpenMode::kReadWriteCreate;
  fd_ = qvplat::OpenFile(native.c_str(), how, createMode);
  return fd_ >= 0 ? 1 : 0;
}

int QVFFile64::OpenRegular(const char* path, qvplat::PathInfo* info) {
  Close();
  std::string native;
  if (!path || !qvfile::ToNative(path, &native)) return 0;
  fd_ = qvplat::OpenRegularForRead(native.c_str(), info);
  return fd_ >= 0 ? 1 : 0;
}

int QVFFile64::CreateNew(const char* path, unsigned createMode) {
  Close();
  std::string native;
  if (!path || !qvfile::ToNative(path, &native)) return 0;
  fd_ = qvplat::CreateNewFile(native.c_str(), createMode);
  return fd_ >= 0 ? 1 : 0;
}

void QVFFile64::Close() {
  qvplat::CloseFile(fd_);
  fd_ = -1;
}

int QVFFile64::Read(void* buffer, unsigned long bytes, unsigned long* done) {
  if (done) *done = 0;
  if (fd_ < 0) return 0;
  unsigned long total = 0;
  char* p = static_cast<char*>(buffer);
  // ReadFile may return fewer bytes than asked, so the loop repeats until all have arrived. For
  // example, asking for 100 with 30 left returns 30, then 0, so *done is 30 and the result is 1.
  while (total < bytes) {
    long r = qvplat::ReadFile(fd_, p + total, bytes - total);
    // On an error *done stays 0, even when earlier passes had already read bytes.
    if (r < 0) return 0;
    if (r == 0) break;
    total += static_cast<unsigned long>(r);
  }
  if (done) *done = total;
  return 1;
}

int QVFFile64::Write(const void* buffer, unsigned long bytes) {
  if (fd_ < 0) return 0;
  return qvplat::WriteFile(fd_, buffer, bytes) ? 1 : 0;
}

int64_t QVFFile64::GetSize() { return fd_ < 0 ? -1 : qvplat::FileSizeOf(fd_); }

int QVFFile64::SetSize(int64_t size) {
  if (fd_ < 0 || size < 0) return 0;
  // The && skips truncating unless the seek reached size, and the position is left at size
  // afterwards.
  return qvplat::SeekFile(fd_, size, 0) == size && qvplat::TruncateFile(fd_, size) ? 1 : 0;
}

int64_t QVFFile64::GetPos() { return fd_ < 0 ? -1 : qvplat::SeekFile(fd_, 0, 1); }

int QVFFile64::SetPos(int64_t offset, unsigned long origin) {
  // An origin above 2 is refused here and never reaches SeekFile.
  if (fd_ < 0 || origin > 2) return 0;
  return qvplat::SeekFile(fd_, offset, static_cast<int>(origin)) >= 0 ? 1 : 0;
}

int QVFFile64::Eof() {
  if (fd_ < 0) return 0;
  int64_t pos = GetPos(), size = GetSize();
  return pos >= 0 && size >= 0 && pos >= size ? 1 : 0;
}
