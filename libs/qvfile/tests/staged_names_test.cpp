#include "qvfile/staged_names.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/beneath.h"
#include "qvfile/staged_uploads.h"
#include "temp_folder.h"

namespace {

TEST(StagedNames, ShapesOfBothStages) {
  const struct {
    const char* name;
    bool upload, download;
  } cases[] = {
      {".qvup-0123456789abcdef", true, false},
      {".qvup-0123456789ABCDEF", false, false},  // the service writes lower case only
      {".qvup-0123456789abcde", false, false},
      {".qvup-0123456789abcdef0", false, false},
      {"x.qvup-0123456789abcdef", false, false},
      {".qvup-0123456789abcdeg", false, false},
      {"report.pdf.qvpart~aZ09xY", false, true},
      {"f.qvpart~XXXXXX", false, true},
      {".qvpart~abcdef", false, false},  // no target name before it
      {"f.qvpart~abcde", false, false},
      {"f.qvpart~abcdefg", false, false},
      {"f.qvpart~abc-ef", false, false},
      {"f.qvpart~", false, false},
      {"f.qvftp-part", false, false},
      {"plain.txt", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QVFIsUploadStagedName(c.name), c.upload);
    EXPECT_EQ(QVFIsDownloadStagedName(c.name), c.download);
    EXPECT_EQ(QVFIsStagedName(c.name), c.upload || c.download);
  }
}

// The predicate knows the names the upload stage really makes.
TEST(StagedNames, AnUploadInProgressIsStaged) {
  TempFolder home;
  qvplat::BeneathRoot root;
  ASSERT_TRUE(root.Open(home.Path().c_str()));
  QVFStagedUploads uploads;
  const std::string half = "half";
  QVFPiece piece;
  piece.total = 8;
  piece.data = half.data();
  piece.length = static_cast<uint32_t>(half.size());
  ASSERT_EQ(uploads.Write(root, home.Path(), "target", piece, {}), QVFStageResult::kWritten);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(home.Path())) names.push_back(e.path().filename());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(QVFIsUploadStagedName(names[0])) << names[0];
}

void Put(const std::string& path, time_t modified) {
  std::ofstream(path) << "x";
  struct timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(StagedNames, OnlyUploadsLeftBehindAreDropped) {
  TempFolder home;
  std::filesystem::create_directories(home / "sub");
  const time_t now = std::time(nullptr), old = now - 2 * kQVFStageStaleSeconds;
  // Every file here was written just now, whatever time it was given: a live
  // upload sets the source's time on its staged file before the rename.
  const struct {
    const char* name;
    time_t modified;
    bool droppedLater;
  } cases[] = {
      {".qvup-00000000000000aa", old, true},
      {".qvup-00000000000000bb", now - 60, true},
      {"f.qvpart~abcdef", old, false},  // a download's: its client cleans it
      {"plain", old, false},
  };
  for (const auto& c : cases) Put(home / "sub/" + c.name, c.modified);
  // A link of a staged name is nobody's stage.
  const std::string link = home / "sub/.qvup-00000000000000cc";
  ASSERT_EQ(::symlink("plain", link.c_str()), 0);
  struct timespec linkTimes[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), linkTimes, AT_SYMLINK_NOFOLLOW), 0);
  qvplat::BeneathRoot root;
  ASSERT_TRUE(root.Open(home.Path().c_str()));
  std::vector<std::string> removed;
  QVFDropStaleUploads(root, "sub", now, &removed);
  EXPECT_TRUE(removed.empty()) << "a stage touched just now is dropped: " << removed.front();
  // A day later nothing has touched them.
  QVFDropStaleUploads(root, "sub", now + 2 * kQVFStageStaleSeconds, &removed);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{".qvup-00000000000000aa", ".qvup-00000000000000bb"}));
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(home / "sub/" + c.name), !c.droppedLater) << c.name;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

}  // namespace
