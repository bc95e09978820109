#include "qvfile/folder_overlap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// <root>inst/ stands for the install folder, with config/ in it; the other
// folders and links lie around it in root.
class FolderOverlap : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "inst/config");
    fs::create_directories(root_ / "homes/alice");
    fs::create_directories(root_ / "instx");
    fs::create_symlink(root_ / "inst/config", root_ / "homes/to-config");
    fs::create_symlink("../inst", root_ / "homes/relative-to-inst");
    fs::create_symlink(root_ / "inst/not-yet", root_ / "homes/dangling");
    fs::create_symlink(root_ / "homes/loop-b", root_ / "homes/loop-a");
    fs::create_symlink(root_ / "homes/loop-a", root_ / "homes/loop-b");
    fs::create_symlink(root_ / "inst", root_ / "inst-link");
    fs::create_symlink(root_ / "homes/alice", root_ / "inst/config/out");
  }

  std::string Inst() const { return root_ / "inst"; }
  const std::string& Root() const { return root_.Path(); }

  TempFolder root_;
};

TEST_F(FolderOverlap, FoldersThatReachTheInstallFolderAreRefused) {
  const std::string r = Root();
  struct Case {
    std::string folder;
    int overlaps;
  } cases[] = {
      {Inst(), 1},                                   // the install folder itself
      {Inst() + "/", 1},                             // with a trailing slash
      {Inst() + "//", 1},                            // doubled
      {Inst() + "/config", 1},                       // inside it
      {Inst() + "/config/new/deeper", 1},            // inside, not made yet
      {r + "inst\\config", 1},                       // '\' separators
      {r, 1},                                        // its parent
      {r.substr(0, r.size() - 1), 1},                // its parent without the slash
      {"/", 1},                                      // the root of everything
      {r + "homes/to-config", 1},                    // a link into it
      {r + "homes/to-config/sub", 1},                // below a link into it
      {r + "homes/relative-to-inst", 1},             // a relative link to it
      {r + "homes/dangling", 1},                     // a link to a folder of it still missing
      {r + "homes/../inst/config", 1},               // climbing back with ".."
      {r + "homes/alice/../../inst", 1},             // ".." more than once
      {r + "homes/missing/../../inst/config", 1},    // ".." over a folder that does not exist
      {r + "homes/to-config/..", 1},                 // ".." after a link leads into it
      {r + "homes/./to-config/.", 1},                // "." steps
      {r + "homes/loop-a", 1},                       // links that never end
      {r + "homes/\x81", 1},                         // a name the file system cannot hold
      {r + "homes/alice", 0},                        // a folder beside it
      {r + "homes/alice/", 0},
      {r + "homes/new/folder", 0},                   // beside it, not made yet
      {r + "instx", 0},                              // its name as a prefix only
      {r + "instx/inst", 0},
      {r + "INST", 0},                               // names differ in case: another folder
      {Inst() + "/config/out", 0},                   // a link of its own that leads out: where it leads
      {"", 0},                                       // no folder
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVFFolderOverlaps(c.folder, Inst()), c.overlaps) << c.folder;
    // The install folder named through a link of its own is the same folder.
    EXPECT_EQ(QVFFolderOverlaps(c.folder, r + "inst-link/"), c.overlaps) << c.folder << " (install through a link)";
  }
}

TEST_F(FolderOverlap, RelativeFoldersStartAtTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(Inst());
  const int config = QVFFolderOverlaps("config", Inst());
  const int dot = QVFFolderOverlaps(".", Inst());
  const int away = QVFFolderOverlaps("../homes/alice", Inst());
  const int back = QVFFolderOverlaps("../homes/../inst", Inst());
  fs::current_path(before);
  EXPECT_EQ(config, 1);
  EXPECT_EQ(dot, 1);
  EXPECT_EQ(away, 0);
  EXPECT_EQ(back, 1);
}

}  // namespace
