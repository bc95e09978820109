#include "platform/trusted_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/beneath.h"
#include "platform/install_path.h"
#include "platform/placed_file.h"
#include "temp_folder.h"

namespace {

constexpr uid_t kNobody = 65534;

// An install folder, a folder a local user (nobody) owns with links of theirs
// and of root in it, and folders outside every home the links may lead to.
class TrustedRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = top.Path();
    top_.pop_back();
    for (const char* folder : {"install", "install/config", "users", "users/home", "outside", "target", "target/sub"})
      ASSERT_EQ(::mkdir((top_ + "/" + folder).c_str(), 0755), 0) << folder;
    ASSERT_EQ(::chown((top_ + "/users").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((top_ + "/users/home").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::close(::open((top_ + "/file").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    struct Link {
      const char* name;
      std::string target;
      bool nobodys;
    };
    const Link links[] = {
        {"users/share", top_ + "/outside", true},        {"users/mid", top_ + "/target", true},
        {"users/rel", "../outside", true},               {"users/to-install", top_ + "/install", true},
        {"root-abs", top_ + "/target", false},           {"root-rel", "target", false},
        {"root-chain", "root-rel/sub", false},           {"root-to-users", "users/share", false},
        {"loop-a", "loop-b", false},                     {"loop-b", "loop-a", false},
        {"to-install", top_ + "/install", false},        {"to-config", "install/config", false},
        {"users/home/root-made", top_ + "/target", false},
    };
    for (const Link& link : links) {
      const std::string at = top_ + "/" + link.name;
      ASSERT_EQ(::symlink(link.target.c_str(), at.c_str()), 0) << link.name;
      if (link.nobodys) {
        ASSERT_EQ(::lchown(at.c_str(), kNobody, kNobody), 0) << link.name;
      }
    }
    ::setenv("QORSYS_HOME", (top_ + "/install").c_str(), 1);
    qvplat::ResetInstallFolder();
  }
  void TearDown() override {
    ::unsetenv("QORSYS_HOME");
    qvplat::ResetInstallFolder();
  }

  TempFolder top;
  std::string top_;
};

TEST_F(TrustedRoot, FollowsOnlyTheOperatorsLinksAndKeepsOutOfTheInstallFolder) {
  struct Case {
    const char* path;  // below the test's folder
    int error;         // 0: opened
    const char* leads; // the place opened, or where a refused one leads ("" unchecked)
  };
  const Case cases[] = {
      // A user's link, last on the way or in the middle, absolute or relative.
      {"users/share", EACCES, "outside"},
      {"users/mid/sub", EACCES, "target"},
      {"users/rel", EACCES, "users/../outside"},
      {"users/to-install", EACCES, "install"},
      // Root's links anywhere on the way are followed, absolute and relative.
      {"root-abs", 0, "target"},
      {"root-rel/sub", 0, "target/sub"},
      {"root-chain", 0, "target/sub"},
      {"users/home/root-made/sub", 0, "target/sub"},
      // A root's link to a user's link: the user's link decides.
      {"root-to-users", EACCES, "outside"},
      // Folders another user owns on the way are no links.
      {"users/home", 0, "users/home"},
      {"users/home/../home", 0, "users/home"},
      {"loop-a", ELOOP, ""},
      // The install folder, reached through root's link, below it, above it.
      {"to-install", EPERM, "install"},
      {"to-config", EPERM, "install/config"},
      {"install", EPERM, "install"},
      {"install/config", EPERM, "install/config"},
      {"", EPERM, ""},
      {"missing", ENOENT, ""},
      {"file", ENOTDIR, ""},
  };
  for (const Case& c : cases) {
    const std::string path = top_ + "/" + c.path;
    SCOPED_TRACE(path);
    std::string leads, place;
    errno = 0;
    const int fd = qvplat::OpenTrustedFolder(path.c_str(), &leads, &place);
    if (c.error == 0) {
      ASSERT_GE(fd, 0) << std::strerror(errno);
      EXPECT_EQ(place, top_ + "/" + c.leads);
      EXPECT_EQ(qvplat::PlaceOf(fd), place);
      ::close(fd);
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
      if (*c.leads) {
        EXPECT_EQ(leads, top_ + "/" + c.leads);
      }
    }
    // The root of a file client: the same decision.
    qvplat::BeneathRoot root;
    EXPECT_EQ(root.OpenTrusted(path.c_str()), c.error == 0);
  }
  // The whole file system holds the install folder.
  errno = 0;
  EXPECT_LT(qvplat::OpenTrustedFolder("/"), 0);
  EXPECT_EQ(errno, EPERM);
}

TEST_F(TrustedRoot, AFolderSwappedForAUsersLinkIsRefusedAtTheNextOpen) {
  const std::string home = top_ + "/users/home";
  const int before = qvplat::OpenTrustedFolder(home.c_str());
  ASSERT_GE(before, 0);
  ::close(before);
  // Done as that user would: rename the folder away, plant a link.
  ASSERT_EQ(::rename(home.c_str(), (home + ".old").c_str()), 0);
  ASSERT_EQ(::symlink((top_ + "/install").c_str(), home.c_str()), 0);
  ASSERT_EQ(::lchown(home.c_str(), kNobody, kNobody), 0);
  std::string leads;
  errno = 0;
  EXPECT_LT(qvplat::OpenTrustedFolder(home.c_str(), &leads), 0);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(leads, top_ + "/install");
}

TEST_F(TrustedRoot, AMissingFolderIsMadeOnlyWhereTheOperatorsWayLeads) {
  // Dangling links: one of the user's, one of root's.
  ASSERT_EQ(::symlink((top_ + "/by-users-link").c_str(), (top_ + "/users/dangling").c_str()), 0);
  ASSERT_EQ(::lchown((top_ + "/users/dangling").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::symlink("by-roots-link", (top_ + "/root-dangling").c_str()), 0);
  struct Case {
    const char* path;   // below the test's folder
    int error;          // 0: made (or there) and opened
    const char* place;  // the folder opened, or one that must not exist after a refusal
  };
  const Case cases[] = {
      {"new/a/b", 0, "new/a/b"},
      {"target", 0, "target"},
      {"users/home/made/here", 0, "users/home/made/here"},
      // Root's links on the way are followed, a dangling one too.
      {"root-abs/new", 0, "target/new"},
      {"root-rel/sub/new/deeper", 0, "target/sub/new/deeper"},
      {"root-dangling/x", 0, "by-roots-link/x"},
      // A user's link in the middle, last, dangling: nothing made where it leads.
      {"users/share/new", EACCES, "outside/new"},
      {"users/mid/sub/by-mid", EACCES, "target/sub/by-mid"},
      {"users/rel/new", EACCES, "outside/new"},
      {"users/dangling", EACCES, "by-users-link"},
      {"users/dangling/x", EACCES, "by-users-link"},
      {"users/to-install/new", EACCES, "install/new"},
      // Never in the install folder, by its name or by root's link.
      {"install/new", EPERM, "install/new"},
      {"install/config/new/deeper", EPERM, "install/config/new"},
      {"to-install/new", EPERM, "install/new"},
      {"to-config/new", EPERM, "install/config/new"},
      // A step back up after a folder to be made: nothing made.
      {"made-first/../other", EINVAL, "made-first"},
      {"file/new", ENOTDIR, ""},
      {"loop-a/new", ELOOP, ""},
  };
  for (const Case& c : cases) {
    const std::string path = top_ + "/" + c.path;
    SCOPED_TRACE(path);
    std::string leads, place;
    errno = 0;
    const int fd = qvplat::CreateTrustedFolder(path.c_str(), &leads, &place);
    const std::string expected = top_ + "/" + c.place;
    if (c.error == 0) {
      ASSERT_GE(fd, 0) << std::strerror(errno);
      EXPECT_EQ(place, expected);
      EXPECT_EQ(qvplat::PlaceOf(fd), expected);
      struct stat st;
      ASSERT_EQ(::fstat(fd, &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      ::close(fd);
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
      struct stat st;
      if (*c.place) {
        EXPECT_NE(::lstat(expected.c_str(), &st), 0) << "made: " << expected;
      }
    }
  }
}

// Folders beside the install folder whose names share its first letters are
// neither inside it nor holding it: "install-data" starts with its name,
// "inst" is the start of its name.
TEST_F(TrustedRoot, ASiblingWhoseNameSharesTheInstallFoldersStartIsOutsideIt) {
  for (const char* folder : {"install-data", "inst"})
    ASSERT_EQ(::mkdir((top_ + "/" + folder).c_str(), 0755), 0) << folder;
  struct Case {
    const char* path;  // below the test's folder
    bool make;         // CreateTrustedFolder, else OpenTrustedFolder
    int error;         // 0: opened (and made)
  };
  const Case cases[] = {
      {"install-data", false, 0},          {"inst", false, 0},
      {"install-data/new/deeper", true, 0}, {"inst/new", true, 0},
      {"install-new", true, 0},            {"install/sub", true, EPERM},
      {"install", false, EPERM},
  };
  for (const Case& c : cases) {
    const std::string path = top_ + "/" + c.path;
    SCOPED_TRACE(path);
    std::string place;
    errno = 0;
    const int fd = c.make ? qvplat::CreateTrustedFolder(path.c_str(), nullptr, &place)
                          : qvplat::OpenTrustedFolder(path.c_str(), nullptr, &place);
    struct stat st;
    if (c.error == 0) {
      EXPECT_GE(fd, 0) << std::strerror(errno);
      if (fd < 0) continue;
      EXPECT_EQ(place, path);
      ::close(fd);
      // A file client's root: opened, its folders listed and made.
      qvplat::BeneathRoot root;
      EXPECT_TRUE(root.OpenTrusted(path.c_str())) << std::strerror(errno);
      if (!root.IsOpen()) continue;
      EXPECT_TRUE(root.MakeFolder("taken"));
      const int listed = root.OpenFolder("");
      EXPECT_GE(listed, 0);
      if (listed >= 0) ::close(listed);
      EXPECT_EQ(::stat((path + "/taken").c_str(), &st), 0);
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
      if (c.make) {
        EXPECT_NE(::lstat(path.c_str(), &st), 0) << "made: " << path;
      }
      qvplat::BeneathRoot root;
      EXPECT_FALSE(root.OpenTrusted(path.c_str()));
    }
  }
}

TEST_F(TrustedRoot, FoldersMadeBeneathAHeldFolderNeverFollowALink) {
  struct Case {
    const char* rel;
    int error;
    const char* absent;  // below the test's folder: must not exist after a refusal
  };
  const Case cases[] = {
      {"made/a/b", 0, ""},
      {"/made/c/", 0, ""},
      {"", 0, ""},
      {"users/home/deeper", 0, ""},
      // Inside a held folder no link is followed, not even root's.
      {"root-abs/new", ELOOP, "target/new"},
      {"users/share/new", ELOOP, "outside/new"},
      {"users/home/root-made/new", ELOOP, "target/new"},
      {"../escaped", EXDEV, "../escaped"},
      {"made/../../escaped", EXDEV, "../escaped"},
      {"file/new", ENOTDIR, ""},
  };
  const int root = ::open(top_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    errno = 0;
    const int fd = qvplat::MakeFoldersBeneath(root, c.rel);
    if (c.error == 0) {
      ASSERT_GE(fd, 0) << std::strerror(errno);
      std::string rel = c.rel;
      while (!rel.empty() && rel.back() == '/') rel.pop_back();
      EXPECT_EQ(qvplat::PlaceOf(fd), top_ + (rel.empty() || rel[0] == '/' ? "" : "/") + rel);
      ::close(fd);
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
      struct stat st;
      if (*c.absent) {
        EXPECT_NE(::lstat((top_ + "/" + c.absent).c_str(), &st), 0) << c.absent;
      }
    }
  }
  ::close(root);
}

TEST_F(TrustedRoot, APlacedFileIsReachedOnlyWhereItsNameHoldsIt) {
  const std::string folder = top_ + "/users/home/";
  ASSERT_EQ(::close(::open((folder + "placed").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  ASSERT_EQ(::close(::open((top_ + "/outside/system").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  // What a user leaves in the name's place after the download put its file there.
  ASSERT_EQ(::symlink((top_ + "/outside/system").c_str(), (folder + "to-file").c_str()), 0);
  ASSERT_EQ(::lchown((folder + "to-file").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::link((top_ + "/outside/system").c_str(), (folder + "hard").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder + "fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {
      {"placed", 0},       {"to-file", ELOOP}, {"root-made", ELOOP}, {"hard", EPERM},
      {"fifo", EINVAL},    {"missing", ENOENT},
  };
  // By a held folder's descriptor path, as the transfer names its files.
  const int held = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    const int fd = qvplat::OpenPlacedFile(("/proc/self/fd/" + std::to_string(held) + "/" + c.name).c_str());
    if (c.error == 0) {
      ASSERT_GE(fd, 0) << std::strerror(errno);
      struct stat st, expected;
      ASSERT_EQ(::fstat(fd, &st), 0);
      ASSERT_EQ(::stat((folder + c.name).c_str(), &expected), 0);
      EXPECT_EQ(st.st_ino, expected.st_ino);
      ::close(fd);
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
    }
  }
  ::close(held);
}

}  // namespace
