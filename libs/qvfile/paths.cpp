/*
 * Path helpers over GBK system paths. Each file operation first converts its path to the file
 * system's encoding through native_name, fails when that conversion fails, then acts on the
 * converted name through the platform layer. The text helpers work on the GBK text itself and find
 * separators through QVFSlashPath, so a trail byte of a double-byte character is never read as a
 * backslash.
 */
#include "qvfile/paths.h"

#include <cerrno>
#include <cstring>

#include "native_name.h"
#include "platform/files.h"
#include "qvfile/file64.h"
#include "qvfile/file_find.h"
#include "qvfile/file_time.h"
#include "qvfile/safe_name.h"

// Collapses doubled separators, keeping a leading pair when collapseLeading is 0. It then adds or
// drops the trailing separator and swaps '/' for separator last. Example: "a//b/" with trailing 0
// gives "a/b", and "//srv//x" with collapseLeading 0 gives "//srv/x".
std::string QVFAlterPath(std::string_view path, int trailing, char separator, int collapseLeading) {
  // Normalised with '/' first: a '/' is never a GBK trail byte, while a '\\'
  // separator could not be told from one.
  const std::string slashed = QVFSlashPath(path);
  std::string out;
  out.reserve(slashed.size() + 1);
  for (size_t i = 0; i < slashed.size(); ++i) {
    // Index 1 meets a '/' already in out only when the path starts with '/', so this keeps a
    // leading "//" and no other pair.
    bool keepLeadingPair = !collapseLeading && i == 1;
    if (slashed[i] == '/' && !out.empty() && out.back() == '/' && !keepLeadingPair) continue;
    out += slashed[i];
  }
  // One-character paths stay as they are, so "/" remains the root instead of becoming empty.
  if (out.size() >= 2) {
    if (trailing && out.back() != '/') out += '/';
    if (!trailing && out.back() == '/') out.pop_back();
  }
  if (separator != '/')
    for (char& c : out)
      if (c == '/') c = separator;
  return out;
}

// Works in place. The text read stops at the first NUL or at size. Returns 0 when the result lost
// its last character to leave room for the terminator.
int QVFAlterPath(char* path, size_t size, int trailing, char separator, int collapseLeading) {
  if (!path || size == 0) return 0;
  std::string out = QVFAlterPath(std::string_view(path, strnlen(path, size)), trailing, separator, collapseLeading);
  int fits = 1;
  if (out.size() >= size) {  // only the added separator can make it longer
    out.pop_back();
    fits = 0;
  }
  std::memcpy(path, out.c_str(), out.size() + 1);
  return fits;
}

int QVFNativePath(const char* path, std::string* native) {
  return path && qvfile::ToNative(path, native) ? 1 : 0;
}

int QVFSystemPath(const char* native, std::string* path) {
  return native && qvfile::FromNative(native, path) ? 1 : 0;
}

int QVFCreateDirectory(const char* path) {
  if (!path) return 0;
  // The whole path or nothing: a folder made under a cut name would be another folder.
  std::string native;
  if (!qvfile::ToNative(path, &native) || !qvplat::FitsFileSystem(native)) return 0;
  qvplat::PathInfo info;
  // Mostly the folder or its parent stands already: the parents are made only
  // when the folder itself cannot be.
  if (!qvplat::MakeFolder(native.c_str()) && errno == ENOENT) {
    // Conversion keeps '/' where it was (both encodings are ASCII-compatible).
    for (size_t i = 1; i < native.size(); ++i) {
      // Makes each prefix in turn ("/a", then "/a/b", before "/a/b/c"), starting at 1 so the
      // root's own '/' is skipped. Failures are ignored because the final check decides.
      if (native[i] == '/') qvplat::MakeFolder(native.substr(0, i).c_str());
    }
    qvplat::MakeFolder(native.c_str());
  }
  // Judged by what stands afterwards, so a folder that already existed, or one reached through a
  // link, counts as made.
  return qvplat::StatPath(native.c_str(), true, &info) && info.kind == qvplat::PathKind::kFolder ? 1 : 0;
}

int QVFRemoveDirectory(const char* folder) {
  std::string native;
  if (!QVFNativePath(folder, &native)) return 0;
  return qvplat::RemoveTree(native.c_str()) ? 1 : 0;
}

int QVFDeleteFile(const char* path) {
  std::string native;
  if (!QVFNativePath(path, &native)) return 0;
  qvplat::PathInfo info;
  // Looked at without following links: a link is deleted itself, and a folder is never touched.
  if (!qvplat::StatPath(native.c_str(), false, &info) || info.kind == qvplat::PathKind::kFolder) return 0;
  if (qvplat::RemoveFile(native.c_str())) return 1;
  // A failed removal is retried once, and only for a plain file, after the owner write bit is
  // added.
  if (info.kind == qvplat::PathKind::kLink) return 0;
  qvplat::SetPermissions(native.c_str(), info.mode | 0200);
  return qvplat::RemoveFile(native.c_str()) ? 1 : 0;
}

int QVFSetFileAttrib(const char* path, unsigned char flags, QVFFile64* file, const uint64_t* writeTime,
                     const time_t* modTime) {
  std::string native;
  if (!QVFNativePath(path, &native)) return 0;
  bool ok = true;
  // The time is set through the open descriptor when there is one and writeTime is non-zero;
  // otherwise modTime, if given, is set by path.
  if (file && file->IsOpen() && writeTime && *writeTime) {
    ok = qvplat::SetFileTimeFd(file->Handle(), QVFSecondsFromFileTime(*writeTime));
  } else if (modTime) {
    ok = qvplat::SetFileTime(native.c_str(), *modTime);
  }
  qvplat::PathInfo info;
  if (!qvplat::StatPath(native.c_str(), true, &info)) return 0;
  // Read-only means no write bit for anyone. Undoing it adds only the owner's bit, and a failed
  // time set still fails the result.
  bool readOnly = (info.mode & 0222) == 0;
  bool wantReadOnly = (flags & QVF_READONLY) != 0;
  if (readOnly != wantReadOnly) {
    unsigned mode = wantReadOnly ? info.mode & ~0222u : info.mode | 0200u;
    ok = qvplat::SetPermissions(native.c_str(), mode) && ok;
  }
  return ok ? 1 : 0;
}

int64_t QVFGetDirSize(const char* folder, int recursive) {
  std::string native;
  if (!QVFNativePath(folder, &native)) return -1;
  return qvplat::TreeSize(native.c_str(), recursive != 0, 1);
}

int QVFIsExist(const char* path, int mask) {
  std::string native;
  if (!QVFNativePath(path, &native)) return 0;
  qvplat::PathInfo info;
  if (!qvplat::StatPath(native.c_str(), true, &info)) return 0;
  // Returns the matching bit of mask, not 1: a file tested with mask 3 gives 2. A missing path or
  // any other kind gives 0.
  if (info.kind == qvplat::PathKind::kFolder) return mask & 1;
  if (info.kind == qvplat::PathKind::kFile) return mask & 2;
  return 0;
}

// Both buffers are zeroed first. "/a/b/c" gives first "a" and second "b" and returns 1; "/a" gives
// first "a" and returns 0.
int QVFGetPathInfo(const char* path, char* first, size_t firstSize, char* second, size_t secondSize) {
  if (first && firstSize) std::memset(first, 0, firstSize);
  if (second && secondSize) std::memset(second, 0, secondSize);
  if (!path) return 0;
  std::string_view rest(path);
  if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  auto take = [&rest](char* out, size_t size) {
    size_t end = rest.find('/');
    std::string_view part = rest.substr(0, end);
    // A part that does not fit stays empty: cut, it could name another entry.
    if (out && size && !part.empty() && part.size() < size) std::memcpy(out, part.data(), part.size());
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // A part counts as present even when it did not fit and its buffer stayed empty.
    return !part.empty();
  };
  take(first, firstSize);
  return take(second, secondSize) ? 1 : 0;
}

int QVFIsSelfDir(const char* name) {
  if (!name) return 0;
  if (*name == '/') ++name;
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ? 1 : 0;
}

// Gives 1 for a ".." step anywhere, with either separator. "a/../b" gives 1, while "..a" and "a.."
// give 0.
int QVFHasParentStep(std::string_view text) {
  const std::string slashed = QVFSlashPath(text);
  const std::string_view path = slashed;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return 1;
    start = end + 1;
  }
  return 0;
}

int QVFReplaceFile(const char* path, const void* data, size_t n, unsigned mode) {
  std::string native;
  if (!QVFNativePath(path, &native)) return 0;
  return qvplat::ReplaceFileContent(native.c_str(), data, n, mode) ? 1 : 0;
}

int QVFReadWholeFile(const char* path, std::string* content) {
  content->clear();
  QVFFile64 file;
  // Reads 64 KiB blocks until a short read. A read error returns 0 with content holding what was
  // read so far.
  if (!file.Open(path, "rb")) return 0;
  char buf[65536];
  unsigned long got = 0;
  do {
    if (!file.Read(buf, sizeof(buf), &got)) return 0;
    content->append(buf, got);
  } while (got == sizeof(buf));
  return 1;
}
