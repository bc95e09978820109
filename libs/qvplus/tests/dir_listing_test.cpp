#include "qvplus/dir_listing.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/file_info.h"
#include "temp_folder.h"

namespace {

void WriteFile(const std::string& path, const std::string& content, time_t mtime = 0) {
  std::ofstream(path, std::ios::binary) << content;
  if (mtime) {
    std::string cmd = "touch -d @" + std::to_string(mtime) + " '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
}

void Shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// The names of a listing, in order.
std::vector<std::string> Names(const QVMData& listing) {
  std::vector<std::string> names;
  size_t pos = 0, n = listing.Length();
  const char* p = listing.Buffer();
  while (pos + sizeof(tagQVPListHead) < n) {
    const char* name = p + pos + sizeof(tagQVPListHead);
    // Names are GBK: a double-byte character may end in 0x5C, only a lone '\\' ends the name.
    const char* end = name;
    while (end < p + n && *end != '\\') end += static_cast<unsigned char>(*end) >= 0x81 && end + 1 < p + n ? 2 : 1;
    if (end >= p + n) break;
    names.emplace_back(name, end);
    pos = end + 1 - p;
  }
  return names;
}

class DirListing : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell("mkdir -p " + tmp / "tree/sub/deeper " + tmp / "tree/.hidden_dir");
    WriteFile(tmp / "tree/a.txt", std::string(1500, 'a'), 1700000000);
    WriteFile(tmp / "tree/big.bin", std::string(300000, 'b'), 1600000000);
    WriteFile(tmp / "tree/.secret", "s");
    WriteFile(tmp / "tree/\xe6\x95\xb0\xe6\x8d\xae.txt", "gbk name");  // 数据.txt on a UTF-8 file system
    WriteFile(tmp / "tree/ro.txt", "read only");
    Shell("chmod a-w '" + tmp / "tree/ro.txt" + "'");
    WriteFile(tmp / "tree/sub/inner.txt", "inner");
  }
  TempFolder tmp;
};

TEST_F(DirListing, IndependentReaderAgreesWithStat) {
  QVMData out;
  int length = QVPGetSubDir(nullptr, 0, 0, (tmp / "tree").c_str(), &out, 1, nullptr, 1, 1, 1, 1);
  ASSERT_EQ(length, static_cast<int>(out.Length()));
  std::string file = tmp / "listing.bin";
  std::ofstream(file, std::ios::binary).write(out.Buffer(), out.Length());
  Shell(std::string("python3 '") + QVP_LISTING_READER + "' '" + file + "' '" + tmp / "tree" + "'");
}

TEST_F(DirListing, FiltersByKindVisibilityAndMask) {
  struct Case {
    const char* what;
    int listFiles, hiddenFolders, hiddenFiles;
    bool withMask;
    std::vector<std::string> names;
  };
  const std::string gbkName = "\xca\xfd\xbe\xdd.txt";  // 数据.txt in GBK
  const Case cases[] = {
      {"folders only", 0, 0, 0, false, {"sub"}},
      {"hidden folders", 0, 1, 0, false, {".hidden_dir", "sub"}},
      {"files without hidden", 1, 0, 0, false, {"a.txt", "big.bin", "ro.txt", "sub", gbkName}},
      {"hidden files", 1, 0, 1, false, {".secret", "a.txt", "big.bin", "ro.txt", "sub", gbkName}},
      {"mask *.bin", 1, 0, 0, true, {"big.bin"}},
  };
  tagFileMask masks[1] = {};
  masks[0].flags = 0;
  qvm::SetField(masks[0].pattern, "*.bin");
  masks[0].date2 = 99991231;
  for (const Case& c : cases) {
    QVMData out;
    QVPGetSubDir(c.withMask ? masks : nullptr, c.withMask ? 1 : 0, 0, (tmp / "tree/").c_str(), &out, c.listFiles,
                 nullptr, c.hiddenFolders, 0, c.hiddenFiles, 0);
    std::vector<std::string> names = Names(out);
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = c.names;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << c.what;
    EXPECT_EQ(out.Buffer()[out.Length() - 1], '\0') << c.what;
  }
}

TEST_F(DirListing, EmptyFolderIsOneZeroByteAndStatisticsFillRecords) {
  Shell("mkdir " + tmp / "empty");
  QVMData out("old content");
  EXPECT_EQ(QVPGetSubDir(nullptr, 0, 0, (tmp / "empty").c_str(), &out, 1, nullptr, 1, 1, 1, 1), 1);
  EXPECT_EQ(out.Buffer()[0], '\0');

  // With statistics the listing is appended and each record carries its path's figures.
  QVPFileInfo stats;
  std::string path = tmp / "tree/a.txt";
  stats.UpdateInfo(7, path.c_str(), 12345, 3, 0);
  QVMData listing;
  listing.Append("X", 1);
  QVPGetSubDir(nullptr, 0, 7, (tmp / "tree\\").c_str(), &listing, 1, &stats, 0, 0, 0, 0);
  ASSERT_EQ(listing.Buffer()[0], 'X');
  const char* p = listing.Buffer() + 1;
  bool found = false;
  while (p < listing.Buffer() + listing.Length() - 1) {
    tagQVPListHead head;
    std::memcpy(&head, p, sizeof head);
    const char* name = p + sizeof head;
    const char* end = std::strchr(name, '\\');
    if (std::string(name, end) == "a.txt") {
      found = true;
      EXPECT_EQ(head.statTick, 12345u);
      EXPECT_EQ(head.statCount, 3u);
    } else {
      EXPECT_EQ(head.statCount, 0u);
    }
    p = end + 1;
  }
  EXPECT_TRUE(found);
}

std::string Digest(const std::string& folder, unsigned char fill, unsigned long capacity = 1 << 20,
                   int* result = nullptr, int* count = nullptr) {
  std::vector<char> buffer(capacity, static_cast<char>(fill));
  char md5[33] = {};
  int n = 0;
  unsigned long length = 0;
  int r = QVPDirCheck(md5, &n, &length, buffer.data(), folder.c_str(), capacity);
  if (result) *result = r;
  if (count) *count = n;
  return md5;
}

TEST_F(DirListing, DigestIgnoresBufferContentAndSeesTouch) {
  std::string a = Digest(tmp / "tree", 0x00), b = Digest(tmp / "tree", 0xAA);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a, b);
  Shell("touch -d @1700000100 '" + tmp / "tree/sub/inner.txt" + "'");
  EXPECT_NE(Digest(tmp / "tree", 0), a);
}

TEST_F(DirListing, DigestWalksFiveLevelsAndGivesUpOnASmallBuffer) {
  Shell("mkdir -p " + tmp / "deep/1/2/3/4/5/6");
  int result = 0, count = 0;
  Digest(tmp / "deep", 0, 1 << 16, &result, &count);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(count, 5);  // folders 1 to 5 at depths 0 to 4; 6 lies below
  std::string before = Digest(tmp / "deep", 0);
  Shell("touch " + tmp / "deep/1/2/3/4/5/6/x");
  EXPECT_EQ(Digest(tmp / "deep", 0), before);
  Digest(tmp / "tree", 0, 40, &result, &count);
  EXPECT_EQ(result, 0);
  Digest(tmp / "missing", 0, 1024, &result, &count);
  EXPECT_EQ(result, 0);
}

// 錦 (E5 5C) and 誠 (D5 5C) end in the byte of '\\' and are listed and walked as the names they are.
TEST_F(DirListing, GbkNamesEndingIn5CAreListedAndWalked) {
  const std::string file = "\xE5\x5C", folder = "\xD5\x5C", inner = "\xB1\xED\xE5\x5C";
  std::string nativeFolder, nativeFile, nativeInner;
  ASSERT_EQ(QVFNativePath((tmp / "gbk/" + folder).c_str(), &nativeFolder), 1);
  ASSERT_EQ(QVFNativePath((tmp / "gbk/" + file).c_str(), &nativeFile), 1);
  ASSERT_EQ(QVFNativePath((tmp / "gbk/" + folder + "/" + inner).c_str(), &nativeInner), 1);
  Shell("mkdir -p '" + nativeFolder + "'");
  WriteFile(nativeFile, "f");
  WriteFile(nativeInner, "inner");
  const struct {
    std::string folder;
    std::vector<std::string> names;
  } cases[] = {
      {tmp / "gbk", {folder, file}},
      {tmp / "gbk/" + folder, {inner}},
      {tmp / "gbk\\" + folder + "\\", {inner}},
  };
  for (const auto& c : cases) {
    QVMData out;
    unsigned long left = 0;
    QVPGetSubDir(nullptr, 0, 0, c.folder.c_str(), &out, 1, nullptr, 1, 1, 1, 1, 0, &left);
    std::vector<std::string> names = Names(out);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.folder;
    EXPECT_EQ(left, 0u) << c.folder;
  }
  int result = 0, count = 0;
  Digest(tmp / "gbk", 0, 1 << 16, &result, &count);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(count, 3);
}

// The names a listing leaves out are named only where the account could see
// them: a hidden one only when hidden entries are shown, one the masks refuse
// never, and under masks none the search could not read (no mask can judge it).
TEST_F(DirListing, NamesLeftOutAreNamedOnlyWhereTheAccountSeesThem) {
  Shell("mkdir " + tmp / "left");
  for (const std::string name : {".h\\x.bin", "v\\x.bin", "v\\x.txt", ".bad\xFF.bin", "bad\xFE.bin"})
    WriteFile(tmp / "left/" + name, "x");
  tagFileMask masks[1] = {};
  qvm::SetField(masks[0].pattern, "*.bin");
  masks[0].date2 = 99991231;
  const struct {
    const char* what;
    int hidden;
    bool withMask;
    std::vector<std::string> named;
  } cases[] = {
      // As a log line shows them: bytes beyond ASCII and the backslash as \xNN.
      {"all shown", 1, false, {".bad\\xFF.bin", ".h\\x5Cx.bin", "bad\\xFE.bin", "v\\x5Cx.bin", "v\\x5Cx.txt"}},
      {"hidden not shown", 0, false, {"bad\\xFE.bin", "v\\x5Cx.bin", "v\\x5Cx.txt"}},
      {"under a mask", 1, true, {".h\\x5Cx.bin", "v\\x5Cx.bin"}},
  };
  for (const auto& c : cases) {
    QVMData out;
    unsigned long left = 0;
    std::vector<QVFFileFind::LeftOutName> named;
    QVPGetSubDir(c.withMask ? masks : nullptr, c.withMask ? 1 : 0, 0, (tmp / "left/").c_str(), &out, 1, nullptr,
                 c.hidden, 0, c.hidden, 0, 0, &left, &named);
    std::vector<std::string> names;
    for (const auto& n : named) names.push_back(n.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.named) << c.what;
    EXPECT_TRUE(Names(out).empty()) << c.what;
  }
  // An account's list of empty masks (as the file service passes its eight) restricts nothing.
  tagFileMask none[8] = {};
  QVMData out;
  std::vector<QVFFileFind::LeftOutName> named;
  QVPGetSubDir(none, 8, 0, (tmp / "left/").c_str(), &out, 1, nullptr, 1, 0, 1, 0, 0, nullptr, &named);
  EXPECT_EQ(named.size(), cases[0].named.size());
}

// A copy on another file system lists its entries in another order; the digest must not care.
TEST_F(DirListing, SameDigestOnTmpfsCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs; run as root to check the copy on tmpfs";
  std::string mountPoint = tmp / "mnt";
  Shell("mkdir " + mountPoint);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64m") != 0) {
    if (errno == EPERM) GTEST_SKIP() << "this container may not mount a tmpfs (EPERM)";
    FAIL() << "mount tmpfs: " << std::strerror(errno);
  }
  for (int i = 0; i < 40; ++i) WriteFile(tmp / ("tree/sub/f" + std::to_string(i * 7919 % 101)), std::to_string(i));
  Shell("cp -a '" + tmp / "tree" + "' '" + mountPoint + "/'");
  std::string disk = Digest(tmp / "tree", 0), copy = Digest(mountPoint + "/tree", 0x55);
  Shell("touch '" + mountPoint + "/tree/a.txt'");
  std::string touched = Digest(mountPoint + "/tree", 0);
  ::umount(mountPoint.c_str());
  EXPECT_EQ(disk, copy);
  EXPECT_NE(touched, disk);
}

// Entries whose names cannot be read are named by what they are, as the
// listing would judge them: a pipe, a dangling link or a link to a folder that
// the account may not see stays unnamed whatever its name, and each is named
// to an account with the right for its kind.
TEST_F(DirListing, NamesLeftOutFollowTheirEntrysKind) {
  const std::string left = tmp / "kinds";
  Shell("mkdir " + left + " " + left + "/folder");
  ASSERT_EQ(::mkfifo((left + "/fifo\xFE.pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink((left + "/nowhere").c_str(), (left + "/dangling\xFD").c_str()), 0);
  ASSERT_EQ(::symlink((left + "/folder").c_str(), (left + "/to folder\xFC").c_str()), 0);
  WriteFile(left + "/file\xFB.txt", "x");
  Shell("mkdir '" + left + "/dir\xFA'");
  const std::string fifo = "fifo\\xFE.pipe", dangling = "dangling\\xFD", toFolder = "to folder\\xFC",
                    file = "file\\xFB.txt", dir = "dir\\xFA";
  const struct {
    const char* what;
    int listFiles, systemFolders, systemFiles;
    std::vector<std::string> named;
  } cases[] = {
      {"no system rights", 1, 0, 0, {dir, file, toFolder}},
      {"system files shown", 1, 0, 1, {dangling, dir, fifo, file, toFolder}},
      {"system folders shown alone", 1, 1, 0, {dir, file, toFolder}},
      {"folders alone", 0, 1, 1, {dir, toFolder}},
  };
  for (const auto& c : cases) {
    QVMData out;
    unsigned long count = 0;
    std::vector<QVFFileFind::LeftOutName> named;
    QVPGetSubDir(nullptr, 0, 0, (left + "/").c_str(), &out, c.listFiles, nullptr, 0, c.systemFolders, 0,
                 c.systemFiles, 0, &count, &named);
    std::vector<std::string> names;
    for (const auto& n : named) names.push_back(n.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.named) << c.what;
    // The operator's count holds them all.
    EXPECT_EQ(count, 5u) << c.what;
  }
}

}  // namespace
