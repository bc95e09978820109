// Mirror runs of the real worker over the path endpoint, checked by rsync.
#include <gtest/gtest.h>

#include "mirror_fixture.h"
#include "qvrecords/file_rules.h"

namespace {

// Ages are set in whole days before now_, so every file lies in the past and none is taken as
// written during the run.
constexpr int64_t kDay = 86400;

struct MirrorCase {
  const char* what;
  uint8_t mode;
  const char* start;       // the account's start path
  const char* exclude;     // a folder mask that refuses, or null
  const char* keptExtra;   // a target entry that must still stand afterwards, or null
  const char* goneExtra;   // a target entry that must be gone afterwards, or null
};

// Trees fills both sides before each case; for an upload the local folder is the source, for a
// download the remote one.
class PathMirror : public MirrorFixture {
 protected:
  // The source tree: names differing in case, a 7-level tree, a sub-tree to
  // start in, a folder that masks refuse and an empty folder. The target
  // holds extras, a file changed at the source and one already equal.
  void Trees(const std::string& source, const std::string& target) {
    const int64_t old = now_ - 3 * kDay;
    PutFile(source + "/a.txt", "lower", old);
    PutFile(source + "/A.txt", "UPPER!", old);
    PutFile(source + "/d1/b.txt", "bee", old);
    PutFile(source + "/d1/d2/d3/d4/d5/d6/deep.txt", "deep at six", old);
    PutFile(source + "/d1/d2/d3/d4/d5/d6/d7/deeper.txt", "deeper", old);
    PutFile(source + "/sub/s.txt", "start below the root", old);
    PutFile(source + "/skipme/m.txt", "masked", old);
    fs::create_directories(source + "/empty");
    PutFile(target + "/d1/b.txt", "bee", old);                     // equal: stays
    PutFile(target + "/a.txt", "LOWER", old - kDay);              // same size, older: replaced
    PutFile(target + "/x.txt", "extra", old);                     // extra file
    PutFile(target + "/ex/y.txt", "extra folder", old);          // extra folder
    PutFile(target + "/skipme/old.txt", "masked target", old);    // a folder the masks refuse
    PutFile(target + "/sub/extra.txt", "extra below start", old);
  }
};

TEST_F(PathMirror, ModesStartPathsMasksAndASecondPassThatMovesNothing) {
  // With start "/sub/", x.txt at the target's root lies outside the mirrored tree and survives
  // even a deleting mode, while sub/extra.txt inside it goes.
  const MirrorCase cases[] = {
      {"download, deleting extras", 0, "/", nullptr, nullptr, "x.txt"},
      {"download, keeping extras", 1, "/", nullptr, "ex/y.txt", nullptr},
      {"upload, deleting extras", 2, "/", nullptr, nullptr, "ex/y.txt"},
      {"upload, keeping extras", 3, "/", nullptr, "x.txt", nullptr},
      {"download below the root", 0, "/sub/", nullptr, "x.txt", "sub/extra.txt"},
      {"upload below the root", 2, "/sub/", nullptr, "x.txt", "sub/extra.txt"},
      {"download with a refused folder", 0, "/", "skip*", nullptr, "skipme"},
      {"upload with a refused folder, keeping extras", 3, "/", "skip*", "skipme/old.txt", nullptr},
  };
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's index comes from its place in the array, e.g. the third case gets "case2", so no
    // two cases share a tree.
    const std::string root = tmp_ / (std::string("case") + std::to_string(&c - cases));
    const std::string home = root + "/local", remote = root + "/remote";
    const bool upload = c.mode >= 2;
    const std::string source = upload ? home : remote, target = upload ? remote : home;
    Trees(source, target);
    tagAccountFLTrans a = PathAccount(c.mode, home, remote);
    qvm::SetField(a.connection.name, "mirror" + std::to_string(&c - cases));
    qvm::SetField(a.startpath, c.start);
    if (c.exclude) {
      // The first mask refuses folders named skip*; the second, "*", admits every other name.
      a.filemask[0].flags = QV_MASK_EXCLUDE;
      qvm::SetField(a.filemask[0].pattern, c.exclude);
      qvm::SetField(a.filemask[1].pattern, "*");
    }
    const unsigned long id = Store(a);
    ASSERT_TRUE(Run(id));

    // rsync is given the rules the mode implies: -t so differing times count as changes, and
    // --delete only for the modes that delete extras.
    std::string options = "-t";
    if (!(c.mode & 1)) options += " --delete";
    if (c.exclude) options += " --exclude=/skipme";
    // A start path other than "/" loses its trailing slash, e.g. "/sub/" (length 5) becomes
    // "/sub", so rsync compares just that sub-tree.
    const std::string from = source + (std::strcmp(c.start, "/") ? std::string(c.start, std::strlen(c.start) - 1) : "");
    const std::string to = target + (std::strcmp(c.start, "/") ? std::string(c.start, std::strlen(c.start) - 1) : "");
    EXPECT_EQ(RsyncChanges(from, to, options), "");
    if (c.keptExtra) EXPECT_TRUE(fs::exists(target + "/" + c.keptExtra));
    if (c.goneExtra) EXPECT_FALSE(fs::exists(target + "/" + c.goneExtra));
    // Under a deleting mode the refused folder counts as an extra on the target and must be
    // removed.
    if (c.exclude && !(c.mode & 1)) EXPECT_FALSE(fs::exists(target + "/skipme"));

    // Had the first run left any time or content unequal, the second would transfer again and
    // raise this count.
    const size_t moved = Events(QV_LOG_DOWNLOAD) + Events(QV_LOG_UPLOAD);
    ASSERT_TRUE(Run(id));
    EXPECT_EQ(Events(QV_LOG_DOWNLOAD) + Events(QV_LOG_UPLOAD), moved) << "the second pass transferred";
    EXPECT_EQ(client_->DelAccount(id), 0u);
  }
}

// Each case pairs a side (local or remote) with a phase (before or after the transfer), for a
// *.tmp pattern.
TEST_F(PathMirror, DeletionRulesOfEachSideAndPhase) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint32_t rule;
    const char* sourceFile;  // relative to its side, or null
    const char* localFile;   // present on the local side before the run, or null
    bool remoteAfter;        // the .tmp file stands remotely afterwards
    bool localAfter;         // ... locally
  } cases[] = {
      {"local before", 1, QV_DEL_LOCAL | QV_DEL_BEFORE, nullptr, "old.tmp", false, false},
      {"local after", 0, QV_DEL_LOCAL | QV_DEL_AFTER, "r.tmp", nullptr, true, false},
      {"remote before", 0, QV_DEL_REMOTE | QV_DEL_BEFORE, "r.tmp", nullptr, false, false},
      {"remote after", 2, QV_DEL_REMOTE | QV_DEL_AFTER, "r.tmp", nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = tmp_ / (std::string("rule") + std::to_string(&c - cases));
    const std::string home = root + "/local", remote = root + "/remote";
    const bool upload = c.mode >= 2;
    fs::create_directories(remote);
    // keep.txt does not match *.tmp, so it must survive on both sides whatever the rule.
    PutFile((upload ? home : remote) + "/keep.txt", "kept", now_ - kDay);
    if (c.sourceFile) PutFile((upload ? home : remote) + "/" + c.sourceFile, "temporary", now_ - kDay);
    if (c.localFile) PutFile(home + "/" + c.localFile, "temporary", now_ - kDay);
    tagAccountFLTrans a = PathAccount(c.mode, home, remote);
    qvm::SetField(a.connection.name, "rule" + std::to_string(&c - cases));
    a.delinfo[0].flags = c.rule;
    // 235959 closes the rule's window at 23:59:59, read in the same form as the 235959 of the
    // all-day transfer window in the store test.
    a.delinfo[0].end = 235959;
    qvm::SetField(a.delinfo[0].pattern, "*.tmp");
    const unsigned long id = Store(a);
    ASSERT_TRUE(Run(id));
    // The name checked is the source's .tmp file, or else the one placed locally before the run.
    const char* tmpName = c.sourceFile ? c.sourceFile : c.localFile;
    EXPECT_EQ(fs::exists(remote + "/" + tmpName), c.remoteAfter);
    EXPECT_EQ(fs::exists(home + "/" + tmpName), c.localAfter);
    EXPECT_TRUE(fs::exists(home + "/keep.txt"));
    EXPECT_TRUE(fs::exists(remote + "/keep.txt"));
    EXPECT_EQ(client_->DelAccount(id), 0u);
  }
}

// Contents "same" and "SAME" have equal size, so a copy would be seen in the local text even if no
// download were logged.
TEST_F(PathMirror, AnEqualFileTakesTheRemoteTimeAndReadOnlyBitWithoutACopy) {
  struct Case {
    const char* what;
    int64_t localAge;      // seconds the local copy's time lies before the remote one
    bool remoteReadOnly;
    bool localReadOnly;
  } cases[] = {
      {"already equal", 0, false, false},
      {"older within the tolerance", 1, false, false},
      {"read-only at the source", 0, true, false},
      {"writable at the source, read-only here", 0, false, true},
      {"older and read-only at the source", 2, true, false},
  };
  const int64_t old = now_ - kDay;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = tmp_ / (std::string("equal") + std::to_string(&c - cases));
    const std::string home = root + "/local", remote = root + "/remote";
    PutFile(remote + "/f.txt", "same", old);
    PutFile(home + "/f.txt", "SAME", old - c.localAge);
    // Only read bits remain: every write bit is cleared.
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    if (c.remoteReadOnly) fs::permissions(remote + "/f.txt", readOnly);
    if (c.localReadOnly) fs::permissions(home + "/f.txt", readOnly);
    tagAccountFLTrans a = PathAccount(0, home, remote);
    qvm::SetField(a.connection.name, "equal" + std::to_string(&c - cases));
    const size_t downloads = Events(QV_LOG_DOWNLOAD);
    const unsigned long id = Store(a);
    ASSERT_TRUE(Run(id));
    EXPECT_EQ(Events(QV_LOG_DOWNLOAD), downloads) << "an equal file was copied";
    std::ifstream in(home + "/f.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "SAME");
    // The mirror carries whole seconds.
    auto seconds = [](const std::string& path) {
      return std::chrono::floor<std::chrono::seconds>(fs::last_write_time(path).time_since_epoch()).count();
    };
    EXPECT_EQ(seconds(home + "/f.txt"), seconds(remote + "/f.txt"));
    const bool writable = (fs::status(home + "/f.txt").permissions() & fs::perms::owner_write) != fs::perms::none;
    // The read-only bit follows the source both ways, so in the fourth case a local read-only copy
    // becomes writable.
    EXPECT_EQ(writable, !c.remoteReadOnly);
    EXPECT_EQ(client_->DelAccount(id), 0u);
    // Write access is given back to both copies, so no read-only file is left behind after the
    // case.
    fs::permissions(home + "/f.txt", fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(remote + "/f.txt", fs::perms::owner_write, fs::perm_options::add);
  }
}

}  // namespace

namespace {

// One download run deletes the local extra and fetches the remote files, and each step must show
// in the day's counts and the log.
TEST_F(PathMirror, TransfersAndDeletionsAreCountedAndLogged) {
  const int64_t old = now_ - kDay;
  PutFile(remote_ + "/one.txt", "1", old);
  PutFile(remote_ + "/sub/two.txt", std::string(2048, '2'), old);
  PutFile(local_ + "/extra.txt", "x", old);
  const unsigned long id = Store(PathAccount(0, local_, remote_));
  ASSERT_TRUE(Run(id));
  tagTransDayInfo days[QVP_TRANS_DAYS];
  client_->GetTransInfo(id, days);
  // days[0] is today's record.
  EXPECT_EQ(uint32_t{days[0].date}, static_cast<uint32_t>(YYYYMMDD.load()));
  EXPECT_EQ(uint32_t{days[0].logons}, 1u);
  EXPECT_EQ(uint64_t{days[0].downloadCount}, 2u);  // copied: the record is packed
  EXPECT_EQ(uint64_t{days[0].uploadCount}, 0u);
  std::vector<std::string> lines;
  // Each log entry becomes "type event value who text", with the account's id as value and the
  // connection name as who.
  for (const tagQvpLogInfo& l : LogLines())
    lines.push_back(std::to_string(l.type) + " " + std::to_string(l.event) + " " + std::to_string(l.value) + " " +
                    qvm::GetField(l.who) + " " + qvm::GetField(l.text));
  // The deletion (event 8) comes first: extras are removed before any file is fetched, and files
  // in a sub-folder after those of its parent. Sizes read as "[ 1 B ]" and "[ 2,048 B ]".
  const std::vector<std::string> expected = {
      "0 8 " + std::to_string(id) + " mirror /extra.txt",
      "0 4 " + std::to_string(id) + " mirror [ 1 B ]/one.txt",
      "0 4 " + std::to_string(id) + " mirror [ 2,048 B ]/sub/two.txt",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
