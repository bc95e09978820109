// Folder listings that the file service sends to file clients and consoles
// (QVPGetSubDir) and folder fingerprints with which two sides see cheaply
// whether a tree changed (QVPDirCheck). Both use only the caller's buffers and
// are thread-safe. Paths are GBK text.
//
// Listing record (back to back, the listing ends with one zero byte):
//   0 flags u32 (QVF_FOLDER, QVF_READONLY, QVF_HIDDEN, QVF_SYSTEM)
//   4 size u64 (0 for folders)   12 last write u32 (seconds since 1970)
//  16 last access in the statistics u32 (TMTick)   20 access count u32
//  24 name bytes, then '\'
//
// Fingerprint record (back to back, no end mark):
//   0 depth u32 (0 for the given folder's entries)   4 flags u32
//   8 size u64   16 last write u32 (both zero for folders)   20 name, zero
// Entries follow each other in byte order of their names, each folder at once
// by its own entries, down to depth 4. Neither holds a staged file
// (qvfile/staged_names.h).
#pragma once
#include <cstdint>
#include <vector>

#include "qvfile/file_find.h"
#include "qvrecords/file_rules.h"

class QVMData;
class QVPFileInfo;

#pragma pack(push, 1)
struct tagQVPListHead {
  uint32_t flags;
  uint64_t size;
  uint32_t lastWrite;
  uint32_t statTick;
  uint32_t statCount;
};
struct tagQVPCheckHead {
  uint32_t depth;
  uint32_t flags;
  uint64_t size;
  uint32_t lastWrite;
};
#pragma pack(pop)
static_assert(sizeof(tagQVPListHead) == 24);
static_assert(sizeof(tagQVPCheckHead) == 20);

// Appends the listing of folder to out (out is cleared first only when no
// statistics are given) and returns the buffer's total length. Linux has one
// tree: "/" lists the root folder like any other folder. A name holding a '\'
// (outside GBK characters) cannot be told apart from the record's end: it is
// left out and counted in *leftOut when given, as is a name the file search
// cannot carry (see QVFFileFind::LeftOut); *leftOutNames gets each of them
// when given. paced: a 1 ms pause after every 10 entries, for listings
// nothing else paces.
int QVPGetSubDir(const tagFileMask* masks, unsigned long maskCount, unsigned long key, const char* folder,
                 QVMData* out, int listFiles, QVPFileInfo* statistics, int showHiddenFolders, int showSystemFolders,
                 int showHiddenFiles, int showSystemFiles, int paced = 1, unsigned long* leftOut = nullptr,
                 std::vector<QVFFileFind::LeftOutName>* leftOutNames = nullptr);

// The room the file service gives a folder's fingerprint listing: a tree
// whose listing outgrows it is listed folder by folder instead.
constexpr unsigned long kQVPDirCheckRoom = 32768;

// Builds the fingerprint listing of folder in buffer (capacity bytes; count and
// length start where the caller set them) and writes its MD5 as 32 upper-case
// hexadecimal digits and a zero into md5 (33 bytes). 0 when the walk gave up:
// the buffer is too small, a folder cannot be read, or more than 5 seconds of
// the clock globals passed.
int QVPDirCheck(char* md5, int* count, unsigned long* length, char* buffer, const char* folder,
                unsigned long capacity);
