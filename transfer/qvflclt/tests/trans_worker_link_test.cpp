// Symbolic links planted in either tree of a path mirror: a run never writes,
// deletes or sets a time through one, whichever side it stands on and wherever
// it leads. The run's own targets take the link's place, or the folder behind
// the link is left alone and named.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "mirror_fixture.h"

namespace {

constexpr uint32_t kLocalBefore = 0x10000 | 0x40000;

struct LinkCase {
  const char* what;
  uint8_t mode;
  // Builds the trees under local and remote; outside is a folder the link leads to.
  void (*plant)(const std::string& local, const std::string& remote, const std::string& outside, int64_t old);
  const char* rule;        // a local-before deletion pattern, or null
  const char* leftAlone;   // part of the status text, or null for a complete run
  void (*after)(const std::string& local, const std::string& remote);
};

class LinkedTree : public MirrorFixture {
 protected:
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The status the run ended with (0 or 5) and its text.
  std::string EndStatus(unsigned long* status) {
    for (int waited = 0; waited < 10000; waited += 20) {
      tagOnlineInfo rows[8];
      const unsigned long n = client_->m_online.GetList(rows, 8);
      for (unsigned long i = 0; i < n; ++i) {
        if (qvm::GetField(rows[i].user) != current_ || (rows[i].status != 0 && rows[i].status != 5)) continue;
        *status = rows[i].status;
        return qvm::GetField(rows[i].remark);
      }
      qvplat::SleepMs(20);
    }
    *status = 99;
    return "no end status";
  }
  std::string current_;
};

TEST_F(LinkedTree, NothingIsWrittenDeletedOrTimedBehindALink) {
  const LinkCase cases[] = {
      {"download keeping extras: a local link stands where the remote tree has a folder", 1,
       [](const std::string& local, const std::string& remote, const std::string& outside, int64_t old) {
         PutFile(remote + "/sub/new.txt", "from the remote side", old);
         fs::create_directory_symlink(outside, local + "/sub");
       },
       nullptr, "/sub/",
       [](const std::string& local, const std::string&) { EXPECT_TRUE(fs::is_symlink(local + "/sub")); }},
      {"download deleting extras: the link goes, a folder takes its place", 0,
       [](const std::string& local, const std::string& remote, const std::string& outside, int64_t old) {
         PutFile(remote + "/sub/new.txt", "from the remote side", old);
         fs::create_directory_symlink(outside, local + "/sub");
       },
       nullptr, nullptr,
       [](const std::string& local, const std::string&) {
         EXPECT_FALSE(fs::is_symlink(local + "/sub"));
         EXPECT_EQ(Content(local + "/sub/new.txt"), "from the remote side");
       }},
      {"download keeping extras: a local link named like an equal remote file", 1,
       [](const std::string& local, const std::string& remote, const std::string& outside, int64_t old) {
         // Same size, the local one newer, so equal under the time rule; the remote one is
         // read-only: an equal file takes the remote time and the read-only bit.
         PutFile(remote + "/same.txt", "victim", old - 7200);
         fs::permissions(remote + "/same.txt", fs::perms::owner_read | fs::perms::group_read);
         fs::create_symlink(outside + "/victim.txt", local + "/same.txt");
       },
       nullptr, nullptr,
       [](const std::string& local, const std::string&) {
         EXPECT_FALSE(fs::is_symlink(local + "/same.txt"));
         EXPECT_EQ(Content(local + "/same.txt"), "victim");
       }},
      {"a local deletion rule below a linked folder", 1,
       [](const std::string& local, const std::string&, const std::string& outside, int64_t) {
         fs::create_directory_symlink(outside, local + "/sub");
       },
       "*.tmp", "/sub/", [](const std::string&, const std::string&) {}},
      {"upload deleting extras into a remote tree with a linked folder", 2,
       [](const std::string& local, const std::string& remote, const std::string& outside, int64_t old) {
         PutFile(local + "/sub/new.txt", "from the local side", old);
         fs::create_directory_symlink(outside, remote + "/sub");
       },
       nullptr, nullptr,
       [](const std::string&, const std::string& remote) { EXPECT_TRUE(fs::is_symlink(remote + "/sub")); }},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = tmp_ / ("link" + std::to_string(&c - cases));
    const std::string local = root + "/local", remote = root + "/remote", outside = root + "/outside";
    fs::create_directories(local);
    fs::create_directories(remote);
    const int64_t old = now_ - 86400;
    PutFile(outside + "/victim.txt", "victim", old - 3600);
    PutFile(outside + "/x.tmp", "a file a rule would delete", old - 3600);
    ::chmod((outside + "/victim.txt").c_str(), 0644);
    c.plant(local, remote, outside, old);
    tagAccountFLTrans a = PathAccount(c.mode, local, remote);
    current_ = "link" + std::to_string(&c - cases);
    qvm::SetField(a.connection.name, current_);
    if (c.rule) {
      a.delinfo[0].flags = kLocalBefore;
      a.delinfo[0].end = 235959;
      qvm::SetField(a.delinfo[0].pattern, c.rule);
    }
    const unsigned long id = Store(a);
    ASSERT_TRUE(Run(id));
    // The folder behind the link is as it was: same entries, content, time and mode.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(outside)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"victim.txt", "x.tmp"}));
    EXPECT_EQ(Content(outside + "/victim.txt"), "victim");
    struct stat st {};
    EXPECT_EQ(::stat((outside + "/victim.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, old - 3600);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    unsigned long status = 0;
    const std::string text = EndStatus(&status);
    if (c.leftAlone) {
      EXPECT_EQ(status, 5u) << text;
      EXPECT_NE(text.find(c.leftAlone), std::string::npos) << text;
    } else {
      EXPECT_EQ(status, 0u) << text;
    }
    c.after(local, remote);
    EXPECT_EQ(client_->DelAccount(id), 0u);
  }
}

}  // namespace
