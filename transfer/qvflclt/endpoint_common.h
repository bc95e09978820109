// What the three endpoint kinds share: fitting paths into their fields without
// cutting them, turning a listed name into an entry (or a skipped entry), and
// the staged target file that replaces a file only when it is whole.
#pragma once
#include <cstdint>
#include <string>

#include "platform/file_identity.h"

#include "qvflclt/fl_endpoint.h"

// Copies path into a field of N bytes; false when it does not fit.
template <size_t N>
bool FLPutPath(char (&field)[N], const std::string& path) {
  if (path.size() >= N) return false;
  path.copy(field, path.size());
  field[path.size()] = '\0';
  return true;
}

// A relative path the worker gave: fits the wire field and never climbs out.
bool FLIsRelativePath(const char* path);

// A name as a log line may show it: control bytes would forge lines.
std::string FLPrintable(const std::string& name);

// The entry for name listed in folder (ending in '/') on the right list's head.
// An unsafe name, or a path that would not fit, gives a skipped entry and a
// log line through the worker.
void FLAddEntry(IFLEndpointWorker* worker, tagFLEntry** folders, tagFLEntry** files, const char* folder,
                const std::string& name, uint32_t attributes, uint64_t size, uint32_t accessTime, uint32_t writeTime);

// The file a download or copy writes: a temporary file beside the target,
// renamed over it by Commit once whole and timed. Dropped unless committed.
// The temporary file is made new under a name no one can guess beforehand, so
// nothing planted at its name (a link above all) is ever opened, and it is
// on record in the process's stage journal while it lasts (qvfile/staged_names.h).
class FLStagedFile {
 public:
  FLStagedFile() = default;
  ~FLStagedFile();
  FLStagedFile(const FLStagedFile&) = delete;
  FLStagedFile& operator=(const FLStagedFile&) = delete;

  bool Open(const char* target);
  // Fails, writing nothing, once the file would pass the size Bound gave.
  bool Write(const void* data, unsigned long n);
  // The most bytes the file may take: the size its listing announced.
  void Bound(uint64_t most) { most_ = most; }
  // The open temporary file's descriptor, for copies done in the kernel.
  int Handle() const { return fd_; }
  // fileTime: a FILETIME, or 0 to use seconds (0 too: the time of writing).
  // attributes: the read-only bit counts.
  bool Commit(uint32_t attributes, uint64_t fileTime, uint32_t seconds);

 private:
  void Drop();

  int fd_ = -1;
  std::string target_, temporary_;  // temporary_ is native
  qvplat::FileIdentity staged_;
  uint64_t written_ = 0;
  uint64_t most_ = UINT64_MAX;
};
