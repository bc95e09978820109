#include "qvinfoctrl/ini_ctrl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "temp_folder.h"
#include "test_io.h"

namespace {


void WriteAll(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

TEST(IniStore, WritesTheGoldenFileByteForByte) {
  TempFolder tmp;
  std::string path = tmp / "records.ini";
  {
    IQVIniCtrl ini("%s%s", tmp.Path().c_str(), "records.ini");
    ASSERT_EQ(ini.SetInfo("system", "port", "%d", 2121), 1);
    ASSERT_EQ(ini.SetInfo("system", "name", "%s", "\xD6\xD0\xCE\xC4 server"), 1);
    ASSERT_EQ(ini.SetInfo("system", "note", "%s", "line one\r\nline two"), 1);
    ASSERT_EQ(ini.SetInfo("system", "big", "%u|%u", 5u, 4000000000u), 1);
    for (int i = 0; i < 2; ++i) {
      const char* address[] = {"192.168.1.*", "10.0.0.1-10.0.0.9"};
      int week[] = {0, 7}, start[] = {80000, 0}, end[] = {170000, 235959}, allow[] = {1, 0}, limit[] = {5, 0};
      ASSERT_EQ(ini.SetInfo("ipaccess", ini.KEY("ipaccess%d", i), "%d|%d|%d|%d|%d|%s", week[i], start[i], end[i],
                            allow[i], limit[i], address[i]),
                1);
    }
    EXPECT_TRUE(ini.IsDirty());
    ASSERT_EQ(ini.Save(), 1);
    EXPECT_FALSE(ini.IsDirty());
  }
  EXPECT_EQ(ReadAll(path), ReadAll(QVI_GOLDEN "records.ini"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  IQVIniCtrl golden(QVI_GOLDEN "records.ini");
  EXPECT_STREQ(golden.GetKey("SYSTEM", "Note"), "line one\r\nline two");
  EXPECT_EQ(golden.GetInt("system", "port", 0), 2121);
  EXPECT_EQ(golden.Sections(), (std::vector<std::string>{"system", "ipaccess"}));
  EXPECT_EQ(golden.Keys("ipaccess"), (std::vector<std::string>{"ipaccess0", "ipaccess1"}));
  EXPECT_FALSE(golden.IsDirty());
}

TEST(IniStore, LoadingRules) {
  TempFolder tmp;
  std::string path = tmp / "load.ini";
  std::string longValue(600, 'v');
  WriteAll(path,
           "ignored=before any section\n"
           "[One]\r\n"
           "a=\r\n"
           " a =b\r\n"
           "a=second\r\n"
           "x\r\n"
           "\r[notakey=v]\r\n"
           "=novalue\r\n"
           "long=" + longValue + "=not-a-key\r\n"
           "keyname_longer_than_thirty_one_chars=cut\r\n"
           "[two]\r\n"
           "k=2\r\n"
           "[ONE]\r\n"
           "later=joined\r\n"
           "lone=a\rb\r\n");
  IQVIniCtrl ini("%s", path.c_str());
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"One", "two"}));
  EXPECT_EQ(ini.Keys("one"), (std::vector<std::string>{"a", "a", "long", "keyname_longer_than_thirty_one_", "later",
                                                        "lone"}));
  EXPECT_STREQ(ini.GetKey("one", "A"), "b");  // the first of two keys of one name
  EXPECT_EQ(std::string(ini.GetKey("one", "long")), longValue.substr(0, 255));  // read whole, kept to 255
  EXPECT_STREQ(ini.GetKey("one", "later"), "joined");
  EXPECT_STREQ(ini.GetKey("one", "lone"), "a\rb");
  EXPECT_EQ(ini.GetKey("one", "ignored"), nullptr);
  EXPECT_EQ(ini.GetKey("none", "a"), nullptr);

  // Saving writes the joined section once, both keys of one name, the first changed.
  ASSERT_EQ(ini.SetInfo("one", "a", "%s", "changed"), 1);
  ASSERT_EQ(ini.Save(), 1);
  std::string saved = ReadAll(path);
  EXPECT_EQ(saved.find("[ONE]"), std::string::npos);
  EXPECT_NE(saved.find("[One]\r\na=changed\r\na=second\r\n"), std::string::npos) << saved;
}

TEST(IniStore, ValuesNamesAndNumbers) {
  TempFolder tmp;
  IQVIniCtrl ini("%s", (tmp / "v.ini").c_str());
  struct Int {
    const char* value;
    long want;
  } ints[] = {{"0x1F", 31}, {"0X1f", 31}, {"o17", 15}, {"17", 17}, {"-5", -5}, {"junk", 0}};
  for (const Int& i : ints) {
    ASSERT_EQ(ini.SetString("n", "v", i.value), 1);
    EXPECT_EQ(ini.GetInt("n", "v", -1), i.want) << i.value;
  }
  EXPECT_EQ(ini.GetInt("n", "missing", -1), -1);

  char out[6];
  ASSERT_EQ(ini.SetString("s", "t", "abcdefgh"), 1);
  EXPECT_STREQ(ini.GetString("s", "t", "", out, sizeof(out)), "abcde");
  EXPECT_STREQ(ini.GetString("s", "none", "dflt", out, sizeof(out)), "dflt");
  ASSERT_EQ(ini.SetString("s", "gbk", "ab\xD6\xD0\xCE\xC4"), 1);
  EXPECT_STREQ(ini.GetString("s", "gbk", "", out, sizeof(out)), "ab\xD6\xD0");  // never half a character

  // Refused, and nothing changes: what the file could not hold or would read back differently.
  ASSERT_EQ(ini.Save(), 1);
  struct Refused {
    const char* section;
    const char* key;
    std::string value;
  } refused[] = {{"s", "t", "one\ntwo"},     {"s", "t", "ends in CR\r"},      {"s", "a=b", "v"},
                 {"s", "", "v"},            {"", "k", "v"},                  {"s", " padded", "v"},
                 {"s", "[k", "v]"},         {"bad\nsection", "k", "v"},      {"s", "k\r", "v"},
                 {"s", "key_longer_than_thirty_one_chars", "v"},
                 {"s", "t", std::string(300, 'x') + "\n"}};  // checked whole, not only the part kept
  for (const Refused& r : refused) EXPECT_EQ(ini.SetString(r.section, r.key, r.value.c_str()), 0) << r.key;
  EXPECT_EQ(ini.SetInfo("s", "t", "%0600d|%s", 1, "\n"), 0);
  EXPECT_FALSE(ini.IsDirty());
  EXPECT_STREQ(ini.GetKey("s", "t"), "abcdefgh");

  // The same value again is no change; a change of case is.
  EXPECT_EQ(ini.SetString("S", "T", "abcdefgh"), 1);
  EXPECT_FALSE(ini.IsDirty());
  EXPECT_EQ(ini.SetString("s", "t", "ABCDEFGH"), 1);
  EXPECT_TRUE(ini.IsDirty());

  // A longer value is kept to 255 characters, cut between characters.
  const std::string x253(253, 'x'), x254(254, 'x'), x255(255, 'x');
  struct Cut {
    const char* what;
    std::string value, kept;
  } cuts[] = {
      {"255 characters stay whole", x255, x255},
      {"256 lose the last", x255 + "y", x255},
      {"a character ending at 255 stays", x253 + "\xD6\xD0", x253 + "\xD6\xD0"},
      {"never half a character", x254 + "\xD6\xD0", x254},
      {"0xFF leads no character", x254 + "\xFF" + "z", x254 + "\xFF"},
      {"never half a CR LF", x254 + "\r\nz", x254},
  };
  for (const Cut& c : cuts) {
    ASSERT_EQ(ini.SetString("cut", "v", c.value.c_str()), 1) << c.what;
    EXPECT_EQ(std::string(ini.GetKey("cut", "v")), c.kept) << c.what;
  }
  ASSERT_EQ(ini.SetInfo("cut", "formatted", "%0600d", 7), 1);
  ASSERT_EQ(ini.Save(), 1);
  IQVIniCtrl reread("%s", ini.Path().c_str());
  EXPECT_EQ(std::string(reread.GetKey("cut", "formatted")), std::string(255, '0'));
  EXPECT_EQ(std::string(reread.GetKey("cut", "v")), x254);

  EXPECT_STREQ(ini.KEY("card%d", 12), "card12");
  EXPECT_STREQ(ini.KEY("%s", "a_name_that_is_far_longer_than_the_key_buffer"), "a_name_that_is_far_longer_than_");
}

TEST(IniStore, RemoveAndRemoveOther) {
  TempFolder tmp;
  IQVIniCtrl ini("%s", (tmp / "r.ini").c_str());
  for (const char* k : {"card0", "card1", "card2", "card3", "card17", "cardx", "CARD5", "other2"})
    ASSERT_EQ(ini.SetString("net", k, "1"), 1);
  ini.RemoveOther("NET", "card", 4, 2, 9999);
  EXPECT_EQ(ini.Keys("net"), (std::vector<std::string>{"card0", "card1", "cardx", "other2"}));
  EXPECT_EQ(ini.Remove("net", "nothing"), 0);
  EXPECT_EQ(ini.Remove("nothing", "card0"), 0);
  for (const char* k : {"card0", "card1", "cardx", "other2"}) EXPECT_EQ(ini.Remove("net", k), 1) << k;
  EXPECT_TRUE(ini.Sections().empty());  // the empty section went with its last key
  ASSERT_EQ(ini.SetString("x", "only0", "1"), 1);
  ini.RemoveOther("x", "only", 4, 0, 0);
  EXPECT_TRUE(ini.Sections().empty());
}

// Keys of a large section are found through an index by case-folded name,
// those of a small one by a scan; the story runs with a section that stays
// small, one that grows past the index threshold on the way, and one that is
// large from the start, so that the index follows every change.
TEST(IniStore, LookupsFollowEveryChange) {
  for (int pads : {0, 12, 40}) {
    SCOPED_TRACE(pads);
    TempFolder tmp;
    std::string path = tmp / "idx.ini";
    std::string padLines;
    for (int i = 0; i < pads; ++i) padLines += "pad" + std::to_string(i) + "=p\r\n";
    auto listKeys = [](IQVIniCtrl& ini) {
      std::vector<std::string> keys = ini.Keys("list");
      std::erase_if(keys, [](const std::string& k) { return k.rfind("pad", 0) == 0; });
      return keys;
    };
    // A key written twice in a section stays twice; lookups find the first.
    WriteAll(path, "[List]\r\nItem0=a\r\nitem1=b\r\nITEM0=dup\r\n" + padLines + "[other]\r\nitem0=o\r\n");
    IQVIniCtrl ini("%s", path.c_str());
    EXPECT_STREQ(ini.GetKey("list", "item0"), "a");
    EXPECT_STREQ(ini.GetKey("LIST", "Item1"), "b");
    EXPECT_STREQ(ini.GetKey("Other", "ITEM0"), "o");
    EXPECT_EQ(ini.GetKey("list", "item"), nullptr);
    EXPECT_EQ(ini.GetKey("list", "item00"), nullptr);
    if (pads) {
      EXPECT_STREQ(ini.GetKey("list", ("PAD" + std::to_string(pads - 1)).c_str()), "p");
    }

    // A change through another case keeps the stored name and place.
    ASSERT_EQ(ini.SetString("LIST", "ITEM1", "B"), 1);
    EXPECT_EQ(listKeys(ini), (std::vector<std::string>{"Item0", "item1", "ITEM0"}));

    // Removing the first of two equal names uncovers the second.
    ASSERT_EQ(ini.Remove("list", "item0"), 1);
    EXPECT_STREQ(ini.GetKey("list", "Item0"), "dup");
    ASSERT_EQ(ini.Remove("list", "item0"), 1);
    EXPECT_EQ(ini.GetKey("list", "item0"), nullptr);
    EXPECT_EQ(ini.Remove("list", "item0"), 0);

    // Deleted and added again: found, and written at the end of its section.
    ASSERT_EQ(ini.SetString("list", "item0", "again"), 1);
    EXPECT_STREQ(ini.GetKey("list", "ITEM0"), "again");
    EXPECT_EQ(listKeys(ini), (std::vector<std::string>{"item1", "item0"}));

    // A list tail dropped by RemoveOther is gone from lookups; re-added keys come back.
    for (int i = 2; i < 6; ++i) ASSERT_EQ(ini.SetInfo("list", ini.KEY("item%d", i), "%d", i), 1);
    ini.RemoveOther("list", "item", 4, 3, 9999);
    EXPECT_STREQ(ini.GetKey("list", "item2"), "2");
    EXPECT_EQ(ini.GetKey("list", "item4"), nullptr);
    ASSERT_EQ(ini.SetString("list", "item4", "x"), 1);
    EXPECT_STREQ(ini.GetKey("list", "item4"), "x");

    // A section emptied goes; a section of that name made again is a new one at the end.
    ASSERT_EQ(ini.Remove("other", "item0"), 1);
    EXPECT_EQ(ini.GetKey("other", "item0"), nullptr);
    ASSERT_EQ(ini.SetString("OTHER", "k", "v"), 1);
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"List", "OTHER"}));
    EXPECT_STREQ(ini.GetKey("other", "K"), "v");
    ASSERT_EQ(ini.Save(), 1);
    EXPECT_EQ(ReadAll(path),
              "[List]\r\nitem1=B\r\n" + padLines + "item0=again\r\nitem2=2\r\nitem4=x\r\n[OTHER]\r\nk=v\r\n");

    // Released and loaded again: the index is the file's.
    ini.Release();
    EXPECT_EQ(ini.GetKey("list", "item1"), nullptr);
    IQVIniCtrl again("%s", path.c_str());
    EXPECT_STREQ(again.GetKey("LIST", "ITEM4"), "x");
    EXPECT_EQ(listKeys(again), (std::vector<std::string>{"item1", "item0", "item2", "item4"}));

    // Both of two equal names dropped by RemoveOther, then the name added again.
    WriteAll(path, "[list]\r\nitem0=a\r\nITEM0=b\r\n" + padLines);
    IQVIniCtrl dup("%s", path.c_str());
    EXPECT_STREQ(dup.GetKey("list", "item0"), "a");
    dup.RemoveOther("list", "item", 4, 0, 0);
    EXPECT_EQ(dup.GetKey("list", "item0"), nullptr);
    ASSERT_EQ(dup.SetString("list", "Item0", "c"), 1);
    EXPECT_STREQ(dup.GetKey("list", "ITEM0"), "c");
    EXPECT_EQ(listKeys(dup), (std::vector<std::string>{"Item0"}));
  }
}

TEST(IniStore, AFailedSaveKeepsTheOldFileAndStaysDirty) {
  TempFolder tmp;
  std::string path = tmp / "keep.ini";
  WriteAll(path, "[a]\r\nk=old\r\n");
  IQVIniCtrl ini("%s", path.c_str());
  ASSERT_EQ(ini.SetString("a", "k", "new"), 1);
  std::filesystem::create_directory(path + ".tmp~");  // the temporary file cannot be written
  EXPECT_EQ(ini.Save(), 0);
  EXPECT_TRUE(ini.IsDirty());
  EXPECT_EQ(ReadAll(path), "[a]\r\nk=old\r\n");
  std::filesystem::remove(path + ".tmp~");
  EXPECT_EQ(ini.Save(), 1);  // the next save tries again
  EXPECT_EQ(ReadAll(path), "[a]\r\nk=new\r\n");

  IQVIniCtrl nowhere("%s", (tmp / "no/such/folder.ini").c_str());
  EXPECT_EQ(nowhere.SetString("a", "k", "v"), 1);
  EXPECT_EQ(nowhere.Save(), 0);
  EXPECT_TRUE(nowhere.IsDirty());
  std::filesystem::create_directories(tmp / "no/such");
  EXPECT_EQ(nowhere.Save(), 1);
}

TEST(IniStore, ReleaseSavesAndDestructorSaves) {
  TempFolder tmp;
  std::string path = tmp / "rel.ini";
  {
    IQVIniCtrl ini("%s", path.c_str());
    ini.SetString("a", "b", "c");
  }
  EXPECT_EQ(ReadAll(path), "[a]\r\nb=c\r\n");
  IQVIniCtrl ini("%s", path.c_str());
  ini.SetString("a", "b", "d");
  ini.Release();
  EXPECT_EQ(ini.GetKey("a", "b"), nullptr);
  EXPECT_EQ(ReadAll(path), "[a]\r\nb=d\r\n");
}

TEST(ConfigFiles, UserListAndRemoveConfig) {
  TempFolder tmp;
  std::string longName(70, 'n');
  for (std::string n : std::vector<std::string>{"alice.ini", "bob.INI", ".ini", "notes.txt", longName + ".ini", "\xE4\xB8\xAD\xE6\x96\x87.ini"})  // UTF-8 on disk
    WriteAll(tmp / n, "");
  std::filesystem::create_directory(tmp / "folder.ini");
  char buffer[4096] = {};
  std::snprintf(buffer, sizeof(buffer), "%s", tmp.Path().c_str());
  int n = QVIGetUserList(buffer);
  std::set<std::string> names;
  for (int i = 0; i < 64; ++i)
    if (buffer[i * 64]) names.insert(buffer + i * 64);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(names, (std::set<std::string>{"alice", "bob", "\xD6\xD0\xCE\xC4"}));
  for (int i = n * 64; i < 4096; ++i) ASSERT_EQ(buffer[i], 0) << i;

  EXPECT_EQ(QVIRemoveConfig("%s%s.ini", tmp.Path().c_str(), "alice"), 1);
  EXPECT_FALSE(std::filesystem::exists(tmp / "alice.ini"));
  EXPECT_EQ(QVIRemoveConfig("%s%s.ini", tmp.Path().c_str(), "alice"), 0);
}

}  // namespace
