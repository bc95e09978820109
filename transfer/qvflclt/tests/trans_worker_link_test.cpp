// Symbolic links planted in either tree of a path mirror: a run never writes,
// deletes or sets a time through one, whichever side it stands on and wherever
// it leads. The run's own targets take the link's place, or the folder behind
// the link is left alone and named.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <set>

#include "../endpoint_file.h"
#include "../trans_mirror.h"
#include "mirror_fixture.h"
#include "qvflclt/trans_rules.h"

namespace {

// Flags written into the first deletion rule when a case has a pattern, giving the run a deletion
// to try below a linked folder.
constexpr uint32_t kLocalBefore = 0x10000 | 0x40000;

// One run of the full client: mode picks the direction, plant builds the trees, a leftAlone text
// expects status 5 with that text in the remark while null expects 0, and after checks the link's
// place.
struct LinkCase {
  const char* what;
  uint8_t mode;
  // Builds the trees under local and remote; outside is a folder the link leads to.
  void (*plant)(const std::string& local, const std::string& remote, const std::string& outside, int64_t old);
  const char* rule;        // a local-before deletion pattern, or null
  const char* leftAlone;   // part of the status text, or null for a complete run
  void (*after)(const std::string& local, const std::string& remote);
};

// current_ holds the account name of the case being run, so EndStatus reads only that run's row.
class LinkedTree : public MirrorFixture {
 protected:
  // A missing file reads as an empty string, since a stream that failed to open yields an empty
  // range.
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The status the run ended with (0 or 5) and its text.
  std::string EndStatus(unsigned long* status) {
    // Polls for up to ten seconds in 20 ms steps, passing over other accounts' rows and rows whose
    // status is neither 0 nor 5.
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

// Each case gets its own trees and account; outside holds the only files a link can lead to, and
// after the run their names, content, write time and mode must be unchanged.
TEST_F(LinkedTree, NothingIsWrittenDeletedOrTimedBehindALink) {
  const LinkCase cases[] = {
      {"download keeping extras: a local link stands where the remote tree has a folder", 1,
       [](const std::string& local, const std::string& remote, const std::string& outside, int64_t old) {
         PutFile(remote + "/sub/new.txt", "from the remote side", old);
         // Mode 1 keeps extras, so the link stays; the run ends with status 5 and names /sub/ in
         // its remark.
         fs::create_directory_symlink(outside, local + "/sub");
       },
       nullptr, "/sub/",
       [](const std::string& local, const std::string&) { EXPECT_TRUE(fs::is_symlink(local + "/sub")); }},
      {"download deleting extras: the link goes, a folder takes its place", 0,
       [](const std::string& local, const std::string& remote, const std::string& outside, int64_t old) {
         PutFile(remote + "/sub/new.txt", "from the remote side", old);
         // With mode 0 the link is removed and a real folder is made, so new.txt lands under local
         // and nothing is added outside.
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
         // Were the time or the read-only bit applied through the link, outside victim.txt would
         // lose its 0644 mode or its older write time, both checked below.
         fs::permissions(remote + "/same.txt", fs::perms::owner_read | fs::perms::group_read);
         fs::create_symlink(outside + "/victim.txt", local + "/same.txt");
       },
       nullptr, nullptr,
       [](const std::string& local, const std::string&) {
         // The link is replaced by a regular file holding the remote content.
         EXPECT_FALSE(fs::is_symlink(local + "/same.txt"));
         EXPECT_EQ(Content(local + "/same.txt"), "victim");
       }},
      {"a local deletion rule below a linked folder", 1,
       [](const std::string& local, const std::string&, const std::string& outside, int64_t) {
         // The '*.tmp' pattern would match outside x.tmp through the link; the run must leave it
         // and report /sub/.
         fs::create_directory_symlink(outside, local + "/sub");
       },
       "*.tmp", "/sub/", [](const std::string&, const std::string&) {}},
      {"upload deleting extras into a remote tree with a linked folder", 2,
       [](const std::string& local, const std::string& remote, const std::string& outside, int64_t old) {
         PutFile(local + "/sub/new.txt", "from the local side", old);
         // The remote link survives the upload, and the run still ends with status 0.
         fs::create_directory_symlink(outside, remote + "/sub");
       },
       nullptr, nullptr,
       [](const std::string&, const std::string& remote) { EXPECT_TRUE(fs::is_symlink(remote + "/sub")); }},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    // &c - cases is the case's index, so each case gets its own root and account name, link0 to
    // link4.
    const std::string root = tmp_ / ("link" + std::to_string(&c - cases));
    const std::string local = root + "/local", remote = root + "/remote", outside = root + "/outside";
    fs::create_directories(local);
    fs::create_directories(remote);
    // Outside files are an hour older than the planted ones, so a write time set through a link
    // shows up as a changed st_mtime.
    const int64_t old = now_ - 86400;
    PutFile(outside + "/victim.txt", "victim", old - 3600);
    PutFile(outside + "/x.tmp", "a file a rule would delete", old - 3600);
    ::chmod((outside + "/victim.txt").c_str(), 0644);
    c.plant(local, remote, outside, old);
    tagAccountFLTrans a = PathAccount(c.mode, local, remote);
    current_ = "link" + std::to_string(&c - cases);
    qvm::SetField(a.connection.name, current_);
    if (c.rule) {
      // Only cases with a pattern get a deletion rule; the others run with every rule zeroed.
      a.delinfo[0].flags = kLocalBefore;
      a.delinfo[0].end = 235959;
      qvm::SetField(a.delinfo[0].pattern, c.rule);
    }
    const unsigned long id = Store(a);
    // Run starts every stored account and waits until this one's lastaccess reaches the tick.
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
    // A leftAlone case must end with status 5 and name the spot in the remark; every other case
    // must end with 0.
    if (c.leftAlone) {
      EXPECT_EQ(status, 5u) << text;
      EXPECT_NE(text.find(c.leftAlone), std::string::npos) << text;
    } else {
      EXPECT_EQ(status, 0u) << text;
    }
    c.after(local, remote);
    // Later Run calls start every stored account, so this one is deleted to keep them from running
    // this case's trees again.
    EXPECT_EQ(client_->DelAccount(id), 0u);
  }
}

// A link planted after the mirror looked at a place and before it uses it:
// the passes are driven directly, and the swap is made from the endpoint's
// listing of a folder (after the pass opened that folder on the local side)
// or from the progress remark of a file (just before it is transferred).
class SwapSink : public IFLMirrorSink {
 public:
  // Called with each progress remark; a file case swaps when a remark equals its path exactly.
  std::function<void(const std::string&)> onRemark;
  void Remark(const char* text) override {
    if (onRemark) onRemark(text);
  }
  // Log lines, transfers and names not carried are ignored; only remarks time the swap.
  void Log(unsigned, unsigned, const char*) override {}
  void Transferred(const char*, bool) override {}
  void NameNotCarried(const char*) override {}
};

// Wraps the file endpoint so a hook runs with a folder's path just before the real listing of it.
class SwapEndpoint : public CQVFLFileEndpoint {
 public:
  SwapEndpoint(const std::atomic<int>* runState) : CQVFLFileEndpoint(nullptr, runState) {}
  std::function<void(const std::string&)> onList;
  int List(tagFLEntry** folders, tagFLEntry** files, const char* path) override {
    if (onList) onList(path);
    return CQVFLFileEndpoint::List(folders, files, path);
  }
};

// One directly driven pass: at is where the swap fires, swapped is the place under local renamed
// away and replaced by a link to outside + leadsTo, and an empty leadsTo links the outside folder
// itself.
struct SwapCase {
  const char* what;
  uint8_t mode;
  void (*plant)(const std::string& local, const std::string& remote, int64_t old);
  const char* at;  // a folder ("/sub/": at its listing) or a file ("/a.txt": as it goes)
  // What stands at local + at's place afterwards, and what it leads to.
  const char* swapped;
  const char* leadsTo;
  void (*after)(const std::string& local, const std::string& remote);
};

// Drives FLMirror without the client or its worker, so a hook can plant a link between the pass
// looking at a place and using it; the outside folder must end unchanged.
TEST(LinkSwappedIn, NothingOutsideIsWrittenReadOrDeleted) {
  TempFolder tmp;
  const SwapCase cases[] = {
      {"download deleting extras: the folder is swapped for a link once it was opened", 0,
       [](const std::string& local, const std::string& remote, int64_t old) {
         PutFile(remote + "/sub/new.txt", "from the remote side", old);
         PutFile(local + "/sub/extra.txt", "a local extra", old);
       },
       "/sub/", "/sub", "",
       [](const std::string& local, const std::string&) {
         EXPECT_TRUE(fs::exists(local + "/sub.away/new.txt")) << "the download went to the folder it opened";
       }},
      {"download keeping extras: a file's folder is swapped for a link before the file comes", 1,
       [](const std::string& local, const std::string& remote, int64_t old) {
         PutFile(remote + "/sub/new.txt", "from the remote side", old);
         fs::create_directories(local + "/sub");
       },
       "/sub/new.txt", "/sub", "", [](const std::string&, const std::string&) {}},
      {"upload: a file is swapped for a link to an outside file before it is read", 2,
       [](const std::string& local, const std::string&, int64_t old) {
         PutFile(local + "/a.txt", "first", old);
         // At a.txt's remark, secret.txt is renamed away and replaced by a link to outside
         // victim.txt, so the uploaded secret.txt must not hold that file's content.
         PutFile(local + "/secret.txt", "mine", old);
       },
       "/a.txt", "/secret.txt", "/victim.txt",
       [](const std::string&, const std::string& remote) {
         std::ifstream in(remote + "/secret.txt");
         const std::string got((std::istreambuf_iterator<char>(in)), {});
         EXPECT_NE(got, "victim") << "an outside file was read";
       }},
      {"upload deleting extras: the folder is swapped for a link once it was opened", 2,
       [](const std::string& local, const std::string&, int64_t old) {
         PutFile(local + "/sub/a.txt", "from the local side", old);
       },
       "/sub/", "/sub", "",
       [](const std::string&, const std::string& remote) {
         EXPECT_FALSE(fs::exists(remote + "/sub/victim.txt")) << "an outside file was read";
         EXPECT_FALSE(fs::exists(remote + "/sub/x.tmp")) << "an outside file was read";
       }},
  };
  // A day before the wall clock; outside files are an hour older again, so a time set through a
  // link shows in st_mtime.
  const int64_t old = qvplat::WallClockSeconds() - 86400;
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = tmp / ("swap" + std::to_string(&c - cases));
    const std::string local = root + "/local", remote = root + "/remote", outside = root + "/outside";
    fs::create_directories(local);
    fs::create_directories(remote);
    PutFile(outside + "/victim.txt", "victim", old - 3600);
    PutFile(outside + "/x.tmp", "outside", old - 3600);
    ::chmod((outside + "/victim.txt").c_str(), 0644);
    c.plant(local, remote, old);

    bool swapped = false;
    // Fires once, on the first matching path: the real item is renamed with '.away' and a link to
    // outside + leadsTo takes its place, so for '/sub/' local/sub becomes a link to the outside
    // folder.
    auto swap = [&](const std::string& seen) {
      if (swapped || seen != c.at) return;
      swapped = true;
      const std::string place = local + c.swapped;
      fs::rename(place, place + ".away");
      fs::create_symlink(outside + c.leadsTo, place);
    };
    tagAccountFLTrans a{};
    qvm::SetField(a.connection.name, "swap");
    qvm::SetField(a.connection.localPath, remote);
    qvm::SetField(a.homepath, local);
    qvm::SetField(a.startpath, "/");
    a.endpoint = QVFL_PATH;
    a.mode = c.mode;
    a.tolerance = 2;
    a.timerule = 1;
    // Handed to both the endpoint and the mirror as the run's shared state.
    std::atomic<int> runState{1};
    SwapEndpoint endpoint(&runState);
    char error[kQVFLErrorSize] = {};
    // Connects the endpoint with the connection whose path is the remote tree; on failure the
    // error text is shown.
    ASSERT_TRUE(endpoint.Connect(&a.connection, error)) << error;
    SwapSink sink;
    // A trailing '/' marks a folder case, hooked to the listing; '/a.txt' and '/sub/new.txt' use
    // the remark hook instead.
    const bool atFolder = std::string(c.at).back() == '/';
    (atFolder ? endpoint.onList : sink.onRemark) = swap;
    {
      // The braces end the mirror's life before the checks; the last argument is the entry date of
      // old plus one day.
      FLMirror mirror(a, endpoint, runState, FLDeriveDeleteFlags(a.delinfo, QVFL_DELETES), sink,
                      static_cast<int32_t>(FLEntryDate(static_cast<uint32_t>(old + 86400))));
      // Modes 2 and up run the upload pass, lower modes the download pass, both from the root.
      if (c.mode >= 2)
        mirror.Upload("/");
      else
        mirror.Download("/");
    }
    // Unless the hook fired, nothing was swapped, and the checks below would prove nothing.
    ASSERT_TRUE(swapped) << "the pass never came to " << c.at;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(outside)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"victim.txt", "x.tmp"})) << "written or deleted outside";
    std::ifstream in(outside + "/victim.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "victim");
    struct stat st {};
    EXPECT_EQ(::stat((outside + "/victim.txt").c_str(), &st), 0);
    // Still an hour before old, so no time was set through the link.
    EXPECT_EQ(st.st_mtime, old - 3600);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    c.after(local, remote);
  }
}

}  // namespace
