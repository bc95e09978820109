#include "qvfile/staged_names.h"

#include <algorithm>

#include "platform/beneath.h"
#include "platform/files.h"

namespace {

constexpr size_t kUploadDigits = 16;
constexpr size_t kDownloadLetters = 6;

bool AllOf(std::string_view text, bool (*fits)(char)) {
  for (char c : text)
    if (!fits(c)) return false;
  return true;
}

bool LowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool LetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool QVFIsUploadStagedName(std::string_view name) {
  return name.size() == kQVFUploadStagePrefix.size() + kUploadDigits && name.starts_with(kQVFUploadStagePrefix) &&
         AllOf(name.substr(kQVFUploadStagePrefix.size()), LowerHex);
}

bool QVFIsDownloadStagedName(std::string_view name) {
  const size_t tail = kQVFDownloadStageSuffix.size() + kDownloadLetters;
  // A target has a name of its own before the suffix.
  return name.size() > tail && name.substr(name.size() - tail, kQVFDownloadStageSuffix.size()) == kQVFDownloadStageSuffix &&
         AllOf(name.substr(name.size() - kDownloadLetters), LetterOrDigit);
}

bool QVFIsStagedName(std::string_view name) { return QVFIsUploadStagedName(name) || QVFIsDownloadStagedName(name); }

bool QVFStageIsStale(int64_t lastWrite, int64_t now) { return now - lastWrite > kQVFStageStaleSeconds; }

void QVFDropStaleUploads(const qvplat::BeneathRoot& home, const std::string& rel, int64_t now,
                         std::vector<std::string>* removed) {
  const int fd = home.OpenFolder(rel.c_str());
  if (fd < 0) return;
  qvplat::FolderReader reader;
  const bool opened = reader.Open(qvplat::BeneathRoot::DescriptorPath(fd).c_str());
  qvplat::CloseFile(fd);
  if (!opened) return;
  const std::string prefix = rel.empty() || rel.back() == '/' ? rel : rel + '/';
  std::string name;
  while (reader.Next(&name)) {
    if (!QVFIsUploadStagedName(name)) continue;
    qvplat::PathInfo info;
    // Only a file itself: a link of that name is no staged file of this system.
    if (!reader.StatEntry(name.c_str(), false, &info) || info.kind != qvplat::PathKind::kFile) continue;
    // An upload gives its staged file the source's time before the rename, so
    // the modification time may be years old on a live file: the status change
    // that setting it makes is the file's last sign of life.
    if (!QVFStageIsStale(std::max(info.modified, info.changed), now)) continue;
    if (home.RemoveFile((prefix + name).c_str())) removed->push_back(name);
  }
}
