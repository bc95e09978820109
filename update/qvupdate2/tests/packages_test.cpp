/*
 * Tests the package-folder functions against a temporary install folder named through QORSYS_HOME.
 * Signed() builds a one-entry zip with a Python helper, then signs it with the QVU_SIGN_TOOL
 * program, optionally writing a kind and version label. The signing key's public half goes where
 * SigningKeyPath looks by default. The cases cover scanning and pruning, accepting downloads only
 * with a matching label, and installing without extracting the PACKAGE entry.
 */
#include "qvupdate2/packages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvupdate2/update.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }
void Shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

class PackagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tmp_ / "inst/";
    fs::create_directories(base_ + "update");
    fs::create_directories(base_ + "config");
    ::setenv("QORSYS_HOME", base_.c_str(), 1);
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
  }
  void TearDown() override {
    ::unsetenv("QORSYS_HOME");
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
  }
  void Put(const std::string& name, size_t size) {
    // Content that is not a zip is enough, since scanning and pruning look only at names and file
    // sizes.
    std::ofstream(base_ + "update/" + name, std::ios::binary) << std::string(size, 'z');
  }
  std::set<std::string> Left() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(base_ + "update")) names.insert(e.path().filename().string());
    return names;
  }
  // A package "<file>" holding one entry, signed with a fresh key whose public
  // half the install folder trusts; label "" leaves out the PACKAGE entry.
  std::string Signed(const std::string& file, const std::string& kind, const std::string& version) {
    const std::string key = tmp_ / "sign.key";
    // The key is made once per test and reused by every Signed call; its public half is written
    // where SigningKeyPath looks by default.
    if (!fs::exists(key)) Shell(std::string(QVU_SIGN_TOOL) + " keygen " + Quote(key) + " " +
                                Quote(base_ + "config/update_sign.pub"));
    const std::string path = tmp_ / file;
    // Each "name=content" argument becomes one entry.
    Shell(std::string("/usr/bin/python3 ") + QVU_MAKE_ZIP + " " + Quote(path) + " help/a.txt=hello");
    Shell(std::string(QVU_SIGN_TOOL) + " sign " + Quote(key) + " " + Quote(path) +
          (kind.empty() ? "" : " " + kind + " " + version));
    return path;
  }

  TempFolder tmp_;
  std::string base_;
};

// Each case starts from an empty update/ folder. In the pending-versus-installed case, the
// lower-numbered installed upd file is pruned. With both files at the top number, both stay and
// the pending one's size is reported. Names shorter than 15 characters, unknown kinds and numbers
// below a built-in version are deleted, while non-zip files stay.
TEST_F(PackagesTest, ScanFindsTheLargestOfEachKindAndPruneDeletesTheRest) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, size_t>> files;
    std::vector<uint32_t> versions;  // srv, clt, upd, hlp
    std::vector<uint32_t> sizes;
    std::set<std::string> left;
  };
  const std::vector<Case> cases = {
      {"no files: the built-in versions", {}, {20080907, 20080907, 20080504, 20071013}, {0, 0, 0, 0}, {}},
      {"pending and installed files count alike",
       {{"srv20090101new.zip", 11}, {"hlp20090202.zip", 22}},
       {20090101, 20080907, 20080504, 20090202},
       {11, 0, 0, 22},
       {"srv20090101new.zip", "hlp20090202.zip"}},
      {"an upper-case kind is a kind", {{"CLT20090303.ZIP", 33}}, {20080907, 20090303, 20080504, 20071013},
       {0, 33, 0, 0}, {"CLT20090303.ZIP"}},
      {"an installed package below a pending one is deleted",
       {{"upd20090101.zip", 5}, {"upd20090404new.zip", 44}},
       {20080907, 20080907, 20090404, 20071013},
       {0, 0, 44, 0},
       {"upd20090404new.zip"}},
      {"the pending file's size when both carry the largest number",
       {{"hlp20090505.zip", 5}, {"hlp20090505new.zip", 55}},
       {20080907, 20080907, 20080504, 20090505},
       {0, 0, 0, 55},
       {"hlp20090505.zip", "hlp20090505new.zip"}},
      {"short names, no kind and packages below the built-in version are deleted; other files stay",
       {{"srv2009.zip", 1}, {"abc20090101.zip", 2}, {"hlp20070101.zip", 3}, {"readme.txt", 4},
        {"incoming-1.part", 5}},
       {20080907, 20080907, 20080504, 20071013},
       {0, 0, 0, 0},
       {"readme.txt", "incoming-1.part"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base_ + "update");
    fs::create_directories(base_ + "update");
    for (const auto& [name, size] : c.files) Put(name, size);
    // Four slots, one for each kind in the order the cases list.
    uint32_t versions[4], sizes[4];
    qvupd::ScanPackages(base_, versions, sizes);
    EXPECT_EQ(std::vector<uint32_t>(versions, versions + 4), c.versions);
    EXPECT_EQ(std::vector<uint32_t>(sizes, sizes + 4), c.sizes);
    qvupd::PrunePackages(base_);
    EXPECT_EQ(Left(), c.left);
  }
}

// Every call asks for kind 3 at the same version, so only the case labelled for exactly that kind
// and version passes.
TEST_F(PackagesTest, ArrivingPackagesBecomePendingOnlyWhenSignedForTheirKindAndVersion) {
  struct Case {
    const char* what;
    std::string kind, version;  // the label signed in ("" none)
    bool signedPackage;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"signed and labelled for hlp 20090101", "hlp", "20090101", true, true},
      {"signed without a label", "", "", true, false},
      {"labelled for another kind", "clt", "20090101", true, false},
      {"labelled for another version", "hlp", "20081231", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string received = qvupd::IncomingPackagePath(base_);
    fs::copy_file(Signed("p" + std::to_string(n++) + ".zip", c.kind, c.version), received);
    std::string why;
    EXPECT_EQ(qvupd::AcceptIncomingPackage(base_, 3, 20090101, received, &why), c.accepted) << why;
    // The received file is gone in every case: renamed on success, deleted on failure.
    EXPECT_FALSE(fs::exists(received));
    EXPECT_EQ(fs::exists(base_ + "update/hlp20090101new.zip"), c.accepted);
    // Cleared so that the next case starts with no pending file.
    fs::remove(base_ + "update/hlp20090101new.zip");
  }
  // Unsigned bytes never become a package.
  const std::string received = qvupd::IncomingPackagePath(base_);
  std::ofstream(received) << "not a zip";
  // A null why is allowed.
  EXPECT_FALSE(qvupd::AcceptIncomingPackage(base_, 3, 20090101, received, nullptr));
  // Nothing is left in update/, not even the incoming file.
  EXPECT_EQ(Left(), std::set<std::string>{});
}

TEST_F(PackagesTest, TheInstallerLeavesTheLabelOut) {
  fs::copy_file(Signed("l.zip", "hlp", "20090101"), base_ + "update/hlp20090101new.zip");
  // The pending hlp package is extracted, and its file is renamed to the installed name.
  QVUUpdate("hlp;");
  EXPECT_TRUE(fs::exists(base_ + "help/a.txt"));
  EXPECT_FALSE(fs::exists(base_ + "PACKAGE"));
  EXPECT_TRUE(fs::exists(base_ + "update/hlp20090101.zip"));
}

}  // namespace
