/*
 * Tests the path helpers. QVFAlterPath normalises separators and the trailing separator, treating
 * 0x5C after a GBK lead byte as part of the character. The part helpers pick out components, self
 * names and ".." steps. Folder creation, existence checks, sizes, removal and deletion never
 * follow links inside a tree, and long paths are made whole or not at all. Attributes can be set
 * by path or through an open QVFFile64, and QVFReplaceFile swaps a file's whole content in.
 */
#include "qvfile/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "qvfile/file64.h"
#include "qvfile/file_find.h"
#include "temp_folder.h"

namespace {

// Writes n bytes, so the folder sizes below are plain sums.
void WriteBytes(const std::string& path, size_t n) {
  std::ofstream(path, std::ios::binary) << std::string(n, 'x');
}

TEST(AlterPath, NormalisesSeparatorsAndTrailingSlash) {
  struct Case {
    const char* in;
    int trailing;
    char sep;
    // With 1 every run of separators shrinks to one, including a leading pair ("//host" becomes
    // "/host"). With 0 a leading run is kept as two ("///a" becomes "//a") while inner runs still
    // shrink.
    int collapse;
    const char* want;
  } cases[] = {
      {"C:\\data\\\\sub", 1, '/', 1, "C:/data/sub/"},
      {"C:\\data\\\\sub", 0, '/', 1, "C:/data/sub"},
      {"/", 1, '/', 1, "/"},
      {"/", 0, '/', 1, "/"},
      {"\\\\host\\share", 1, '/', 0, "//host/share/"},
      {"\\\\host\\share", 1, '/', 1, "/host/share/"},
      {"///a//b///", 0, '/', 0, "//a/b"},
      {"a/b", 1, '\\', 1, "a\\b\\"},
      {"", 1, '/', 1, ""},
      {"ab", 1, '/', 1, "ab/"},
      // GBK characters whose trail byte is 0x5C are letters, not separators.
      {"\xE5\x5C", 0, '/', 1, "\xE5\x5C"},
      {"\xE5\x5C", 1, '/', 1, "\xE5\x5C/"},
      {"a\\\xD5\x5C\\b", 0, '/', 1, "a/\xD5\x5C/b"},
      {"C:\\\xDF\x5C\xE5\x5C\\\\x\\", 0, '/', 1, "C:/\xDF\x5C\xE5\x5C/x"},
      {"d/\xE5\x5C\\\\", 0, '/', 1, "d/\xE5\x5C"},
      {"\\\\host\\\xD5\x5C", 1, '/', 0, "//host/\xD5\x5C/"},
      {"a/\xE5\x5C", 1, '\\', 1, "a\\\xE5\x5C\\"},
      {"a\\\xE5", 1, '/', 1, "a/\xE5/"},       // a lead byte without trail is one byte
      {"\x80\\b\xFF\\", 0, '/', 1, "\x80/b\xFF"},  // 0x80 and 0xFF lead nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVFAlterPath(c.in, c.trailing, c.sep, c.collapse), c.want) << c.in;
    char buf[64];
    std::strcpy(buf, c.in);
    // The buffer form edits in place and returns 1 when the result fits.
    EXPECT_EQ(QVFAlterPath(buf, sizeof(buf), c.trailing, c.sep, c.collapse), 1);
    EXPECT_STREQ(buf, c.want) << c.in;
  }
  char tight[4] = "a/b";  // no room for the trailing separator
  // "a/b/" needs 5 bytes against 4, so the call fails and the buffer keeps its text.
  EXPECT_EQ(QVFAlterPath(tight, sizeof(tight), 1), 0);
  EXPECT_STREQ(tight, "a/b");
}

TEST(PathParts, FirstAndSecondComponentsAndSelfNames) {
  struct Case {
    const char* path;
    const char* first;
    const char* second;
    int hasSecond;
  } cases[] = {{"/dom/dir/file", "dom", "dir", 1}, {"dom", "dom", "", 0}, {"/", "", "", 0},
               {"/dom/", "dom", "", 0},           {"a/b", "a", "b", 1},   {"/averyverylongname/x", "", "x", 1}};
  for (const Case& c : cases) {
    char first[8], second[8];
    // Filled so the test shows that a component too long for its buffer still leaves an empty
    // string, not leftover bytes.
    std::memset(first, 'Z', sizeof(first));
    // The return says whether a second component exists. With "/averyverylongname/x", the first
    // name does not fit 8 bytes and comes back empty, yet "x" is still found.
    EXPECT_EQ(QVFGetPathInfo(c.path, first, sizeof(first), second, sizeof(second)), c.hasSecond) << c.path;
    EXPECT_STREQ(first, c.first);
    EXPECT_STREQ(second, c.second);
  }
  for (const char* self : {".", "..", "/.", "/.."}) EXPECT_EQ(QVFIsSelfDir(self), 1) << self;
  for (const char* other : {"...", ".a", "a", "", "//."}) EXPECT_EQ(QVFIsSelfDir(other), 0) << other;
  // ".." counts only as a whole component, with either separator.
  for (const char* climb : {"..", "/..", "a/../b", "a\\..\\b", "a/..", "../a", "\xE5\x5C\\..\\b"})
    EXPECT_EQ(QVFHasParentStep(climb), 1) << climb;
  // In "\xE5\x5C..", the 0x5C belongs to the two-byte character, so no separator comes before the
  // dots.
  for (const char* inside : {"", "/", "a/b", "...", "a/..b/c", "..a", "a/./b", "\xE5\x5C..", "a/\xD5\x5C..\\b"})
    EXPECT_EQ(QVFHasParentStep(inside), 0) << inside;
}

TEST(Folders, CreateExistDeleteAndSize) {
  TempFolder tmp;
  std::string deep = tmp / "a/b/c/";
  ASSERT_EQ(QVFCreateDirectory(deep.c_str()), 1);
  // An existing folder counts as success.
  EXPECT_EQ(QVFCreateDirectory(deep.c_str()), 1);  // existing folders are fine
  for (const char* sub : {"a", "a/b", "a/b/c"}) EXPECT_EQ(QVFIsExist((tmp / sub).c_str(), 1), 1) << sub;

  std::string file = tmp / "a/b/f.txt";
  WriteBytes(file, 100);
  WriteBytes(tmp / "a/top.txt", 10);
  WriteBytes(tmp / "a/b/c/deep.txt", 1000);
  struct Exist {
    std::string path;
    int mask, want;
  } exist[] = {{file, 2, 2}, {file, 1, 0}, {file, 3, 2}, {tmp / "a", 1, 1}, {tmp / "a", 2, 0},
               {tmp / "none", 3, 0}, {"C:", 1, 0}};
  // Mask 1 asks for a folder, 2 for a file, 3 for either. The result is the kind found (1 or 2),
  // or 0 when that kind is not in the mask.
  for (const Exist& e : exist) EXPECT_EQ(QVFIsExist(e.path.c_str(), e.mask), e.want) << e.path << " " << e.mask;

  // Links inside the tree are not followed: neither the big file nor the folder they point to counts.
  TempFolder outside;
  WriteBytes(outside / "big.bin", 50000);
  ASSERT_EQ(symlink((outside / "big.bin").c_str(), (tmp / "a/b/link.bin").c_str()), 0);
  ASSERT_EQ(symlink(outside.Path().c_str(), (tmp / "a/b/linkdir").c_str()), 0);
  // Level 0 counts only a/top.txt (10). Level 1 adds f.txt and deep.txt: 10 + 100 + 1000 = 1110,
  // with the 50000-byte link target left out.
  EXPECT_EQ(QVFGetDirSize((tmp / "a/").c_str(), 0), 10);
  EXPECT_EQ(QVFGetDirSize((tmp / "a/").c_str(), 1), 1110);
  EXPECT_EQ(QVFGetDirSize((tmp / "missing/").c_str(), 1), -1);

  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // A read-only file is still deleted.
  EXPECT_EQ(QVFDeleteFile(file.c_str()), 1);
  EXPECT_EQ(QVFIsExist(file.c_str(), 2), 0);
  EXPECT_EQ(QVFDeleteFile(file.c_str()), 0);                 // no longer there
  EXPECT_EQ(QVFDeleteFile((tmp / "a/b").c_str()), 0);        // never a folder
  EXPECT_EQ(QVFDeleteFile((tmp / "a/b/link.bin").c_str()), 1);  // the link, not its target
  EXPECT_EQ(QVFIsExist((outside / "big.bin").c_str(), 2), 2);
}

// A long path is made whole or not at all: a cut one would be another folder.
TEST(Folders, LongPathsAreNeverCut) {
  TempFolder tmp;
  const std::string part(100, 'p');
  struct Case {
    std::string path;
    int made;
    std::string cut;  // where a cut would have made a folder
  } cases[] = {
      {tmp / (part + "/" + part + "/" + part + "d10"), 1, ""},
      {tmp / ("x/" + std::string(300, 'n')), 0, "x/" + std::string(258 - tmp.Path().size(), 'n')},
      {tmp / ("y/" + std::string(4200, 'm')), 0, "y/"},
  };
  for (const Case& c : cases) {
    // Tags failures with the path length of the case.
    SCOPED_TRACE(c.path.size());
    EXPECT_EQ(QVFCreateDirectory(c.path.c_str()), c.made);
    EXPECT_EQ(QVFIsExist(c.path.c_str(), 1), c.made);
    if (!c.cut.empty()) {
      // The second case checks that no folder of exactly 260 characters was made (tmp, "x/", then
      // 258 minus tmp's length). The third checks that even the parent "y/" is never created.
      EXPECT_FALSE(std::filesystem::exists(tmp / c.cut));
    }
  }
}

TEST(Folders, RemovingATreeNeverFollowsLinks) {
  TempFolder tmp, outside;
  WriteBytes(outside / "keep.txt", 5);
  ASSERT_EQ(QVFCreateDirectory((tmp / "t/sub/deeper").c_str()), 1);
  WriteBytes(tmp / "t/sub/ro.txt", 3);
  ASSERT_EQ(chmod((tmp / "t/sub/ro.txt").c_str(), 0444), 0);
  ASSERT_EQ(symlink(outside.Path().c_str(), (tmp / "t/sub/out").c_str()), 0);
  ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (tmp / "t/file-link").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/target", (tmp / "t/dangling").c_str()), 0);

  // The read-only file inside goes too, while the target behind the folder link stays.
  EXPECT_EQ(QVFRemoveDirectory((tmp / "t/").c_str()), 1);
  EXPECT_EQ(QVFIsExist((tmp / "t").c_str(), 3), 0);
  EXPECT_EQ(QVFIsExist((outside / "keep.txt").c_str(), 2), 2);

  // A folder given as a link: only the link goes.
  ASSERT_EQ(symlink(outside.Path().c_str(), (tmp / "via-link").c_str()), 0);
  EXPECT_EQ(QVFRemoveDirectory((tmp / "via-link/").c_str()), 1);
  EXPECT_EQ(QVFIsExist((outside / "keep.txt").c_str(), 2), 2);
  // A missing folder fails.
  EXPECT_EQ(QVFRemoveDirectory((tmp / "never-there/").c_str()), 0);
}

TEST(Attributes, ReadOnlyAndModificationTime) {
  TempFolder tmp;
  std::string path = tmp / "attr.txt";
  WriteBytes(path, 1);
  time_t when = 1700000000;
  // The read-only flag clears every write bit, as the check on 0222 shows. With no open file and
  // no FileTime, the seconds value sets the modification time.
  ASSERT_EQ(QVFSetFileAttrib(path.c_str(), QVF_READONLY | QVF_HIDDEN, nullptr, nullptr, &when), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(st.st_mtime, when);
  QVFFileFind find;
  ASSERT_EQ(find.FindFirst2(path.c_str()), 1);
  // The hidden flag is not reported back for this name; only the read-only flag is.
  EXPECT_EQ(find.flags, uint32_t(QVF_READONLY));
  EXPECT_EQ(find.lastWriteTime, uint32_t(when));

  // Through the open file with a FILETIME (100 ns units since 1601).
  ASSERT_EQ(QVFSetFileAttrib(path.c_str(), 0, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
  QVFFile64 f;
  ASSERT_EQ(f.Open(path.c_str(), "rb+"), 1);
  // 1600000000 Unix seconds, moved to the 1601 base and scaled to 100 ns units.
  uint64_t fileTime = (uint64_t(1600000000) + 11644473600ULL) * 10000000ULL;
  ASSERT_EQ(QVFSetFileAttrib(path.c_str(), 0, &f, &fileTime, &when), 1);
  f.Close();
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The FileTime wins over the seconds value passed alongside it.
  EXPECT_EQ(st.st_mtime, 1600000000);
  EXPECT_EQ(QVFSetFileAttrib((tmp / "missing").c_str(), 0, nullptr, nullptr, nullptr), 0);
}

TEST(ReplaceFile, WholeContentWithModeAndNoLeftovers) {
  TempFolder tmp;
  std::string path = tmp / "conf.ini";
  // The file is created when it does not exist yet.
  ASSERT_EQ(QVFReplaceFile(path.c_str(), "old", 3, 0600), 1);
  ASSERT_EQ(QVFReplaceFile(path.c_str(), "newer", 5, 0600), 1);
  std::string content;
  ASSERT_EQ(QVFReadWholeFile(path.c_str(), &content), 1);
  EXPECT_EQ(content, "newer");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only conf.ini is left in the folder: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 1);
  // A folder that does not exist: a failure, and nothing half-written anywhere.
  EXPECT_EQ(QVFReplaceFile((tmp / "no/such.ini").c_str(), "x", 1, 0600), 0);
  EXPECT_EQ(QVFReadWholeFile((tmp / "no/such.ini").c_str(), &content), 0);
}

}  // namespace
