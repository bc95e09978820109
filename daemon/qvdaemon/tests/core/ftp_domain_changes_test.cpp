// A start that finds the note of an FTP domain rename or delete cut short by
// a crash: every state the folders and config/system.ini can be left in, and
// the domain the start then serves. Each case loads twice: the second load has
// no note any more, so it shows what the first one wrote.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core_test_env.h"
#include "qvdaemon/system_module.h"
#include "qvftpsrv/ftp_service.h"
#include "qvmemory/fields.h"

namespace {

struct Case {
  const char* what;
  const char* note;                  // kind|from|to, all for domain id 5
  std::vector<std::string> listed;   // "id|name" entries of [ftpdomains]
  std::vector<std::string> folders;  // under ftpdomains/, each holding the user "carl"
  std::vector<std::string> served;   // "id|name" after the start
  std::set<std::string> kept;        // folders that still hold carl
};

const Case kCases[] = {
    {"rename noted, folder not moved", "rename|old|new", {"5|old"}, {"old"}, {"5|old"}, {"old"}},
    {"rename moved, list not written", "rename|old|new", {"5|old"}, {"new"}, {"5|new"}, {"new"}},
    {"rename written, note left", "rename|old|new", {"5|new"}, {"new"}, {"5|new"}, {"new"}},
    {"rename refused, target taken", "rename|old|new", {"5|old"}, {"old", "new"}, {"5|old"}, {"old", "new"}},
    {"rename of a folder removed by hand", "rename|old|new", {"5|old"}, {}, {"5|old"}, {}},
    {"new name taken by another domain", "rename|old|new", {"5|old", "6|NEW"}, {"new"}, {"5|old", "6|NEW"}, {"new"}},
    {"delete noted, list not written", "delete|old|", {"5|old"}, {"old"}, {"5|old"}, {"old"}},
    {"delete written, folder left", "delete|old|", {}, {"old"}, {}, {}},
    {"delete written, folder gone", "delete|old|", {}, {}, {}, {}},
    {"deleted name serves another domain", "delete|old|", {"6|old"}, {"old"}, {"6|old"}, {"old"}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class FtpDomainChangeTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    UseInstallFolder(root_.Path());
    SetTestClock(20261214, 120000);
  }
  std::string Path(const std::string& rel) const { return root_ / rel; }

  // The domains a fresh module loads, as "id|name", in list order.
  std::vector<std::string> Served() {
    CSystemModule m;
    m.LoadConfig();
    auto hold = m.LockAccounts();
    std::vector<std::string> out;
    for (const auto& d : m.DomainsLocked()) {
      const tagFtpDomain rec = d->Domain();
      out.push_back(std::to_string(rec.id) + "|" + qvm::GetField(rec.name));
    }
    return out;
  }

  TempFolder root_;
};

TEST_P(FtpDomainChangeTest, StartSettlesTheNotedChange) {
  const Case& c = GetParam();
  std::string ini = "[system]\r\nidmax=7\r\n[ftpdomains]\r\n";
  for (size_t i = 0; i < c.listed.size(); ++i) {
    const std::string& e = c.listed[i];
    ini += "domain" + std::to_string(i) + "=" + e.substr(0, e.find('|')) + "|0|2121|0|" + e.substr(e.find('|') + 1) +
           "\r\n";
  }
  WriteText(Path("config/system.ini"), ini);
  for (const std::string& f : c.folders) WriteText(Path("ftpdomains/" + f + "/users/carl.ini"), "[user]\r\n");
  const std::string note = c.note;
  const size_t a = note.find('|'), b = note.find('|', a + 1);
  WriteText(Path("config/ftpdomain_change.ini"), "[change]\r\nkind=" + note.substr(0, a) + "\r\nid=5\r\nfrom=" +
                                                     note.substr(a + 1, b - a - 1) + "\r\nto=" + note.substr(b + 1) +
                                                     "\r\n");

  EXPECT_EQ(Served(), c.served) << c.what;
  EXPECT_FALSE(Exists(Path("config/ftpdomain_change.ini"))) << c.what;
  EXPECT_EQ(Served(), c.served) << c.what << ": written to config/system.ini";
  for (const char* name : {"old", "new"})
    EXPECT_EQ(Exists(Path(std::string("ftpdomains/") + name + "/users/carl.ini")), c.kept.count(name) == 1)
        << c.what << ": " << name;
}

INSTANTIATE_TEST_SUITE_P(States, FtpDomainChangeTest, ::testing::ValuesIn(kCases));

}  // namespace
