/*
 * Walks a folder through the reader_ and fills the public entry fields for each name that converts
 * to GBK and matches the mask. FindFirst stores the normalised folder and the mask, opens the
 * folder, then lets FindNext fetch the first entry. FindFirst2 fills the fields for one path by a
 * plain stat instead. Names that cannot be converted or do not fit go into leftOut_ together with
 * their kind flags. leftOut_ is emptied only by FindFirst.
 */
#include "qvfile/file_find.h"

#include <cstring>

#include "native_name.h"
#include "platform/files.h"
#include "qvfile/paths.h"
#include "qvfile/staged_names.h"
#include "qvmemory/fields.h"
#include "wildcard.h"

namespace {

// An entry's flags as the kind of file it leads to makes them (a dangling
// link, a device, a pipe or a socket: a system entry).
uint32_t KindFlags(const qvplat::PathInfo& info, bool hiddenName) {
  uint32_t flags = 0;
  if (info.kind == qvplat::PathKind::kFolder) flags |= QVF_FOLDER;
  // 0222 covers the owner, group and other write bits, so any single write bit clears read-only.
  if ((info.mode & 0222) == 0) flags |= QVF_READONLY;
  if (hiddenName) flags |= QVF_HIDDEN;
  // Callers pass a link's target whenever following it works, so a link only reaches this check
  // when it is dangling.
  if (info.kind == qvplat::PathKind::kOther || info.kind == qvplat::PathKind::kLink) flags |= QVF_SYSTEM;
  return flags;
}

}  // namespace

// The reader is created once and reused by every later search of this object.
QVFFileFind::QVFFileFind() : reader_(std::make_unique<qvplat::FolderReader>()) {}

QVFFileFind::~QVFFileFind() = default;

void QVFFileFind::ClearEntry() {
  std::memset(name, 0, sizeof(name));
  flags = creationTime = lastAccessTime = lastWriteTime = 0;
  size = 0;
  isLink = 0;
  device = inode = 0;
}

bool QVFFileFind::IsOwnStage() const { return QVFIsOwnStage(entry_, device, inode); }

bool QVFFileFind::FillEntry(const std::string& native, bool inSearch, const std::string& gbkName) {
  // The name needs room for its zero byte, so with 260 bytes at most 259 fit. Only a search entry
  // is recorded as left out; FindFirst2 simply fails.
  if (gbkName.size() >= sizeof(name)) {
    if (inSearch) KeepLeftOut(native, "too long");
    return false;
  }
  // An entry of the search is looked up through the open folder, by its name.
  auto stat = [&](bool followLinks, qvplat::PathInfo* info) {
    return inSearch ? reader_->StatEntry(native.c_str(), followLinks, info)
                    : qvplat::StatPath(native.c_str(), followLinks, info);
  };
  qvplat::PathInfo own, target;
  // The first stat does not follow links, so device and inode belong to the entry itself, as
  // IsOwnStage needs.
  if (!stat(false, &own)) return false;
  isLink = own.kind == qvplat::PathKind::kLink;
  device = own.device;
  inode = own.inode;
  // A dangling link is reported as itself.
  const qvplat::PathInfo& info = isLink && stat(true, &target) ? target : own;
  qvm::SetField(name, gbkName);
  // An empty name still gives gbkName[0] == '\0', so it is never flagged hidden.
  flags = KindFlags(info, gbkName[0] == '.');
  creationTime = static_cast<uint32_t>(info.created);
  lastAccessTime = static_cast<uint32_t>(info.accessed);
  lastWriteTime = static_cast<uint32_t>(info.modified);
  // Only regular files report a size; folders and other kinds report 0.
  size = info.kind == qvplat::PathKind::kFile ? info.size : 0;
  return true;
}

int QVFFileFind::FindFirst(const char* searchFolder, const char* searchMask) {
  FindClose();
  leftOut_.clear();
  // trailing 1 makes the folder end in '/'. The size check keeps room for the zero byte in folder.
  std::string normal = QVFAlterPath(searchFolder ? searchFolder : "", 1);
  if (normal.size() >= sizeof(folder)) return 0;
  qvm::SetField(folder, normal);
  qvm::SetField(mask, searchMask && *searchMask ? searchMask : "*");
  std::string nativeFolder;
  if (!qvfile::ToNative(normal, &nativeFolder)) return 0;
  // A folder that normalises to "" is read as the current folder.
  if (!reader_->Open(nativeFolder.empty() ? "." : nativeFolder.c_str())) return 0;
  return FindNext();
}

int QVFFileFind::FindFirst2(const char* path) {
  FindClose();
  std::string normal = QVFAlterPath(path ? path : "", 0);
  std::string native;
  if (normal.empty() || !qvfile::ToNative(normal, &native)) return 0;
  // A one-character path such as "/" finds no slash and becomes the entry name itself. "/a/b"
  // gives folder "/a/" and name "b".
  size_t slash = normal.size() > 1 ? normal.rfind('/') : std::string::npos;
  std::string entryName = slash == std::string::npos ? normal : normal.substr(slash + 1);
  if (slash != std::string::npos && normal.size() < sizeof(folder)) qvm::SetField(folder, normal.substr(0, slash + 1));
  return FillEntry(native, false, entryName) ? 1 : 0;
}

int QVFFileFind::FindNext() {
  // Entries whose names cannot be converted are recorded as left out; entries that fail the mask
  // are skipped without a record.
  while (reader_->Next(&entry_)) {
    if (!qvfile::FromNative(entry_, &gbk_)) {
      KeepLeftOut(entry_, "not valid in the file system's encoding");
      continue;
    }
    if (!qvfile::MatchMask(mask, gbk_.c_str())) continue;
    if (FillEntry(entry_, true, gbk_)) return 1;
  }
  // At the end the entry fields are cleared, but leftOut_ is kept so the caller can still report
  // it.
  ClearEntry();
  return 0;
}

void QVFFileFind::LeaveOut(const char* why) { leftOut_.push_back({qvfile::PrintableNative(entry_), why, flags}); }

void QVFFileFind::KeepLeftOut(const std::string& native, const char* why) {
  LeftOutName left{qvfile::PrintableNative(native), why};
  qvplat::PathInfo own, target;
  // When the stat fails, flags keep their default QVF_SYSTEM. Hidden is judged from the native
  // name's leading '.'.
  if (reader_->StatEntry(native.c_str(), false, &own)) {
    const bool link = own.kind == qvplat::PathKind::kLink;
    left.flags = KindFlags(link && reader_->StatEntry(native.c_str(), true, &target) ? target : own,
                           !native.empty() && native[0] == '.');
  }
  leftOut_.push_back(std::move(left));
}

void QVFFileFind::FindClose() {
  // leftOut_ is left alone here, so LeftOut() still answers after the search closes.
  reader_->Close();
  ClearEntry();
  entry_.clear();
  std::memset(folder, 0, sizeof(folder));
  std::memset(mask, 0, sizeof(mask));
}
