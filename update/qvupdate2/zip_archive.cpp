/*
 * Connects minizip to the platform file layer by filling its 64-bit file function table with
 * callbacks that work on a heap Stream holding a descriptor plus error and written flags.
 * ZipReader opens an archive through that table, walks its central directory and streams the
 * current entry's data in 64 KiB pieces. ZipWriter creates an archive, deflates whole files into
 * it and remembers any failed entry. A Stream is made in OpenFn and deleted in CloseFn, which also
 * syncs the file when anything was written, so a write or sync failure becomes a failed close.
 */
#include "zip_archive.h"

#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/wall_clock.h"

namespace qvupd {
namespace {

// Per-open state: error records a failed read or write for ErrorFn and CloseFn; wrote decides
// whether CloseFn must sync.
struct Stream {
  int fd = -1;
  bool error = false;
  bool wrote = false;
};

voidpf OpenFn(voidpf, const void* name, int mode) {
  qvplat::OpenMode how;
  // Read-only opens need an existing file; a create request truncates; any other write mode opens
  // read-write and creates the file when absent.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
    how = qvplat::OpenMode::kReadExisting;
  else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
    how = qvplat::OpenMode::kReadWriteTrunc;
  else
    how = qvplat::OpenMode::kReadWriteCreate;
  int fd = qvplat::OpenFile(static_cast<const char*>(name), how, 0644);
  // A null handle tells minizip the open failed.
  if (fd < 0) return nullptr;
  return new Stream{fd};
}

uLong ReadFn(voidpf, voidpf s, void* buf, uLong size) {
  auto* st = static_cast<Stream*>(s);
  long n = qvplat::ReadFile(st->fd, buf, size);
  // A failed read returns 0 like end of file; the error flag, reported through ErrorFn, tells the
  // two apart.
  if (n < 0) {
    st->error = true;
    return 0;
  }
  return static_cast<uLong>(n);
}

uLong WriteFn(voidpf, voidpf s, const void* buf, uLong size) {
  auto* st = static_cast<Stream*>(s);
  st->wrote = true;
  if (!qvplat::WriteFile(st->fd, buf, size)) {
    st->error = true;
    return 0;
  }
  // The full size is reported only after WriteFile succeeded for the whole buffer.
  return size;
}

ZPOS64_T TellFn(voidpf, voidpf s) {
  int64_t at = qvplat::SeekFile(static_cast<Stream*>(s)->fd, 0, 1);
  // A failed tell becomes all ones, the unsigned form of -1.
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long SeekFn(voidpf, voidpf s, ZPOS64_T offset, int origin) {
  // Maps minizip's origins onto whence 0, 1 and 2 (start, current, end); any other origin counts
  // as end.
  int whence = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? 1 : 2;
  return qvplat::SeekFile(static_cast<Stream*>(s)->fd, static_cast<int64_t>(offset), whence) < 0 ? -1 : 0;
}

int CloseFn(voidpf, voidpf s) {
  auto* st = static_cast<Stream*>(s);
  // An archive is trusted (and its sources deleted) only once it is on disk.
  bool ok = !st->error && (!st->wrote || qvplat::SyncFile(st->fd));
  qvplat::CloseFile(st->fd);
  delete st;
  // 0 on success, -1 when a read or write failed or the sync did not succeed; the Stream is freed
  // either way.
  return ok ? 0 : -1;
}

int ErrorFn(voidpf, voidpf s) { return static_cast<Stream*>(s)->error ? 1 : 0; }

zlib_filefunc64_def PlatformFiles() {
  zlib_filefunc64_def f{};
  f.zopen64_file = OpenFn;
  f.zread_file = ReadFn;
  f.zwrite_file = WriteFn;
  f.ztell64_file = TellFn;
  f.zseek64_file = SeekFn;
  f.zclose_file = CloseFn;
  f.zerror_file = ErrorFn;
  return f;
}

}  // namespace

bool ZipReader::Open(const std::string& path) {
  // Closes any archive already open, so a reader can be reused.
  Close();
  zlib_filefunc64_def files = PlatformFiles();
  zip_ = unzOpen2_64(path.c_str(), &files);
  return zip_ != nullptr;
}

void ZipReader::Close() {
  if (zip_) unzClose(zip_);
  zip_ = nullptr;
}

bool ZipReader::ForEach(const std::function<bool(const ZipEntry&)>& visit) {
  if (!zip_) return false;
  int rc = unzGoToFirstFile(zip_);
  // An archive with no entries counts as fully visited.
  if (rc == UNZ_END_OF_LIST_OF_FILE) return true;
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    char name[4096];
    if (unzGetCurrentFileInfo64(zip_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    if (info.size_filename >= sizeof name) return false;  // a name that does not fit is not cut silently
    ZipEntry e;
    e.name.assign(name, info.size_filename);
    // minizip gives the full year and std::tm counts years since 1900, so a stored year Y becomes
    // Y - 1900; months are 0-based in both and pass unchanged.
    e.time.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    e.time.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    e.time.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    e.time.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    e.time.tm_min = static_cast<int>(info.tmu_date.tm_min);
    e.time.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    e.time.tm_isdst = -1;
    e.size = info.uncompressed_size;
    // Only when the high byte of the version made by is 3 (Unix) do the upper 16 bits of the
    // external attributes hold a mode; 07777 keeps permission, setuid, setgid and sticky bits, so
    // 0100644 gives 0644.
    if ((info.version >> 8) == 3) e.unixMode = static_cast<uint32_t>(info.external_fa >> 16) & 07777;
    if (!visit(e)) return false;
    rc = unzGoToNextFile(zip_);
  }
  return rc == UNZ_END_OF_LIST_OF_FILE;
}

bool ZipReader::ReadCurrent(const std::function<bool(const void*, size_t)>& sink) {
  // Opens the entry ForEach is positioned on; with no archive open or a failed open, nothing is
  // read.
  if (!zip_ || unzOpenCurrentFile(zip_) != UNZ_OK) return false;
  std::vector<char> buf(64 * 1024);
  bool ok = true;
  for (;;) {
    int n = unzReadCurrentFile(zip_, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!sink(buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  // Reports a CRC mismatch once the whole entry was read.
  if (unzCloseCurrentFile(zip_) != UNZ_OK) ok = false;
  return ok;
}

ZipWriter::~ZipWriter() {
  // An archive not closed through Close is finished here, with its result ignored.
  if (zip_) zipClose(zip_, nullptr);
}

bool ZipWriter::Create(const std::string& path) {
  zlib_filefunc64_def files = PlatformFiles();
  failed_ = false;
  // APPEND_STATUS_CREATE starts a new archive, which OpenFn maps to a truncating open.
  zip_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
  return zip_ != nullptr;
}

int ZipWriter::Add(const std::string& entryName, const std::string& source) {
  // Once a write failed the archive is lost anyway; stop feeding it.
  if (!zip_ || failed_) return -1;
  qvplat::PathInfo st;
  // Only regular files are added; a directory or missing source returns -1 without marking the
  // archive failed.
  if (!qvplat::StatPath(source.c_str(), false, &st) || st.kind != qvplat::PathKind::kFile) return -1;
  int fd = qvplat::OpenFile(source.c_str(), qvplat::OpenMode::kReadExisting);
  if (fd < 0) return -1;
  zip_fileinfo zi{};
  std::tm t{};
  // When the local time cannot be had, the entry keeps a zeroed date.
  if (qvplat::LocalTime(st.modified, &t)) {
    zi.tmz_date.tm_sec = t.tm_sec;
    zi.tmz_date.tm_min = t.tm_min;
    zi.tmz_date.tm_hour = t.tm_hour;
    zi.tmz_date.tm_mday = t.tm_mday;
    zi.tmz_date.tm_mon = t.tm_mon;
    zi.tmz_date.tm_year = t.tm_year + 1900;
  }
  // Requests zip64 for the entry once the source reaches 0xffffffff bytes, the limit of 32-bit
  // size fields.
  int big = st.size >= 0xffffffffULL ? 1 : 0;
  if (zipOpenNewFileInZip64(zip_, entryName.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, big) != ZIP_OK) {
    qvplat::CloseFile(fd);
    failed_ = true;
    return -1;
  }
  std::vector<char> buf(64 * 1024);
  int rc = 0;
  for (;;) {
    long n = qvplat::ReadFile(fd, buf.data(), buf.size());
    if (n < 0) {
      rc = -1;
      break;
    }
    if (n == 0) break;
    if (zipWriteInFileInZip(zip_, buf.data(), static_cast<unsigned>(n)) != ZIP_OK) {
      rc = -1;
      break;
    }
  }
  qvplat::CloseFile(fd);
  // Closed even after a failed read or write so the entry is ended; a failure here also counts.
  if (zipCloseFileInZip(zip_) != ZIP_OK) rc = -1;
  // A half-written entry spoils the archive: nothing in it may count as kept.
  if (rc != 0) failed_ = true;
  return rc;
}

bool ZipWriter::Close() {
  if (!zip_) return false;
  int rc = zipClose(zip_, nullptr);
  zip_ = nullptr;
  // False when zipClose fails or any earlier entry failed, even if the directory was written.
  return rc == ZIP_OK && !failed_;
}

}  // namespace qvupd
