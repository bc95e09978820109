/*
 * Runs QVUUpdate and QVUPendingPackage end to end on a temporary install folder. Each test has a
 * trusted key (good.key, whose public half is in config) and an untrusted other.key, and log lines
 * are collected through SetLogSink. The cases cover hostile entry names, refused signatures moved
 * to update/rejected, and packages that wait for a key or a whole archive. They also cover a key
 * path taken from settings, which package is installed, and links or folders that block a write.
 */
#include "qvupdate2/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Collect takes no context, so lines go to this global, which SetUp and some cases clear.
std::vector<std::string> g_log;
void Collect(const char* line) { g_log.emplace_back(line); }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

void Shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tmp_ / "inst/";
    keys_ = tmp_ / "keys/";
    fs::create_directories(base_ + "update");
    fs::create_directories(base_ + "config");
    fs::create_directories(keys_);
    ::setenv("QORSYS_HOME", base_.c_str(), 1);
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
    // Only good.key's public half is trusted by default; other.pub stays outside config.
    Shell(std::string(QVU_SIGN_TOOL) + " keygen " + Quote(keys_ + "good.key") + " " + Quote(base_ + "config/update_sign.pub"));
    Shell(std::string(QVU_SIGN_TOOL) + " keygen " + Quote(keys_ + "other.key") + " " + Quote(keys_ + "other.pub"));
    g_log.clear();
    qvupd::SetLogSink(Collect);
  }
  void TearDown() override {
    // The sink is removed before g_log can outlive the test's use of it.
    qvupd::SetLogSink(nullptr);
    ::unsetenv("QORSYS_HOME");
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
  }

  // A package in update/ built by Python's zipfile, signed with key (empty: unsigned).
  void Package(const std::string& name, const std::vector<std::string>& entries, const std::string& key = "good.key",
               const std::string& signatureFrom = "") {
    // signatureFrom hands another archive to the zip script, as the "signature of other content"
    // case uses. An empty key leaves the package unsigned.
    std::string cmd = std::string("/usr/bin/python3 ") + QVU_MAKE_ZIP + " " + Quote(base_ + "update/" + name);
    if (!signatureFrom.empty()) cmd += " --signature-from " + Quote(signatureFrom);
    for (const std::string& e : entries) cmd += " " + Quote(e);
    Shell(cmd);
    if (!key.empty()) Shell(std::string(QVU_SIGN_TOOL) + " sign " + Quote(keys_ + key) + " " + Quote(base_ + "update/" + name));
  }
  // symlink_status makes a link count as existing, even when it points nowhere.
  bool Exists(const std::string& rel) const { return fs::exists(fs::symlink_status(base_ + rel)); }

  TempFolder tmp_;
  std::string base_, keys_;
};

TEST_F(UpdateTest, HostileNamesStayBelowTheBaseAndTimesAreKept) {
  // An installed older package sits beside the pending one; it must stay, and it must not be what
  // gets installed.
  Package("clt00000005.zip", {"old=old"});
  Package("clt00000006new.zip",
          {"../../x=1", "/abs=2", "C:\\x=3", "..\\..\\y=4", "dir/sub/f.txt=5", "nested\\win\\g.txt=6", "run.sh=#!"});
  QVUUpdate("clt;");

  EXPECT_EQ(ReadAll(base_ + "x"), "3");  // "../../x" first, then "C:\x" over it
  EXPECT_EQ(ReadAll(base_ + "abs"), "2");
  EXPECT_EQ(ReadAll(base_ + "y"), "4");
  EXPECT_EQ(ReadAll(base_ + "dir/sub/f.txt"), "5");
  EXPECT_EQ(ReadAll(base_ + "nested/win/g.txt"), "6");
  EXPECT_FALSE(Exists("SIGNATURE"));
  // Nothing beside the install folder: only the folders the test made.
  std::vector<std::string> outside;
  for (auto& e : fs::directory_iterator(tmp_.Path())) outside.push_back(e.path().filename());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"inst", "keys"}));
  // No temporary ".qvupd~" file is left anywhere below the base.
  for (auto& e : fs::recursive_directory_iterator(base_))
    EXPECT_EQ(e.path().string().find(".qvupd~"), std::string::npos) << e.path();

  std::tm t{};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 10, t.tm_min = 20, t.tm_sec = 30, t.tm_isdst = -1;
  struct stat st {};
  ASSERT_EQ(::stat((base_ + "dir/sub/f.txt").c_str(), &st), 0);
  // The extracted file carries the entry's stored time, compared here as local time.
  EXPECT_EQ(st.st_mtime, std::mktime(&t));
  ASSERT_EQ(::stat((base_ + "run.sh").c_str(), &st), 0);
  // run.sh ends up executable by its owner.
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  EXPECT_TRUE(Exists("update/clt00000006.zip"));
  EXPECT_FALSE(Exists("update/clt00000006new.zip"));
  EXPECT_TRUE(Exists("update/clt00000005.zip"));

  // Installed once: a second call changes nothing.
  fs::remove(base_ + "x");
  QVUUpdate("clt;");
  EXPECT_FALSE(Exists("x"));
}

TEST_F(UpdateTest, PackagesWithoutAValidSignatureAreMovedAside) {
  struct Case {
    const char* what;
    const char* key;
    bool borrowSignature;
  } cases[] = {{"unsigned", "", false}, {"other key", "other.key", false}, {"signature of other content", "", true}};
  // A genuine package signed with good.key is moved aside; it donates its signature in the third
  // case.
  Package("hlp00000001.zip", {"help/a.htm=genuine"});
  std::string genuine = keys_ + "genuine.zip";
  fs::rename(base_ + "update/hlp00000001.zip", genuine);
  for (const Case& c : cases) {
    g_log.clear();
    Package("hlp00000002new.zip", {"help/a.htm=forged"}, c.key, c.borrowSignature ? genuine : "");
    QVUUpdate("hlp;");
    EXPECT_FALSE(Exists("help/a.htm")) << c.what;
    EXPECT_FALSE(Exists("update/hlp00000002new.zip")) << c.what;
    EXPECT_FALSE(Exists("update/hlp00000002.zip")) << c.what;
    EXPECT_TRUE(Exists("update/rejected/hlp00000002new.zip")) << c.what;
    // Each refusal gives exactly one log line naming the package.
    ASSERT_EQ(g_log.size(), 1u) << c.what;
    EXPECT_NE(g_log[0].find("hlp00000002new.zip refused"), std::string::npos) << g_log[0];
    fs::remove(base_ + "update/rejected/hlp00000002new.zip");
  }
}

TEST_F(UpdateTest, WithoutAKeyOrAWholeArchiveThePackageWaits) {
  Package("clt00000010new.zip", {"ten=10"});
  // Without the public key the package waits untouched, and the one log line carries
  // VerifyPackage's "cannot be read".
  fs::rename(base_ + "config/update_sign.pub", keys_ + "away.pub");
  QVUUpdate("clt;");
  EXPECT_FALSE(Exists("ten"));
  EXPECT_TRUE(Exists("update/clt00000010new.zip"));
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_NE(g_log[0].find("cannot be read"), std::string::npos) << g_log[0];

  fs::rename(keys_ + "away.pub", base_ + "config/update_sign.pub");
  // A two-byte file with the top number is neither installed nor moved to rejected.
  std::ofstream(base_ + "update/clt00000011new.zip") << "PK";  // a download not yet complete
  QVUUpdate("clt;");
  EXPECT_TRUE(Exists("update/clt00000011new.zip"));
  EXPECT_FALSE(Exists("update/rejected"));

  fs::remove(base_ + "update/clt00000011new.zip");
  QVUUpdate("clt;");
  // Once the incomplete file is gone, the waiting package installs.
  EXPECT_EQ(ReadAll(base_ + "ten"), "10");
}

TEST_F(UpdateTest, KeyNamedBySettings) {
  // An absolute key path in settings is used as it stands, so a package signed with other.key
  // installs.
  std::ofstream(base_ + "config/settings.ini") << "[update]\nsign_public_key=" << keys_ << "other.pub\n";
  qvplat::ReloadSettings();
  Package("upd00000003new.zip", {"qvupdate=v3"}, "other.key");
  QVUUpdate("upd;");
  EXPECT_EQ(ReadAll(base_ + "qvupdate"), "v3");
}

TEST_F(UpdateTest, WhichPackageIsInstalled) {
  Package("clt00000007.zip", {"seven=7"});
  Package("clt00000006new.zip", {"six=6"});
  Package("upd00000002new.zip", {"upd=2"});
  // The installed number 7 is above the pending 6, so the pending file stays; without its ';',
  // "upd" is not handled at all.
  QVUUpdate("clt;upd");  // an older pending package never replaces a newer one; "upd" lacks its ';'
  EXPECT_FALSE(Exists("six"));
  EXPECT_FALSE(Exists("seven"));
  EXPECT_FALSE(Exists("upd"));
  EXPECT_TRUE(Exists("update/clt00000006new.zip"));
  EXPECT_TRUE(Exists("update/upd00000002new.zip"));

  Package("clt00000009NEW.ZIP", {"nine=9"});
  Package("clt00000008new.zip", {"eight=8"});
  QVUUpdate("upd;clt;");
  EXPECT_EQ(ReadAll(base_ + "nine"), "9");
  // Of two pending packages, only the higher one is installed; its upper-case "NEW.ZIP" still
  // counts as pending.
  EXPECT_FALSE(Exists("eight"));
  EXPECT_EQ(ReadAll(base_ + "upd"), "2");
  EXPECT_TRUE(Exists("update/clt00000009.zip"));

  // The kind is matched without regard to case, as "new.zip" is.
  Package("CLT00000010new.zip", {"ten=10"});
  QVUUpdate("clt;");
  EXPECT_EQ(ReadAll(base_ + "ten"), "10");
  // The installed name uses the lower-case kind, whatever case the pending name had.
  EXPECT_TRUE(Exists("update/clt00000010.zip"));
  EXPECT_FALSE(Exists("update/CLT00000010new.zip"));
}

TEST_F(UpdateTest, LinksAndUnwritableTargetsKeepThePackagePending) {
  std::string outside = tmp_ / "outside";
  fs::create_directories(outside);
  // A folder link, a file link and a real folder each stand where the package wants to write a
  // file.
  fs::create_directory_symlink(outside, base_ + "lib");
  fs::create_symlink(outside + "/target", base_ + "conf.ini");
  fs::create_directories(base_ + "busy");  // a folder where the package has a file
  Package("srv00000004new.zip", {"lib/evil.so=1", "conf.ini=2", "busy=3", "good.txt=4"});
  QVUUpdate("srv;");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::is_symlink(base_ + "conf.ini"));
  EXPECT_EQ(ReadAll(base_ + "good.txt"), "4");  // what could be written stays written
  EXPECT_TRUE(Exists("update/srv00000004new.zip"));
  EXPECT_FALSE(Exists("update/srv00000004.zip"));
  // Each blocked entry is logged once, plus one line for the package.
  EXPECT_EQ(g_log.size(), 4u);  // three entries and the package

  fs::remove(base_ + "lib");
  fs::remove(base_ + "conf.ini");
  fs::remove(base_ + "busy");
  // With the obstacles gone, the package still pending is installed.
  QVUUpdate("srv;");
  EXPECT_EQ(ReadAll(base_ + "lib/evil.so"), "1");
  EXPECT_TRUE(Exists("update/srv00000004.zip"));
}

}  // namespace

// The daemon's question before it starts: is a server package of its own waiting?
TEST_F(UpdateTest, PendingServerPackage) {
  // pending is the number that QVUPendingPackage should return: the highest pending srv package,
  // or 0 when none exists, an installed one is higher, or the names are too short.
  struct Case {
    std::vector<std::string> files;
    long pending;
  } cases[] = {
      {{}, 0},
      {{"srv00000005new.zip"}, 5},
      {{"srv00000005new.zip", "srv00000004.zip", "srv00000007new.zip"}, 7},
      {{"srv00000005new.zip", "srv00000006.zip"}, 0},  // an installed newer one wins
      {{"srv00000005.zip"}, 0},
      {{"srvnew.zip", "srv0005new.zip", "clt00000009new.zip"}, 0},
      {{"SRV00000005new.zip"}, 5},  // the kind without regard to case
      {{"Srv00000005new.zip", "SRV00000006.zip"}, 0},
  };
  for (const Case& c : cases) {
    fs::remove_all(base_ + "update");
    fs::create_directories(base_ + "update");
    for (const std::string& f : c.files) std::ofstream(base_ + "update/" + f) << "PK";
    EXPECT_EQ(QVUPendingPackage(base_.c_str(), "srv"), c.pending) << (c.files.empty() ? "" : c.files.back());
  }
  // A kind holding a path separator gives 0.
  EXPECT_EQ(QVUPendingPackage(base_.c_str(), "../srv"), 0);
  fs::remove_all(base_ + "update");
  // A missing update/ folder gives 0.
  EXPECT_EQ(QVUPendingPackage(base_.c_str(), "srv"), 0);
}
