/*
 * Tests BeneathRoot under both resolvers the parameter selects: each case builds a root holding
 * symbolic links that point out of it and within it, then checks that operations refuse paths
 * leaving the root, follow paths that stay inside, and never act on the root itself. TearDown
 * confirms the outside file kept its content, time and mode.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "temp_folder.h"

namespace {

std::string Content(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

int64_t ModifiedOf(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself, not its target; -1 means nothing stands at the path.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// A root holding links that lead out (absolute, relative, to a file and to a
// folder) and links that stay inside (relative and absolute), beside an
// outside folder whose files no operation may reach.
class Beneath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    qvplat::SetBeneathWalkOnly(GetParam());
    root_ = top_ / "root";
    out_ = top_ / "out";
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(out_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root_ + "/sub").c_str(), 0755), 0);
    // The outside file is given mode 0600, the mode TearDown expects, so any chmod reaching it
    // would show.
    Put(out_ + "/secret", "outside");
    ::chmod((out_ + "/secret").c_str(), 0600);
    Put(root_ + "/sub/file", "inside");
    // Names under sub start one level down, so "../../out/secret" leaves the root while
    // "../sub/file" comes back into it; "chain" leads to another link.
    const std::pair<const char*, std::string> links[] = {
        {"abs-file", out_ + "/secret"},      {"rel-file", "../out/secret"},   {"abs-dir", out_},
        {"rel-dir", "../out"},               {"sub/up-out", "../../out/secret"}, {"passwd", "/etc/passwd"},
        {"in-rel", "sub/file"},              {"in-abs", root_ + "/sub/file"}, {"in-dir", "sub"},
        {"sub/up-in", "../sub/file"},        {"chain", "in-rel"},
    };
    for (const auto& [name, target] : links) ASSERT_EQ(::symlink(target.c_str(), (root_ + "/" + name).c_str()), 0);
    ASSERT_TRUE(root.Open(root_.c_str()));
  }
  void TearDown() override {
    qvplat::SetBeneathWalkOnly(false);
    // Nothing outside changed, whatever the case tried.
    EXPECT_EQ(Content(out_ + "/secret"), "outside");
    // Touch has to run at the start of each case, because outsideTime_ starts at 0 and no real
    // time matches that.
    EXPECT_EQ(ModifiedOf(out_ + "/secret"), outsideTime_);
    struct stat st {};
    EXPECT_EQ(::stat((out_ + "/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  void Touch() { outsideTime_ = ModifiedOf(out_ + "/secret"); }

  TempFolder top_;
  std::string root_, out_;
  int64_t outsideTime_ = 0;
  qvplat::BeneathRoot root;
};

// Each entry escapes through a link or through "..", including one that climbs above the root
// after a leading slash.
constexpr const char* kLeading[] = {"abs-file", "rel-file", "sub/up-out", "abs-dir/secret",
                                    "rel-dir/secret", "../out/secret", "sub/../../out/secret", "/../out/secret"};

TEST_P(Beneath, NoLinkOrStepLeadsOut) {
  Touch();
  for (const char* rel : kLeading) {
    SCOPED_TRACE(rel);
    errno = 0;
    EXPECT_LT(root.OpenAt(rel, O_RDONLY), 0);
    // Only the read-only open has its errno checked; the other calls just have to fail.
    EXPECT_EQ(errno, EXDEV);
    EXPECT_LT(root.OpenAt(rel, O_RDWR | O_TRUNC), 0);
    EXPECT_LT(root.OpenAt(rel, O_PATH), 0);
    qvplat::PathInfo info;
    EXPECT_FALSE(root.Stat(rel, true, &info));
    EXPECT_FALSE(root.SetTimes(rel, 1, 1));
    EXPECT_FALSE(root.SetPermissions(rel, 0666));
  }
  EXPECT_LT(root.OpenAt("passwd", O_RDONLY), 0);
  // Through a folder link: nothing made, removed or moved outside.
  for (const char* folder : {"abs-dir", "rel-dir"}) {
    SCOPED_TRACE(folder);
    const std::string dir = folder;
    EXPECT_LT(root.OpenAt((dir + "/made").c_str(), O_RDWR | O_CREAT | O_EXCL), 0);
    EXPECT_FALSE(root.MakeFolder((dir + "/folder").c_str()));
    EXPECT_FALSE(root.RemoveFile((dir + "/secret").c_str()));
    EXPECT_FALSE(root.RemoveTree((dir + "/secret").c_str()));
    EXPECT_FALSE(root.Rename((dir + "/secret").c_str(), "taken"));
    EXPECT_FALSE(root.Rename("sub/file", (dir + "/planted").c_str()));
    EXPECT_FALSE(root.OpenAt(dir.c_str(), O_RDONLY | O_DIRECTORY) >= 0);
  }
  // No name tried may have appeared outside, and no rename may have brought the outside file in.
  EXPECT_FALSE(std::ifstream(out_ + "/made").good());
  EXPECT_FALSE(std::ifstream(out_ + "/planted").good());
  EXPECT_FALSE(std::ifstream(root_ + "/taken").good());
  // A link that leads out is still a name inside: removing it takes the link alone.
  EXPECT_TRUE(root.RemoveFile("abs-file"));
  EXPECT_TRUE(root.RemoveTree("abs-dir"));
  // An exclusive create never writes through a link, not even one that leads out.
  EXPECT_LT(root.OpenAt("rel-file", O_RDWR | O_CREAT | O_EXCL), 0);
  // EEXIST, not EXDEV: the link's own name already exists.
  EXPECT_EQ(errno, EEXIST);
}

TEST_P(Beneath, LinksThatStayInsideWork) {
  Touch();
  // Each path reaches sub/file a different way: relative and absolute links, a folder link, a
  // climb back in, a chain, ".." and a leading slash taken as the root.
  for (const char* rel : {"in-rel", "in-abs", "in-dir/file", "sub/up-in", "chain", "sub/../in-rel", "/sub/file"}) {
    SCOPED_TRACE(rel);
    const int fd = root.OpenAt(rel, O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[16] = {};
    EXPECT_EQ(::read(fd, buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "inside");
    ::close(fd);
    qvplat::PathInfo info;
    EXPECT_TRUE(root.Stat(rel, true, &info));
    EXPECT_EQ(info.kind, qvplat::PathKind::kFile);
    EXPECT_TRUE(root.SetTimes(rel, 1000000, -1));
    // The time is set through the link on sub/file itself.
    EXPECT_EQ(ModifiedOf(root_ + "/sub/file"), 1000000);
  }
  std::string located;
  for (const char* rel : {"in-rel", "in-abs", "chain", "in-dir/file"}) {
    EXPECT_TRUE(root.Locate(rel, &located)) << rel;
    // Locate gives the place the path resolves to, relative to the root, after following every
    // link.
    EXPECT_EQ(located, "sub/file") << rel;
  }
  EXPECT_TRUE(root.Locate("", &located));
  EXPECT_EQ(located, "");
  // A link that leads out cannot be located.
  EXPECT_FALSE(root.Locate("rel-file", &located));
  qvplat::PathInfo info;
  EXPECT_TRUE(root.Stat("in-rel", false, &info));
  // With following off, the link itself is described.
  EXPECT_EQ(info.kind, qvplat::PathKind::kLink);
  EXPECT_TRUE(root.Stat("", true, &info));
  EXPECT_EQ(info.kind, qvplat::PathKind::kFolder);
  EXPECT_TRUE(root.MakeFolder("in-dir/made"));
  EXPECT_TRUE(root.Rename("in-dir/made", "moved"));
  EXPECT_TRUE(root.RemoveFolder("moved"));
  // in-dir leads to sub, so the file made here is removed below as sub/new.
  const int made = root.OpenAt("in-dir/new", O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(made, 0);
  ::close(made);
  EXPECT_TRUE(root.RemoveFile("sub/new"));
}

TEST_P(Beneath, TheRootItselfIsNoTarget) {
  Touch();
  // All four name the root: empty, a lone slash, a dot, and a step down and back.
  for (const char* rel : {"", "/", ".", "sub/.."}) {
    SCOPED_TRACE(rel);
    EXPECT_FALSE(root.RemoveTree(rel));
    EXPECT_FALSE(root.RemoveFolder(rel));
    EXPECT_FALSE(root.Rename(rel, "sub/x"));
  }
  EXPECT_TRUE(std::ifstream(root_ + "/sub/file").good());
}

// The false instance is named openat2 and the true one walk, after what SetBeneathWalkOnly
// selects.
INSTANTIATE_TEST_SUITE_P(Resolvers, Beneath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "walk" : "openat2"; });

}  // namespace
