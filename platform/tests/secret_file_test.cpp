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
