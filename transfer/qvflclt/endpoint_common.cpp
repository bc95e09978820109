#include "endpoint_common.h"

#include <cstring>

#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/unique_file.h"
#include "qvfile/file_find.h"
#include "qvfile/file_time.h"
#include "qvfile/paths.h"
#include "qvfile/safe_name.h"
#include "qvfile/staged_names.h"

std::string FLPrintable(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

void QVFLFreeEntries(tagFLEntry*& list) {
  while (list) {
    tagFLEntry* next = list->next;
    delete list;
    list = next;
  }
}

bool FLIsRelativePath(const char* path) {
  return path && std::strlen(path) < kQVFLPathSize && !QVFHasParentStep(path);
}

void FLAddEntry(IFLEndpointWorker* worker, tagFLEntry** folders, tagFLEntry** files, const char* folder,
                const std::string& name, uint32_t attributes, uint64_t size, uint32_t accessTime,
                uint32_t writeTime) {
  auto* entry = new tagFLEntry;
  entry->attributes = attributes;
  entry->size = size;
  entry->accessTime = accessTime;
  entry->writeTime = writeTime;
  const std::string path = std::string(folder) + name;
  const bool safe = name.find('\0') == std::string::npos && QVFIsSafeName(name.c_str(), name.size() + 1);
  if (!safe || !FLPutPath(entry->path, path)) {
    // Kept on the list, marked, so that a local entry of that name is left
    // alone. Only a name a local folder could hold keeps its path; one that
    // would climb or descend ("..", '/') names nothing local.
    entry->skipped = 1;
    const bool local = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                       name.find('\0') == std::string::npos;
    if (!(local && FLPutPath(entry->path, path))) entry->path[0] = '\0';
    if (worker) {
      const std::string text =
          std::string("remote entry skipped, ") + (safe ? "path too long" : "unsafe name") + " : " + FLPrintable(path);
      if (safe)
        worker->NameNotCarried(text.c_str());
      else
        worker->LogError(text.c_str());
    }
  }
  tagFLEntry** list = (attributes & 0x01) ? folders : files;
  entry->next = *list;
  *list = entry;
}

FLStagedFile::~FLStagedFile() { Drop(); }

void FLStagedFile::Drop() {
  if (fd_ < 0) return;
  qvplat::CloseFile(fd_);
  fd_ = -1;
  QVFStages().Remove(staged_, temporary_);
  staged_ = {};
}

bool FLStagedFile::Open(const char* target) {
  Drop();
  target_ = target;
  written_ = 0;
  most_ = UINT64_MAX;
  std::string native;
  if (!QVFNativePath(target, &native)) return false;
  // Beside the target in its own folder, so that the rename stays on one file
  // system; six random characters follow.
  temporary_ = native + std::string(kQVFDownloadStageSuffix) + "XXXXXX";
  if (temporary_.size() >= kQVFLLocalPathSize) return false;
  // Whatever stands at the target stays until the new file is whole.
  if (QVFIsExist(target, 1)) return false;
  fd_ = qvplat::CreateUniqueFile(&temporary_, 0644);
  if (fd_ < 0) return false;
  staged_ = QVFStages().Add(fd_, temporary_);
  if (staged_.inode != 0) return true;
  qvplat::CloseFile(fd_);
  fd_ = -1;
  qvplat::RemoveFile(temporary_.c_str());
  return false;
}

bool FLStagedFile::Write(const void* data, unsigned long n) {
  if (fd_ < 0 || n > most_ - written_) return false;
  if (!qvplat::WriteFile(fd_, data, n)) return false;
  written_ += n;
  return true;
}

bool FLStagedFile::Commit(uint32_t attributes, uint64_t fileTime, uint32_t seconds) {
  if (fd_ < 0) return false;
  // Without a time the copy keeps the time of its writing, never 1970.
  const uint64_t when = fileTime ? fileTime : seconds ? QVFFileTimeFromSeconds(seconds) : 0;
  // Timed on the open descriptor: no second look-up of the temporary name.
  if (when != 0 && !qvplat::SetFileTimeFd(fd_, QVFSecondsFromFileTime(when))) return false;
  // Set on the descriptor too: by name, a link swapped in after the rename would carry it.
  if ((attributes & QVF_READONLY) != 0 && !qvplat::ClearWriteBits(fd_)) return false;
  std::string to;
  if (!QVFNativePath(target_.c_str(), &to) || !qvplat::RenamePath(temporary_.c_str(), to.c_str())) return false;
  QVFStages().Forget(staged_);
  staged_ = {};
  qvplat::CloseFile(fd_);
  fd_ = -1;
  return true;
}
