/*
 * Drives QVOemRes against resource files built by a separate Python writer, so the reader is
 * checked against an encoding it shares no code with. Each test writes a file into a temporary
 * folder, loads it, and reads it back through Lookup, Count and Header. Writer options alter one
 * field at a time: magic, counts, sizes, body offset, truncation or enciphering. Every damaged
 * file must leave the object empty and answering with the caller's default. The key the body is
 * read under comes from settings, which one test switches through QORSYS_HOME.
 */
#include "qvoem/oem_res.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "temp_folder.h"
#include "test_io.h"

namespace {

// Single quotes keep a temporary path with spaces as one shell argument.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Writes a file with the independent Python writer; options bend it.
std::string MakeOem(const TempFolder& tmp, const std::string& options, const std::string& records,
                    const std::string& key = kQVODefaultOemKey, const std::string& name = "oem.res") {
  std::string out = tmp / name;
  int status = 0;
  // The writer takes the output path, the key, any altering options and then key=value records; a
  // failing writer is flagged, but the path is still returned, so the Load that follows fails as
  // well.
  Shell(std::string("/usr/bin/python3 ") + QVO_MAKE_OEM + " " + Quote(out) + " " + Quote(key) + " " + options + " " +
            records,
        &status);
  EXPECT_EQ(status, 0);
  return out;
}

const char* const kGoodRecords = "qoradmin=QOR-Branded adicon=admin.ico qorclt=Client-Branded";

TEST(OemRes, GoodFileGivesItsRecordsWithoutRegardToCase) {
  TempFolder tmp;
  QVOemRes oem;
  ASSERT_TRUE(oem.Load(MakeOem(tmp, "", kGoodRecords).c_str()));
  EXPECT_EQ(oem.Count(), 3u);
  EXPECT_EQ(oem.Lookup("qoradmin", "x"), "QOR-Branded");
  EXPECT_EQ(oem.Lookup("QORADMIN", "x"), "QOR-Branded");
  EXPECT_EQ(oem.Lookup("AdIcon", nullptr), "admin.ico");
  // 'qorclte' is the stored 'qorclt' plus one letter and still falls back, so keys must match
  // whole.
  EXPECT_EQ(oem.Lookup("qorclte", "fallback"), "fallback");
  // An absent key with a null default gives an empty string.
  EXPECT_EQ(oem.Lookup("clticon", nullptr), "");
  EXPECT_EQ(oem.Header().magic, kOemMagic);
}

TEST(OemRes, RecordsAreCutToTheirSlot) {
  TempFolder tmp;
  std::string longKey(70, 'k'), longValue(900, 'v');
  QVOemRes oem;
  // Records of 1100 bytes keep 1024; a record of 200 bytes holds no value.
  ASSERT_TRUE(oem.Load(MakeOem(tmp, "--size 1100", longKey + "=" + longValue + " first=1").c_str()));
  // The whole 70-character key finds nothing; only its first kOemKeyMax characters find the
  // record, whose value is cut to the length built on the next line.
  EXPECT_EQ(oem.Lookup(longKey.c_str(), "none"), "none");
  EXPECT_EQ(oem.Lookup(longKey.substr(0, kOemKeyMax).c_str(), "none"), std::string(kOemSlotSize - 1 - 256, 'v'));
  EXPECT_EQ(oem.Lookup("first", "none"), "1");

  ASSERT_TRUE(oem.Load(MakeOem(tmp, "--size 200", "qoradmin=lost").c_str()));
  // At size 200 the key still matches, but its value is empty rather than the default: the record
  // is found with no room left for a value.
  EXPECT_EQ(oem.Lookup("qoradmin", "none"), "");
}

TEST(OemRes, BodyMayStartAfterAGap) {
  TempFolder tmp;
  QVOemRes oem;
  // The header points 100 bytes further on, so the reader must follow the offset rather than
  // expect the body straight after the header.
  ASSERT_TRUE(oem.Load(MakeOem(tmp, "--offset 100", kGoodRecords).c_str()));
  EXPECT_EQ(oem.Lookup("qorclt", nullptr), "Client-Branded");
}

TEST(OemRes, TheKeyIsASetting) {
  TempFolder tmp;
  std::string home = tmp / "inst/";
  Shell("mkdir -p " + Quote(home + "config") + " && printf '[oem]\\nkey=Other#Key1\\n' > " +
        Quote(home + "config/settings.ini"));
  ::setenv("QORSYS_HOME", home.c_str(), 1);
  // The install folder and the settings are held between calls, so both are reset after the
  // environment changes and again after it is restored.
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
  std::string path = MakeOem(tmp, "", kGoodRecords, "Other#Key1");
  QVOemRes oem;
  EXPECT_TRUE(oem.Load(path.c_str()));
  EXPECT_EQ(oem.Lookup("qoradmin", nullptr), "QOR-Branded");
  ::unsetenv("QORSYS_HOME");
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
  // Under the default key the same file fails, and the failed load also drops the records the
  // earlier load held.
  EXPECT_FALSE(oem.Load(path.c_str()));
  EXPECT_EQ(oem.Lookup("qoradmin", "default"), "default");
}

// Every damaged or hostile file loads nothing and gives the defaults.
struct Damaged {
  const char* name;
  std::string options;
  // Only the last case sets its own key; the others differ from a good file just by their writer
  // options.
  std::string key = kQVODefaultOemKey;
};

TEST(OemRes, DamagedFilesGiveTheDefaults) {
  const std::vector<Damaged> cases = {
      {"other magic", "--magic 0x098AF0BE"},
      {"header cut short", "--truncate 20"},
      {"header only", "--truncate 32"},
      {"body cut short", "--truncate 60"},
      {"no records counted", "--count 0"},
      {"record size zero", "--size 0"},
      {"body offset zero", "--offset 0"},
      {"body offset past the end", "--offset 100000 --truncate 2000"},
      {"more records counted than held", "--count 5"},
      {"record count out of bounds", "--count 100000"},
      {"record size out of bounds", "--size 70000"},
      {"count times size out of bounds", "--count 1000 --size 60000"},
      {"inflates past twice the records", "--extra 10000"},
      {"inflates to a bomb", "--extra 4000000"},
      {"body not enciphered", "--plain"},
      {"enciphered under another key", "", "wrong-key!"},
  };
  TempFolder tmp;
  // One good file serves as the starting state for every case.
  std::string held = MakeOem(tmp, "", "qoradmin=held", kQVODefaultOemKey, "held.res");
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.name);
    QVOemRes oem;
    // A good load first, so a failed one must also drop what was held.
    ASSERT_TRUE(oem.Load(held.c_str()));
    std::string path = MakeOem(tmp, c.options, kGoodRecords, c.key);
    EXPECT_FALSE(oem.Load(path.c_str()));
    EXPECT_EQ(oem.Count(), 0u);
    // A failed load also clears the header, so its magic reads 0.
    EXPECT_EQ(oem.Header().magic, 0u);
    EXPECT_EQ(oem.Lookup("qoradmin", "Default Title"), "Default Title");
    EXPECT_EQ(oem.Lookup("adicon", nullptr), "");
  }
}

TEST(OemRes, MissingOrOddFilesGiveTheDefaults) {
  TempFolder tmp;
  QVOemRes oem;
  EXPECT_FALSE(oem.Load((tmp / "none.res").c_str()));
  EXPECT_FALSE(oem.Load(nullptr));
  // A folder's path must fail just like a missing file.
  EXPECT_FALSE(oem.Load(tmp.Path().c_str()));  // a folder
  // Null bytes with length zero are refused too.
  EXPECT_FALSE(oem.LoadBytes(nullptr, 0, kQVODefaultOemKey));
  EXPECT_EQ(oem.Lookup("qoradmin", "d"), "d");
}

}  // namespace
