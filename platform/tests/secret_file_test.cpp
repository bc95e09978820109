#include "platform/secret_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "temp_folder.h"

namespace {

constexpr size_t kBytes = 32;

// Made once with mode 0640 and kept: a later call reads the same bytes, and a
// file that is not a plain file of the size (a link, a short file) is refused.
TEST(SecretFileTest, MadeOnceKeptAndReadOnlyAsAPlainFileOfItsSize) {
  TempFolder folder;
  const std::string path = folder / "relay.key";
  std::string made, again, why;
  ASSERT_TRUE(qvplat::EnsureSecretFile(path, kBytes, "", &made, &why)) << why;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(made.size(), kBytes);
  ASSERT_TRUE(qvplat::EnsureSecretFile(path, kBytes, "", &again, &why)) << why;
  EXPECT_EQ(again, made);
  ASSERT_TRUE(qvplat::ReadSecretFile(path, kBytes, &again));
  EXPECT_EQ(again, made);

  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"a link to the key", folder / "link.key"},
      {"a short file", folder / "short.key"},
      // Another file of the size under a second name: its mode must not be changed through the key's.
      {"a hard link", folder / "hard.key"},
      {"a FIFO", folder / "fifo.key"},
  };
  ASSERT_EQ(::symlink(path.c_str(), cases[0].path.c_str()), 0);
  std::ofstream(cases[1].path) << "short";
  const std::string other = folder / "someone.txt";
  std::ofstream(other) << std::string(kBytes, 'x');
  ASSERT_EQ(::chmod(other.c_str(), 0604), 0);
  ASSERT_EQ(::link(other.c_str(), cases[2].path.c_str()), 0);
  ASSERT_EQ(::mkfifo(cases[3].path.c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string secret;
    EXPECT_FALSE(qvplat::EnsureSecretFile(c.path, kBytes, "", &secret, &why));
    EXPECT_FALSE(why.empty());
  }
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u) << "a file linked in place of the key keeps its mode";
  std::string secret;
  EXPECT_FALSE(qvplat::EnsureSecretFile(folder / "other.key", kBytes, "no-such-group-here", &secret, &why));
  EXPECT_NE(::access((folder / "other.key").c_str(), F_OK), 0) << "nothing made for a group that is not there";
}

// A key file of the right size that another user owns is not taken: that user
// could read it or put a key of their choosing there. Left as it is, bytes,
// owner and mode. Run as root, the owner can be made another user.
TEST(SecretFileTest, AFileAnotherUserOwnsIsRefusedAndLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  TempFolder folder;
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
  } cases[] = {
      {"nobody's, mode 0600", 65534, 65534, 0600},
      {"nobody's, mode 0644", 65534, 65534, 0644},
      {"nobody's in root's group, mode 0640", 65534, 0, 0640},
      {"another user's, mode 0666", 1234, 1234, 0666},
  };
  const std::string bytes(kBytes, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder / "relay.key";
    ::unlink(path.c_str());
    std::ofstream(path) << bytes;
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    std::string secret, why;
    EXPECT_FALSE(qvplat::EnsureSecretFile(path, kBytes, "", &secret, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(secret.empty());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    std::string kept;
    ASSERT_TRUE(qvplat::ReadSecretFile(path, kBytes, &kept));
    EXPECT_EQ(kept, bytes);
  }
}

TEST(SecretFileTest, EqualSecretsComparesEveryByte) {
  const std::string key(kBytes, 'k');
  for (size_t at : {size_t{0}, kBytes / 2, kBytes - 1}) {
    std::string other = key;
    other[at] ^= 1;
    EXPECT_FALSE(qvplat::EqualSecrets(key.data(), other.data(), kBytes)) << at;
  }
  EXPECT_TRUE(qvplat::EqualSecrets(key.data(), std::string(key).data(), kBytes));
}

}  // namespace
