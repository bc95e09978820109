#include "qvfile/staged_names.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/beneath.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvfile/staged_uploads.h"
#include "temp_folder.h"

namespace {

// Users' files whose names look like the system's stages.
const char* const kStagedLooking[] = {
    ".qvup-0123456789abcdef", "sub/.qvup-00000000000000aa", "report.txt.qvpart~Draft1",
    "x.qvpart~abc123",        "y.qvftp-part~Ab12Cd",        "f.qvpart~XXXXXX",
};

void Put(const std::string& path, const std::string& content = "x") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << content;
}

// The names a search of folder finds, and of those the ones on record as stages.
void Search(const std::string& folder, std::vector<std::string>* names, std::vector<std::string>* own) {
  QVFFileFind find;
  for (int more = find.FindFirst(folder.c_str()); more; more = find.FindNext()) {
    if (QVFIsSelfDir(find.name)) continue;
    (find.IsOwnStage() ? own : names)->push_back(find.name);
  }
  std::sort(names->begin(), names->end());
}

// A name tells nothing: only what this process staged is left out.
TEST(StageJournal, OnlyFilesStagedHereAreStages) {
  TempFolder home;
  for (const char* name : kStagedLooking) Put(home / name);
  qvplat::BeneathRoot root;
  ASSERT_TRUE(root.Open(home.Path().c_str()));
  QVFStagedUploads uploads;
  const std::string half = "half";
  QVFPiece piece;
  piece.total = 8;
  piece.data = half.data();
  piece.length = static_cast<uint32_t>(half.size());
  ASSERT_EQ(uploads.Write(root, home.Path(), "target", piece, {}), QVFStageResult::kWritten);
  ASSERT_EQ(uploads.Write(root, home.Path(), "sub/target", piece, {}), QVFStageResult::kWritten);
  for (const char* folder : {"", "sub"}) {
    SCOPED_TRACE(folder);
    std::vector<std::string> names, own, users;
    Search(home / folder, &names, &own);
    for (std::string name : kStagedLooking) {
      const size_t slash = name.find('/');
      if ((slash == std::string::npos) == (*folder == '\0')) users.push_back(name.substr(slash + 1));
    }
    if (*folder == '\0') users.push_back("sub");
    std::sort(users.begin(), users.end());
    EXPECT_EQ(names, users);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].rfind(".qvup-", 0), 0u) << own[0];
  }
}

struct Stage {
  std::string path;
  qvplat::FileIdentity id;
};

Stage MakeStage(QVFStageJournal& journal, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0) << path;
  Stage stage{path, journal.Add(fd, path)};
  ::close(fd);
  return stage;
}

// A daemon killed while it staged files: the next start removes those files,
// where they still are the files it staged, and nothing else.
TEST(StageJournal, WhatAKilledRunStagedIsRemovedAtTheNextStart) {
  TempFolder top;
  const std::string file = top / "run/staged.journal", home = top / "home";
  std::filesystem::create_directories(top / "run");
  for (const char* name : kStagedLooking) Put(home + "/" + name, "user's");
  std::vector<std::string> removed;
  {
    QVFStageJournal killed;
    ASSERT_TRUE(killed.Open(file, &removed));
    EXPECT_TRUE(removed.empty());
    const Stage left = MakeStage(killed, home + "/.qvup-00000000000000cc");
    const Stage deep = MakeStage(killed, home + "/sub/a.txt.qvpart~Ab12Cd");
    const Stage finished = MakeStage(killed, home + "/.qvup-00000000000000dd");
    const Stage replaced = MakeStage(killed, home + "/y.qvftp-part~Zz99Zz");
    const Stage moved = MakeStage(killed, home + "/.qvup-00000000000000ee");
    // Renamed into place before the kill: its target is a user's file now.
    ASSERT_EQ(::rename(finished.path.c_str(), (home + "/done.txt").c_str()), 0);
    killed.Forget(finished.id);
    // Someone else's file took a stage's name, and another file its place.
    Put(home + "/other", "user's");
    ASSERT_EQ(::rename((home + "/other").c_str(), replaced.path.c_str()), 0);
    ASSERT_EQ(::rename(moved.path.c_str(), (home + "/kept-by-user").c_str()), 0);
    EXPECT_EQ(killed.Size(), 4u);
    (void)left;
    (void)deep;
    killed.Close();  // the process ends without a word
  }
  QVFStageJournal started;
  ASSERT_TRUE(started.Open(file, &removed));
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{home + "/.qvup-00000000000000cc", home + "/sub/a.txt.qvpart~Ab12Cd"}));
  EXPECT_EQ(started.Size(), 0u);
  for (const char* name : kStagedLooking) EXPECT_TRUE(std::filesystem::exists(home + "/" + name)) << name;
  for (const char* name : {"done.txt", "y.qvftp-part~Zz99Zz", "kept-by-user"})
    EXPECT_TRUE(std::filesystem::exists(home + "/" + name)) << name;
  // The journal was written anew: a third start finds nothing to do.
  QVFStageJournal third;
  removed.clear();
  ASSERT_TRUE(third.Open(file, &removed));
  EXPECT_TRUE(removed.empty());
}

// Lines a crash cut short, or any other text, name nothing to remove.
TEST(StageJournal, AJournalOfOddLinesRemovesNothing) {
  TempFolder top;
  const std::string home = top / "home", file = top / "journal";
  Put(home + "/.qvup-0123456789abcdef", "user's");
  struct stat st {};
  ASSERT_EQ(::stat((home + "/.qvup-0123456789abcdef").c_str(), &st), 0);
  std::string hex;
  for (unsigned char c : home + "/.qvup-0123456789abcdef") {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  const std::string ids = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " ";
  std::ofstream(file) << ids << "1 " << hex << "\n"  // another birth: another file of that inode
                      << ids << "x " << hex << "\n" << ids << "0 " << hex.substr(1) << "\n"
                      << "garbage\n" << ids << "0 " << hex;  // cut short
  QVFStageJournal journal;
  std::vector<std::string> removed;
  ASSERT_TRUE(journal.Open(file, &removed));
  EXPECT_TRUE(removed.empty());
  EXPECT_TRUE(std::filesystem::exists(home + "/.qvup-0123456789abcdef"));
}

}  // namespace
