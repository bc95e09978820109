#include "qvfile/staged_uploads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/beneath.h"
#include "qvfile/file_find.h"
#include "qvfile/file_time.h"
#include "qvfile/staged_names.h"
#include "temp_folder.h"

namespace {

std::atomic<bool> g_knownDraw{false};
constexpr unsigned char kKnownByte = 0xa5;

}  // namespace

// The program's random bytes: the kernel's, except that the draw after
// KnowNextDraw() begins and ends with a run of kKnownByte, so that the first
// name made from it is known beforehand, whichever end it is taken from.
extern "C" ssize_t getrandom(void* buf, size_t n, unsigned int flags) {
  const long got = ::syscall(SYS_getrandom, buf, n, flags);
  if (got > 0 && g_knownDraw.exchange(false)) {
    auto* bytes = static_cast<unsigned char*>(buf);
    const size_t run = std::min<size_t>(8, static_cast<size_t>(got));
    std::fill(bytes, bytes + run, kKnownByte);
    std::fill(bytes + got - run, bytes + got, kKnownByte);
  }
  return got;
}

namespace {

void KnowNextDraw() { g_knownDraw = true; }

// The staged name that the first name drawn after KnowNextDraw() gives: the
// one place to change should staged files be named otherwise.
std::string KnownStagedName() {
  std::string name(kQVFUploadStagePrefix);
  for (int i = 0; i < 8; ++i) name += "a5";
  return name;
}

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in the folder other than the ones given: staged files left behind.
size_t Others(const std::string& folder, std::initializer_list<const char*> known) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    bool isKnown = false;
    for (const char* k : known) isKnown = isKnown || e.path().filename() == k;
    n += isKnown ? 0 : 1;
  }
  return n;
}

class StagedUploads : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = top_ / "home";
    std::filesystem::create_directories(home_ + "/sub");
    std::filesystem::create_directories(top_ / "out");
    std::ofstream(home_ + "/old") << "previous";
    std::ofstream(top_ / "out/secret") << "outside";
    ASSERT_TRUE(root_.Open(home_.c_str()));
  }
  QVFStageResult Put(const char* rel, const std::string& data, uint64_t offset, uint64_t total,
                     const QVFFileFinish& finish = {}, uint64_t owner = 0, const QVFUploadAccount& account = {}) {
    QVFPiece piece;
    piece.total = total;
    piece.offset = offset;
    piece.data = data.data();
    piece.length = static_cast<uint32_t>(data.size());
    return uploads_->Write(root_, home_, rel, piece, finish, nullptr, owner, account);
  }

  TempFolder top_;
  std::string home_;
  qvplat::BeneathRoot root_;
  std::unique_ptr<QVFStagedUploads> uploads_ = std::make_unique<QVFStagedUploads>();
};

TEST_F(StagedUploads, TheTargetChangesOnlyWhenWhole) {
  EXPECT_EQ(Put("old", "new ", 0, 10), QVFStageResult::kWritten);
  EXPECT_EQ(Content(home_ + "/old"), "previous");
  EXPECT_EQ(Others(home_, {"old", "sub"}), 1u);
  // A piece sent again after a reconnect, then the rest.
  EXPECT_EQ(Put("old", "new ", 0 + 0, 10), QVFStageResult::kWritten);  // begins anew
  EXPECT_EQ(Put("old", "con", 4, 10), QVFStageResult::kWritten);
  EXPECT_EQ(Put("old", "con", 4, 10), QVFStageResult::kWritten);
  EXPECT_EQ(Content(home_ + "/old"), "previous");
  EXPECT_EQ(Put("old", "ten", 7, 10), QVFStageResult::kComplete);
  EXPECT_EQ(Content(home_ + "/old"), "new conten");
  EXPECT_EQ(Others(home_, {"old", "sub"}), 0u);  // the first staged file went with its restart
  EXPECT_EQ(uploads_->Pending(), 0u);
}

TEST_F(StagedUploads, AWholeFirstPieceEndsAnUnfinishedUploadOfItsTarget) {
  struct Case {
    const char* what;
    std::string whole;
  } cases[] = {{"some bytes", "whole"}, {"an empty file", ""}};
  for (const Case& c : cases) {
    ASSERT_EQ(Put("old", "new ", 0, 10), QVFStageResult::kWritten) << c.what;
    EXPECT_EQ(Put("old", c.whole, 0, c.whole.size()), QVFStageResult::kComplete) << c.what;
    EXPECT_EQ(Content(home_ + "/old"), c.whole) << c.what;
    // The unfinished staged file went, and nothing continues it.
    EXPECT_EQ(Others(home_, {"old", "sub"}), 0u) << c.what;
    EXPECT_EQ(uploads_->Pending(), 0u) << c.what;
    EXPECT_EQ(Put("old", "con", 4, 10), QVFStageResult::kBadOffset) << c.what;
  }
}

TEST_F(StagedUploads, PiecesThatDoNotContinueAStagedFileAreRefused) {
  struct Case {
    const char* what;
    bool begun;  // a first piece of 4 bytes of 10 came before
    uint64_t offset, total;
  } cases[] = {
      {"no staged file", false, 4, 10}, {"another total", true, 4, 11},          {"a gap", true, 5, 10},
      {"past the total", true, 9, 10},  {"an offset that wraps", true, UINT64_MAX, 10},
  };
  for (const Case& c : cases) {
    uploads_ = std::make_unique<QVFStagedUploads>();  // a daemon that started afresh
    if (c.begun) {
      ASSERT_EQ(Put("f", "abcd", 0, 10), QVFStageResult::kWritten) << c.what;
    }
    EXPECT_EQ(Put("f", "xy", c.offset, c.total), QVFStageResult::kBadOffset) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(home_ + "/f"));
}

TEST_F(StagedUploads, LinksAreFollowedOnlyInside) {
  ASSERT_EQ(::symlink("../out/secret", (home_ + "/out-link").c_str()), 0);
  ASSERT_EQ(::symlink((top_ / "out").c_str(), (home_ + "/out-dir").c_str()), 0);
  ASSERT_EQ(::symlink("sub/inner", (home_ + "/in-link").c_str()), 0);
  std::ofstream(home_ + "/sub/inner") << "inner";
  ::mkfifo((home_ + "/pipe").c_str(), 0644);
  struct Case {
    const char* rel;
    QVFStageResult result;
  } cases[] = {
      {"out-link", QVFStageResult::kOpenFailed},
      {"out-dir/secret", QVFStageResult::kOpenFailed},
      {"out-dir/new", QVFStageResult::kOpenFailed},
      {"pipe", QVFStageResult::kOpenFailed},
      {"sub", QVFStageResult::kOpenFailed},
      {"in-link", QVFStageResult::kComplete},
  };
  for (const Case& c : cases) EXPECT_EQ(Put(c.rel, "written", 0, 7), c.result) << c.rel;
  EXPECT_EQ(Content(top_ / "out/secret"), "outside");
  EXPECT_FALSE(std::filesystem::exists(top_ / "out/new"));
  EXPECT_EQ(Others(top_ / "out", {"secret"}), 0u);
  // The link stays; the file it leads to has the new content.
  EXPECT_TRUE(std::filesystem::is_symlink(home_ + "/in-link"));
  EXPECT_EQ(Content(home_ + "/sub/inner"), "written");
}

TEST_F(StagedUploads, TheFinishedFileGetsItsTimesAndReadOnlyState) {
  const uint32_t t1 = 1700000000, t2 = 1600000000;
  struct Case {
    const char* rel;
    QVFFileFinish finish;
    int64_t modified, accessed;  // -1: the time of writing
    bool readOnly;
  } cases[] = {
      {"filetime", {QVF_READONLY, QVFFileTimeFromSeconds(t1), 0, 0}, t1, t1, true},
      {"filetime-and-access", {0, QVFFileTimeFromSeconds(t1), t2, 0}, t1, t2, false},
      {"seconds", {0, 0, t2, t1}, t1, t2, false},
      {"access-only", {0, 0, t2, 0}, -1, t2, false},
      {"none", {}, -1, -1, false},
  };
  const int64_t before = ::time(nullptr) - 5;
  for (const Case& c : cases) {
    ASSERT_EQ(Put(c.rel, "x", 0, 1, c.finish), QVFStageResult::kComplete) << c.rel;
    struct stat st {};
    ASSERT_EQ(::stat((home_ + "/" + c.rel).c_str(), &st), 0);
    if (c.modified >= 0) {
      EXPECT_EQ(st.st_mtime, c.modified) << c.rel;
    } else {
      EXPECT_GE(st.st_mtime, before) << c.rel;  // never 1970
    }
    if (c.accessed >= 0) {
      EXPECT_EQ(st.st_atime, c.accessed) << c.rel;
    }
    EXPECT_EQ((st.st_mode & 0222) == 0, c.readOnly) << c.rel;
  }
}

// Whatever stands where an upload stages its file (left by a crash, planted by
// a local user) is never opened: it stays as it was, nothing it leads to is
// written, and the upload lands whole under another name.
TEST_F(StagedUploads, WhatStandsUnderTheStagedNameIsNeverWritten) {
  const std::string planted = home_ + "/" + KnownStagedName();
  const std::string outside = top_ / "out/secret";
  struct Case {
    const char* what;
    void (*plant)(const std::string& at, const std::string& outside);
  } cases[] = {
      {"a file", [](const std::string& at, const std::string&) { std::ofstream(at) << "left behind"; }},
      {"a link to a file outside",
       [](const std::string& at, const std::string& outside) { ASSERT_EQ(::symlink(outside.c_str(), at.c_str()), 0); }},
      {"a hard link to a file outside",
       [](const std::string& at, const std::string& outside) { ASSERT_EQ(::link(outside.c_str(), at.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant(planted, outside);
    struct stat before {};
    ASSERT_EQ(::lstat(planted.c_str(), &before), 0);
    const std::string plantedContent = Content(planted);
    QVFStageResult result = QVFStageResult::kBadOffset;
    // A thread of its own draws afresh rather than from bytes drawn before.
    std::thread([&] {
      KnowNextDraw();
      result = Put("old", "fresh", 0, 5);
    }).join();
    EXPECT_EQ(result, QVFStageResult::kComplete);
    EXPECT_EQ(Content(home_ + "/old"), "fresh");
    struct stat after {};
    EXPECT_EQ(::lstat(planted.c_str(), &after), 0) << "the planted entry was taken";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Content(planted), plantedContent);
    EXPECT_EQ(Content(outside), "outside");
    EXPECT_EQ(Others(home_, {"old", "sub", KnownStagedName().c_str()}), 0u);
    ::unlink(planted.c_str());
    std::ofstream(home_ + "/old") << "previous";
  }
}

// Connections upload at once, each its own file, each beginning it twice as a
// reconnect does: the registry and every staged file are shared between them.
TEST_F(StagedUploads, TwoConnectionsSendingOneFileNeverMixIt) {
  const uint64_t a = QVFStagedUploads::NewOwner(), b = QVFStagedUploads::NewOwner();
  ASSERT_EQ(Put("old", "aaaa", 0, 8, {}, a), QVFStageResult::kWritten);
  ASSERT_EQ(Put("old", "bbbb", 0, 8, {}, b), QVFStageResult::kWritten);  // the later begin holds the file
  EXPECT_EQ(Put("old", "aaaa", 4, 8, {}, a), QVFStageResult::kBadOffset);
  EXPECT_EQ(Content(home_ + "/old"), "previous");
  // b's connection breaks; its client reconnects and goes on where it was.
  uploads_->Release(b);
  const uint64_t again = QVFStagedUploads::NewOwner();
  EXPECT_EQ(Put("old", "bbbb", 4, 8, {}, again), QVFStageResult::kComplete);
  EXPECT_EQ(Content(home_ + "/old"), "bbbbbbbb");
  EXPECT_EQ(uploads_->Pending(), 0u);
}

TEST_F(StagedUploads, ConnectionsUploadingAtOnceEachEndWhole) {
  constexpr int kConnections = 4, kRounds = 25, kPiece = 16, kPieces = 4;
  uploads_->SetIdleLimit(0);  // every new upload walks the others for idle ones
  std::vector<std::string> last(kConnections);
  std::vector<int> whole(kConnections, 0);
  std::vector<std::thread> connections;
  for (int c = 0; c < kConnections; ++c) {
    connections.emplace_back([this, c, &last, &whole] {
      const std::string rel = "f" + std::to_string(c);
      for (int round = 0; round < kRounds; ++round) {
        const std::string data(kPiece * kPieces, static_cast<char>('a' + (c * kRounds + round) % 26));
        QVFStageResult result = QVFStageResult::kBadOffset;
        // A staged file idle for a second may be dropped under a slow run: begin again.
        for (int attempt = 0; attempt < 10 && result == QVFStageResult::kBadOffset; ++attempt) {
          result = Put(rel.c_str(), data.substr(0, kPiece), 0, data.size());
          result = Put(rel.c_str(), data.substr(0, kPiece), 0, data.size());
          for (int k = 1; k < kPieces && result == QVFStageResult::kWritten; ++k)
            result = Put(rel.c_str(), data.substr(k * kPiece, kPiece), k * kPiece, data.size());
        }
        if (result != QVFStageResult::kComplete) return;
        last[c] = data;
        ++whole[c];
      }
    });
  }
  for (std::thread& t : connections) t.join();
  for (int c = 0; c < kConnections; ++c) {
    EXPECT_EQ(whole[c], kRounds) << c;
    EXPECT_EQ(Content(home_ + "/f" + std::to_string(c)), last[c]) << c;
  }
  EXPECT_EQ(uploads_->Pending(), 0u);
  EXPECT_EQ(Others(home_, {"old", "sub", "f0", "f1", "f2", "f3"}), 0u);
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(StagedUploads, UnfinishedUploadsAreBoundedAndHoldNoDescriptor) {
  uploads_->SetBounds({2, 3, 4});
  const uint64_t a = QVFStagedUploads::NewOwner(), b = QVFStagedUploads::NewOwner(), c = QVFStagedUploads::NewOwner();
  const QVFUploadAccount one{"1", "", 0}, two{"2", "", 0};
  const size_t before = OpenDescriptors();
  struct Case {
    const char* rel;
    uint64_t owner;
    const QVFUploadAccount* account;
    QVFStageResult result;
  } cases[] = {
      {"a1", a, &one, QVFStageResult::kWritten},  {"a2", a, &one, QVFStageResult::kWritten},
      {"a3", a, &one, QVFStageResult::kTooMany},  // the connection's bound
      {"a1", a, &one, QVFStageResult::kWritten},  // beginning a file again replaces it
      {"b1", b, &one, QVFStageResult::kWritten},  {"b2", b, &one, QVFStageResult::kTooMany},  // the account's
      {"c1", c, &two, QVFStageResult::kWritten},  {"c2", c, &two, QVFStageResult::kTooMany},  // all of them
      {"c3", c, &two, QVFStageResult::kComplete},  // a whole file waits for nothing
  };
  for (const Case& k : cases) {
    const bool whole = k.result == QVFStageResult::kComplete;
    EXPECT_EQ(Put(k.rel, whole ? "all" : "0123", 0, whole ? 3 : 10, {}, k.owner, *k.account), k.result) << k.rel;
  }
  EXPECT_EQ(uploads_->Pending(), 4u);
  EXPECT_EQ(OpenDescriptors(), before) << "an unfinished upload holds a descriptor";
  // A later piece finds its staged file again by name and identity.
  EXPECT_EQ(Put("a1", "0123456789", 0 + 0, 10, {}, a, one), QVFStageResult::kComplete);
  EXPECT_EQ(Put("b1", "01234", 0, 10, {}, b, one), QVFStageResult::kWritten);
  EXPECT_EQ(Put("b1", "56789", 5, 10, {}, b, one), QVFStageResult::kComplete);
  EXPECT_EQ(Content(home_ + "/b1"), "0123456789");
  // One put in its place is not the staged file: it is never written or renamed.
  std::vector<std::string> staged;
  for (const auto& e : std::filesystem::directory_iterator(home_))
    if (e.path().filename().string().rfind(".qvup-", 0) == 0) staged.push_back(e.path());
  ASSERT_EQ(staged.size(), 2u);
  for (const std::string& path : staged) {
    std::filesystem::remove(path);
    std::ofstream(path) << "user's";
  }
  EXPECT_EQ(Put("a2", "rest", 4, 10, {}, a, one), QVFStageResult::kBadOffset);
  EXPECT_EQ(Put("c1", "rest", 4, 10, {}, c, two), QVFStageResult::kBadOffset);
  for (const std::string& path : staged) EXPECT_EQ(Content(path), "user's");
  EXPECT_FALSE(std::filesystem::exists(home_ + "/a2"));
  EXPECT_EQ(uploads_->Pending(), 0u);
}

TEST_F(StagedUploads, IdleUploadsAreDroppedWithoutANewOne) {
  ASSERT_EQ(Put("f", "abcd", 0, 10), QVFStageResult::kWritten);
  EXPECT_EQ(Others(home_, {"old", "sub"}), 1u);
  uploads_->DropIdle();
  EXPECT_EQ(uploads_->Pending(), 1u);
  uploads_->SetIdleLimit(-1);
  uploads_->DropIdle();
  EXPECT_EQ(uploads_->Pending(), 0u);
  EXPECT_EQ(Others(home_, {"old", "sub"}), 0u);
}

// Eight connections of one account each begin a file that alone fits the
// quota, all before any ends: only one is let in.
TEST_F(StagedUploads, ParallelUploadsHoldTheQuotaUntilTheyEnd) {
  const QVFUploadAccount account{"7", home_, 2000};
  constexpr int kConnections = 8;
  std::vector<QVFStageResult> begun(kConnections);
  std::vector<std::thread> connections;
  for (int c = 0; c < kConnections; ++c)
    connections.emplace_back([&, c] {
      begun[c] = Put(("q" + std::to_string(c)).c_str(), "x", 0, 1900, {}, QVFStagedUploads::NewOwner(), account);
    });
  for (std::thread& t : connections) t.join();
  EXPECT_EQ(std::count(begun.begin(), begun.end(), QVFStageResult::kWritten), 1);
  EXPECT_EQ(std::count(begun.begin(), begun.end(), QVFStageResult::kQuota), kConnections - 1);
  EXPECT_EQ(uploads_->Reserved(home_), 1899u);
  // A file written whole in its first piece holds the quota too.
  EXPECT_EQ(Put("w", std::string(101, 'w'), 0, 101, {}, 0, account), QVFStageResult::kQuota);
  EXPECT_EQ(Put("w", std::string(100, 'w'), 0, 100, {}, 0, account), QVFStageResult::kComplete);
  // A dropped upload lets its hold go.
  uploads_->SetIdleLimit(-1);
  uploads_->DropIdle();
  EXPECT_EQ(uploads_->Reserved(home_), 0u);
  EXPECT_EQ(Put("w", std::string(1000, 'w'), 0, 1000, {}, 0, account), QVFStageResult::kComplete);
}

}  // namespace
