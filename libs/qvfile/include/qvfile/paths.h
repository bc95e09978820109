// Paths and folders. Inside the system paths are GBK text with '/' separators
// and folders end in '/'. This is the one place where names cross into the file
// system: they are converted between GBK and the file system's encoding (setting
// [files] name_encoding, default UTF-8); a name that cannot be converted is
// refused (and logged), never mangled. All functions are thread-safe. Results are
// 1/0 truth values, sizes -1 when unknown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

class QVFFile64;

// Normalises in place: every '\' and '/' becomes separator; a separator right
// after another is dropped, except that a leading pair is kept when
// collapseLeading is 0 (a network path); then, when the result has at least 2
// characters, a trailing separator is added (trailing != 0) or removed. 0 when
// the buffer of size bytes has no room for the trailing separator (the path is
// then left without it).
int QVFAlterPath(char* path, size_t size, int trailing, char separator = '/', int collapseLeading = 1);
std::string QVFAlterPath(std::string_view path, int trailing, char separator = '/', int collapseLeading = 1);

// The file-system form of a GBK path, and the GBK form of a file-system path;
// 0 (and a log line) when it cannot be converted.
int QVFNativePath(const char* path, std::string* native);
int QVFSystemPath(const char* native, std::string* path);

// Creates every folder along the path. 1 when the folder exists afterwards;
// 0, and nothing made, for a path the file system cannot hold (never cut).
int QVFCreateDirectory(const char* path);
// Deletes the folder and everything below it, never following a symbolic link
// (a link is deleted as a link). The result of removing the folder itself.
int QVFRemoveDirectory(const char* folder);
// 0 when the file does not exist; else deletes it (a file without write bits too).
int QVFDeleteFile(const char* path);
// Sets the modification time (through file when it is open and writeTime, a
// FILETIME of 100 ns units since 1601, is non-zero; else by path from modTime
// when given), then makes the read-only state equal to flags & QVF_READONLY.
// Hidden and system have no stored form here and are left as they are.
int QVFSetFileAttrib(const char* path, unsigned char flags, QVFFile64* file, const uint64_t* writeTime,
                     const time_t* modTime);
// Sum of the regular files' sizes in the folder (and below it when recursive),
// never following symbolic links; pauses 1 ms after each folder. -1 when the
// folder cannot be read.
int64_t QVFGetDirSize(const char* folder, int recursive);
// A folder gives mask & 1, a file mask & 2, anything else (or nothing) 0.
int QVFIsExist(const char* path, int mask);
// The first and second components of a '/'-separated path (a leading '/'
// skipped), each in its zero-filled buffer; one that does not fit is left
// empty, never cut. 1 when a second exists.
int QVFGetPathInfo(const char* path, char* first, size_t firstSize, char* second, size_t secondSize);
// 1 for ".", "..", "/." and "/..".
int QVFIsSelfDir(const char* name);
// 1 when a component of the path ('/' or '\\' separated) is "..": a path from
// outside with such a step could climb out of the folder it is joined to.
int QVFHasParentStep(std::string_view path);

// Replaces the file so that a reader, or a crash at any moment, sees either the
// old or the new content (temporary file, sync, rename). A failed write keeps
// the old file. A created file gets mode.
int QVFReplaceFile(const char* path, const void* data, size_t n, unsigned mode);
// The whole content of a file; 0 when it cannot be read.
int QVFReadWholeFile(const char* path, std::string* content);
