#include "qvfile/file_find.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "platform/charset.h"
#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvfile/paths.h"
#include "temp_folder.h"

namespace {

std::set<std::string> Names(const std::string& folder, const char* mask) {
  std::set<std::string> names;
  QVFFileFind find;
  for (int ok = find.FindFirst(folder.c_str(), mask); ok; ok = find.FindNext()) names.insert(find.name);
  return names;
}

TEST(FileFind, MasksAndSelfEntries) {
  TempFolder tmp;
  for (const char* n : {"a.ini", "B.INI", "c.txt", "dd.txt", "noext", ".hidden"}) std::ofstream(tmp / n) << "x";
  using S = std::set<std::string>;
  struct Case {
    const char* mask;
    S want;
  } cases[] = {
      {"*", {".", "..", "a.ini", "B.INI", "c.txt", "dd.txt", "noext", ".hidden"}},
      {"*.*", {".", "..", "a.ini", "B.INI", "c.txt", "dd.txt", "noext", ".hidden"}},
      {"", {".", "..", "a.ini", "B.INI", "c.txt", "dd.txt", "noext", ".hidden"}},
      {"*.ini", {"a.ini", "B.INI"}},
      {"?.txt", {"c.txt"}},
      {"*t", {"noext", "c.txt", "dd.txt"}},
      {"NOEXT", {"noext"}},
      {"*.xyz", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(tmp.Path(), c.mask), c.want) << c.mask;
  // The folder is normalised with a trailing '/'.
  QVFFileFind find;
  std::string unslashed = tmp.Path().substr(0, tmp.Path().size() - 1);
  ASSERT_EQ(find.FindFirst(unslashed.c_str(), "a.ini"), 1);
  EXPECT_EQ(std::string(find.folder), tmp.Path());
  EXPECT_EQ(find.FindNext(), 0);
  EXPECT_STREQ(find.name, "");
  EXPECT_EQ(find.FindFirst((tmp / "missing").c_str()), 0);
}

TEST(FileFind, EntryFlagsSizesAndLinks) {
  TempFolder tmp;
  std::ofstream(tmp / "plain.txt") << "12345";
  std::ofstream(tmp / ".dot") << "1";
  std::ofstream(tmp / "ro.txt") << "1";
  chmod((tmp / "ro.txt").c_str(), 0444);
  mkdir((tmp / "dir").c_str(), 0755);
  mkfifo((tmp / "pipe").c_str(), 0644);
  symlink((tmp / "dir").c_str(), (tmp / "dirlink").c_str());
  symlink("/nowhere/at/all", (tmp / "dangling").c_str());
  struct Want {
    uint32_t flags;
    uint64_t size;
    uint8_t link;
  };
  std::map<std::string, Want> want = {
      {"plain.txt", {0, 5, 0}},       {".dot", {QVF_HIDDEN, 1, 0}}, {"ro.txt", {QVF_READONLY, 1, 0}},
      {"dir", {QVF_FOLDER, 0, 0}},    {"pipe", {QVF_SYSTEM, 0, 0}}, {"dirlink", {QVF_FOLDER, 0, 1}},
      {"dangling", {QVF_SYSTEM, 0, 1}}, {".", {QVF_FOLDER | QVF_HIDDEN, 0, 0}}, {"..", {QVF_FOLDER | QVF_HIDDEN, 0, 0}}};
  // A dangling link is reported as itself: neither file nor folder.
  QVFFileFind find;
  size_t seen = 0;
  for (int ok = find.FindFirst(tmp.Path().c_str()); ok; ok = find.FindNext(), ++seen) {
    auto it = want.find(find.name);
    ASSERT_NE(it, want.end()) << find.name;
    EXPECT_EQ(find.flags, it->second.flags) << find.name;
    EXPECT_EQ(find.size, it->second.size) << find.name;
    EXPECT_EQ(find.isLink, it->second.link) << find.name;
    EXPECT_GT(find.lastWriteTime, 1600000000u);
  }
  EXPECT_EQ(seen, want.size());
  ASSERT_EQ(find.FindFirst2((tmp / "plain.txt").c_str()), 1);
  EXPECT_STREQ(find.name, "plain.txt");
  EXPECT_EQ(find.size, 5u);
  EXPECT_EQ(find.FindFirst2((tmp / "none").c_str()), 0);
}

std::string ToUtf8(const std::string& gbk) {
  std::string out;
  EXPECT_TRUE(qvplat::ConvertCharset("GBK", "UTF-8", gbk, &out)) << gbk;
  return out;
}

void Walk(const std::string& folder, const std::string& relative, std::set<std::string>* out) {
  QVFFileFind find;
  for (int ok = find.FindFirst(folder.c_str()); ok; ok = find.FindNext()) {
    if (QVFIsSelfDir(find.name)) continue;
    std::string rel = relative + find.name;
    out->insert(ToUtf8(rel));
    if (find.IsFolder() && !find.isLink) Walk(folder + find.name + "/", rel + "/", out);
  }
}

TEST(FileFind, GbkTreeListsWhatFindLists) {
  TempFolder tmp;
  // GBK names: 中文, 数据库, 繁體, ＡＢＣ (full width), and ASCII.
  const char* folders[] = {"\xD6\xD0\xCE\xC4/", "\xD6\xD0\xCE\xC4/\xCA\xFD\xBE\xDD\xBF\xE2/", "ascii/",
                           "ascii/\xB7\xB1\xF3\x77/"};
  const char* files[] = {"\xD6\xD0\xCE\xC4/a.txt", "\xD6\xD0\xCE\xC4/\xCA\xFD\xBE\xDD\xBF\xE2/\xA3\xC1\xA3\xC2\xA3\xC3.dat",
                         "ascii/.hidden", "ascii/\xB7\xB1\xF3\x77/\xB7\xB1\xF3\x77.ini", "top \xD6\xD0.txt"};
  for (const char* f : folders) ASSERT_EQ(QVFCreateDirectory((tmp / f).c_str()), 1) << f;
  for (const char* f : files) std::ofstream(tmp / ToUtf8(f)) << f;
  symlink("ascii", (tmp / "link-to-ascii").c_str());
  // A name that is no UTF-8 cannot become GBK: it is skipped, never mangled.
  std::string foreign = tmp / "bad\xFF.bin";
  close(open(foreign.c_str(), O_CREAT | O_WRONLY, 0644));

  std::set<std::string> ours;
  Walk(tmp.Path(), "", &ours);

  std::set<std::string> found;
  FILE* p = popen(("find " + tmp.Path() + " -mindepth 1 -printf '%P\\n'").c_str(), "r");
  ASSERT_TRUE(p);
  char line[1024];
  while (fgets(line, sizeof(line), p)) {
    std::string s(line);
    s.pop_back();
    found.insert(s);
  }
  pclose(p);
  ASSERT_EQ(found.erase("bad\xFF.bin"), 1u);
  EXPECT_EQ(ours, found);
  EXPECT_EQ(ours.size(), 10u);
}

// Names on disk (UTF-8) and their form inside the system: GBK where GBK holds
// every character, byte for byte; GB18030 four-byte sequences beyond it. Each
// is listed, and its system form leads back to the same file.
// On a file system whose names are GB18030, a lone 0x80 on disk is no name:
// read as the euro sign it would be reached as A2 E3, another file.
TEST(FileFind, ALoneEuroByteOnAGb18030FileSystemIsNotCarried) {
  TempFolder home, tmp;
  ASSERT_EQ(::mkdir((home / "config").c_str(), 0755), 0);
  std::ofstream(home / "config/settings.ini") << "[files]\nname_encoding=GB18030\n";
  const char* before = ::getenv("QORSYS_HOME");
  const std::string kept = before ? before : "";
  ::setenv("QORSYS_HOME", (home / "").c_str(), 1);
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
  std::string gbk;
  EXPECT_EQ(QVFSystemPath((tmp / "a\x80" "b").c_str(), &gbk), 0) << gbk;
  ASSERT_EQ(QVFSystemPath((tmp / "a\xA2\xE3" "b").c_str(), &gbk), 1);
  EXPECT_EQ(gbk, tmp / "a\x80" "b");
  std::string native;
  ASSERT_EQ(QVFNativePath((tmp / "a\x80" "b").c_str(), &native), 1);
  EXPECT_EQ(native, tmp / "a\xA2\xE3" "b");
  if (before)
    ::setenv("QORSYS_HOME", kept.c_str(), 1);
  else
    ::unsetenv("QORSYS_HOME");
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
}

TEST(FileFind, NamesBeyondGbkTravelAsGb18030) {
  TempFolder tmp;
  const struct {
    const char* utf8;
    const char* system;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},                      // 中文: GBK
      {"Z\xC3\xBCrich", "Z\xA8\xB9rich"},                                      // ü is in GBK
      {"Gr\xC3\xB6\xC3\x9F" "e", "Gr\x81\x30\x8B\x32\x81\x30\x89\x38" "e"},  // ö, ß are not
      {"\xC3\xB1" "and\xC3\xBA", "\x81\x30\x8A\x39" "and\xA8\xB2"},             // ñ beyond, ú in
      {"emoji\xF0\x9F\x98\x80.txt", "emoji\x94\x39\xFC\x36.txt"},               // 😀 beyond the BMP
      {"\xE6\x97\xA5\xE3\x81\xAE", "\xC8\xD5\xA4\xCE"},                      // 日の: GBK
  };
  std::set<std::string> want;
  for (const auto& c : cases) {
    std::ofstream(tmp / c.utf8) << c.utf8;
    want.insert(c.system);
    std::string gbk;
    // Every name GBK holds keeps its GBK bytes.
    if (qvplat::ConvertCharset("UTF-8", "GBK", c.utf8, &gbk)) {
      EXPECT_EQ(gbk, c.system) << c.utf8;
    }
    std::string native;
    ASSERT_EQ(QVFNativePath((tmp / c.system).c_str(), &native), 1) << c.utf8;
    EXPECT_EQ(native, tmp / c.utf8);
    std::string back;
    ASSERT_EQ(QVFSystemPath(native.c_str(), &back), 1) << c.utf8;
    EXPECT_EQ(back, tmp / c.system);
    EXPECT_NE(QVFIsExist((tmp / c.system).c_str(), 2), 0) << c.utf8;
  }
  // The euro sign is listed as 0x80, as code page 936 writes it, and reached
  // by it (and by GB18030's A2E3); 0x80 as a trail byte stays part of its character.
  std::ofstream(tmp / "\xE2\x82\xAC \xE4\xB8\x82.txt") << "euro";  // € 丂 (81 40)
  for (const char* typed : {"\x80 \x81\x40.txt", "\xA2\xE3 \x81\x40.txt"}) {
    std::string native;
    ASSERT_EQ(QVFNativePath((tmp / typed).c_str(), &native), 1) << typed;
    EXPECT_EQ(native, tmp / "\xE2\x82\xAC \xE4\xB8\x82.txt");
  }
  std::string trail;
  ASSERT_EQ(QVFNativePath((tmp / "\x81\x80").c_str(), &trail), 1);  // 亐, whose trail byte is 0x80
  EXPECT_EQ(trail, tmp / "\xE4\xBA\x90");
  want.insert("\x80 \x81\x40.txt");
  // What cannot be carried is kept for the caller to report: bytes that are no
  // UTF-8, and a name whose four-byte forms outgrow the name field.
  close(open((tmp / "bad\xFF.bin").c_str(), O_CREAT | O_WRONLY, 0644));
  std::string tooLong;
  for (int i = 0; i < 127; ++i) tooLong += "\xC3\xB6";
  std::ofstream(tmp / tooLong) << "x";
  std::set<std::string> listed;
  QVFFileFind find;
  for (int ok = find.FindFirst(tmp.Path().c_str()); ok; ok = find.FindNext())
    if (!QVFIsSelfDir(find.name)) listed.insert(find.name);
  EXPECT_EQ(listed, want);
  ASSERT_EQ(find.LeftOut().size(), 2u);
  std::set<std::string> reasons;
  for (const auto& left : find.LeftOut()) reasons.insert(std::string(left.why) + ": " + left.name);
  std::string longText;
  for (int i = 0; i < 24; ++i) longText += "\\xC3\\xB6";
  EXPECT_EQ(reasons, (std::set<std::string>{"not valid in the file system's encoding: bad\\xFF.bin",
                                            "too long: " + longText + "..."}));
  // A mask typed with the euro sign finds the name listed with it.
  std::set<std::string> masked;
  for (int ok = find.FindFirst(tmp.Path().c_str(), "\x80*"); ok; ok = find.FindNext()) masked.insert(find.name);
  EXPECT_EQ(masked, (std::set<std::string>{"\x80 \x81\x40.txt"}));
  // Each search keeps its own.
  for (int ok = find.FindFirst(tmp.Path().c_str()); ok; ok = find.FindNext()) {
  }
  EXPECT_EQ(find.LeftOut().size(), 2u);
}

// Names whose last GBK character has the trail byte 0x5C: 表錦 (a file) and 誠 (a folder).
TEST(FileFind, FindFirst2KeepsGbkTrailBytes) {
  TempFolder tmp;
  const std::string folder = "\xD5\x5C", file = "\xB1\xED\xE5\x5C";
  std::string nativeFolder, nativeFile;
  ASSERT_EQ(QVFNativePath((tmp / folder).c_str(), &nativeFolder), 1);
  ASSERT_EQ(QVFNativePath((tmp / folder + "/" + file).c_str(), &nativeFile), 1);
  ASSERT_EQ(mkdir(nativeFolder.c_str(), 0755), 0);
  std::ofstream(nativeFile) << "12345";
  struct Case {
    std::string path, name, folder;
    uint64_t size;
    bool isFolder;
  } cases[] = {
      {tmp / folder + "/" + file, file, tmp / folder + "/", 5, false},
      {tmp / folder + "\\" + file, file, tmp / folder + "/", 5, false},
      {tmp / folder + "\\\\" + file + "\\", file, tmp / folder + "/", 5, false},
      {tmp / folder, folder, tmp.Path(), 0, true},
      {tmp / folder + "\\", folder, tmp.Path(), 0, true},
  };
  for (const Case& c : cases) {
    QVFFileFind find;
    ASSERT_EQ(find.FindFirst2(c.path.c_str()), 1) << c.path;
    EXPECT_EQ(std::string(find.name), c.name) << c.path;
    EXPECT_EQ(std::string(find.folder), c.folder) << c.path;
    EXPECT_EQ(find.size, c.size) << c.path;
    EXPECT_EQ(find.IsFolder(), c.isFolder) << c.path;
  }
}

// On a file system whose names are GB18030, 0x80 as the second byte of a
// character (at both ends of the lead bytes: 亐 81 80, 䜣 FE 80) is part of
// that character: such a name is listed and leads back to its file. Only a
// 0x80 that begins a character stays out.
TEST(FileFind, TrailBytes0x80OnAGb18030FileSystemAreCarried) {
  TempFolder home, tmp;
  ASSERT_EQ(::mkdir((home / "config").c_str(), 0755), 0);
  std::ofstream(home / "config/settings.ini") << "[files]\nname_encoding=GB18030\n";
  const char* before = ::getenv("QORSYS_HOME");
  const std::string kept = before ? before : "";
  ::setenv("QORSYS_HOME", (home / "").c_str(), 1);
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
  const struct {
    const char* name;
    bool carried;
  } cases[] = {
      {"\x81\x80.txt", true},                  // 亐
      {"\xFE\x80.txt", true},                  // 䜣
      {"a\x81\x80\xFE\x80", true},             // both, after a one-byte character
      {"\x81\x30\x81\x30\x81\x80", true},      // after a four-byte sequence
      {"lone\x80.txt", false},
      {"\x81\x80\x80", false},                 // 亐 and a lone 0x80
      {"\x81\x30\x81\x30\x80", false},         // a four-byte sequence and a lone 0x80
  };
  std::set<std::string> want;
  size_t leftOut = 0;
  for (const auto& c : cases) {
    std::ofstream(tmp / c.name) << c.name;
    std::string gbk;
    EXPECT_EQ(QVFSystemPath((tmp / c.name).c_str(), &gbk), c.carried ? 1 : 0) << c.name;
    if (c.carried) {
      EXPECT_EQ(gbk, tmp / c.name);
      want.insert(c.name);
    } else {
      ++leftOut;
    }
  }
  QVFFileFind find;
  std::set<std::string> listed;
  for (int ok = find.FindFirst(tmp.Path().c_str()); ok; ok = find.FindNext())
    if (!QVFIsSelfDir(find.name)) listed.insert(find.name);
  EXPECT_EQ(listed, want);
  EXPECT_EQ(find.LeftOut().size(), leftOut);
  if (before)
    ::setenv("QORSYS_HOME", kept.c_str(), 1);
  else
    ::unsetenv("QORSYS_HOME");
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
}

}  // namespace
