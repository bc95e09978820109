// The peer endpoint against a daemon of this project in a process of its own
// (cmd_test_host, its own folder and port), through a Python relay that cuts
// connections and logs the frames it forwards, and against a hostile fake
// daemon whose listings and pieces lie.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "endpoint_test_worker.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvfile/file_find.h"
#include "qvfile/file_time.h"
#include "qvfile/paths.h"
#include "qvflsrv/fl_records.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "qvrecords/daemon_records.h"
#include "temp_folder.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

const std::string kGbkName = "\xdf\x5c";  // a letter whose trail byte is '\\'

std::unique_ptr<Child> Fake(std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/python3", QVFL_FAKES});
  return std::make_unique<Child>(args);
}

std::string Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::vector<std::string> Lines(const std::string& file, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(ReadAll(file));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

struct PeerAccount {
  const char* name;
  uint32_t type;  // 0 reads, 1 writes
  uint32_t access;
  uint32_t quotaMB;
};

// Distinct enough that no text could hold it by chance.
constexpr const char* kPassword = "pw-secret-17";

constexpr uint32_t kAll = QV_MAP_SUBFOLDERS | QV_MAP_READ | QV_MAP_WRITE | QV_MAP_DELETE | QV_MAP_MAKE_FOLDER |
                          QV_MAP_REMOVE_FOLDER;

// A daemon with file-service accounts over one home folder, made by a console.
class Peer {
 public:
  Peer() : host_({QVFL_TEST_HOST, root_.Path(), "--port", "0"}) {}
  bool Ready() const { return host_.port != 0; }
  std::string Home() const { return data_ / "home"; }
  unsigned Port() const { return host_.port; }
  void Stop() { host_.Stop(); }

  // The console logon's versions, which every logon reply of the daemon carries.
  bool AddAccounts(std::initializer_list<PeerAccount> accounts, uint32_t* versions) {
    fs::create_directories(Home());
    tagNetConnInfo info = Connection(Port(), "", "");
    INETClient console(&info);
    char error[512] = {};
    if (!console.NETConnect("/tmp/", error)) return false;
    tagLogonBlock block{};
    qvm::SetField(block.user, "admin");
    qvm::SetField(block.password, "417263");
    if (console.NETCommand(3001, &block, sizeof block, 0) != sizeof(tagConsoleLogonReply)) return false;
    tagConsoleLogonReply reply;
    std::memcpy(&reply, console.GetRecv(), sizeof reply);
    std::memcpy(versions, reply.versions, sizeof reply.versions);
    for (const PeerAccount& a : accounts) {
      struct {
        uint32_t id = 0;
        tagAccountFLService r{};
      } __attribute__((packed)) request;
      qvm::SetField(request.r.name, a.name);
      qvm::SetField(request.r.password, kPassword);
      request.r.expiry = 99991231;
      request.r.cardPolicy = 1;
      request.r.type = a.type;
      request.r.homepath.access = a.access;
      request.r.homepath.quotaMB = a.quotaMB;
      qvm::SetField(request.r.homepath.path, Home());
      if (console.NETCommand(3202, &request, sizeof request, 4) < 4) return false;
      uint32_t result;
      std::memcpy(&result, console.GetRecv(), 4);
      if (result != 0) return false;
    }
    return true;
  }

  static tagNetConnInfo Connection(unsigned port, const char* user, const char* password) {
    tagNetConnInfo c{};
    c.flags = QV_CONN_TCP | QV_PROXY_NONE;
    qvm::SetField(c.host, "127.0.0.1");
    c.port = port;
    c.connectTimeout = c.sendTimeout = c.recvTimeout = 20;
    qvm::SetField(c.user, user);
    qvm::SetField(c.password, password);
    return c;
  }

 private:
  TempFolder root_;
  TempFolder data_;  // the accounts' home: never inside the install folder (root_)
  Child host_;
};

class PeerEndpoint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A zone away from UTC, so that a time sent in local time would show.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // The endpoint's own install folder: short pauses between reconnects.
    static TempFolder install;
    fs::create_directories(install / "config");
    std::ofstream(install / "config/settings.ini") << "[fltransfer]\nreconnect_pause_ms=100\n";
    setenv("QORSYS_HOME", install.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
    ASSERT_TRUE(QVPlusInitialize());
    peer_ = new Peer;
    ASSERT_TRUE(peer_->Ready());
    ASSERT_TRUE(peer_->AddAccounts({{"reader", 0, QV_MAP_SUBFOLDERS | QV_MAP_READ, 0},
                                    {"writer", 1, kAll, 0},
                                    {"nodelete", 1, kAll & ~(QV_MAP_DELETE | QV_MAP_REMOVE_FOLDER), 0},
                                    {"quota", 1, kAll, 1},
                                    {"lockable", 0, QV_MAP_SUBFOLDERS | QV_MAP_READ, 0}},
                                   versions_));
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override { worker_.home = local_.Path().substr(0, local_.Path().size() - 1); }

  // An endpoint logged on as user (direction 0 for type-0 accounts) at port.
  std::unique_ptr<CQVFLEndpoint> LoggedOn(const char* user, unsigned port = 0) {
    auto endpoint = QVFLCreateEndpoint(AccountOf(QVFL_PEER), &worker_, &run_);
    tagNetConnInfo c = Peer::Connection(port ? port : peer_->Port(), user, kPassword);
    char error[kQVFLErrorSize] = {};
    EXPECT_TRUE(endpoint->Connect(&c, error)) << error;
    EXPECT_TRUE(endpoint->Logon(error, std::strcmp(user, "reader") == 0 ? 0 : 1)) << user << ": " << error;
    return endpoint;
  }
  std::string Remote(const std::string& relative) { return peer_->Home() + relative; }
  std::string Local(const std::string& relative) { return worker_.home + relative; }
  // As a listing gives it: with the remote file's size, which bounds a download.
  tagFLEntry Entry(const std::string& path, uint32_t attributes = 0) {
    tagFLEntry e{};
    qvm::SetField(e.path, path);
    e.attributes = attributes;
    e.writeTime = e.accessTime = kTime;
    std::error_code none;
    if (fs::is_regular_file(Native(Remote(path)), none)) e.size = fs::file_size(Native(Remote(path)));
    return e;
  }

  static Peer* peer_;
  static uint32_t versions_[4];
  TempFolder local_;
  TestWorker worker_;
  std::atomic<int> run_{1};
};
Peer* PeerEndpoint::peer_ = nullptr;
uint32_t PeerEndpoint::versions_[4] = {};

TEST_F(PeerEndpoint, LogsOnAndHandsTheVersionsToTheFoundPeerCall) {
  auto endpoint = LoggedOn("reader");
  ASSERT_EQ(worker_.found.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(worker_.found[i], versions_[i]);
  EXPECT_EQ(worker_.foundDirection, 0);

  auto wrong = QVFLCreateEndpoint(AccountOf(QVFL_PEER), &worker_, &run_);
  tagNetConnInfo c = Peer::Connection(peer_->Port(), "reader", "not the password");
  char error[kQVFLErrorSize] = {};
  ASSERT_TRUE(wrong->Connect(&c, error));
  EXPECT_FALSE(wrong->Logon(error, 0));
  EXPECT_EQ(wrong->m_lastResult, 203u);
  EXPECT_EQ(std::string(error).find("not the password"), std::string::npos);
}

// A peer that locked an account for this address (another client's wrong
// password, ten times) answers its right password as a wrong one: a code of
// its own would tell a guesser when its guesses stop being checked. The
// client's text for that answer names the lockout, for both passwords alike.
TEST_F(PeerEndpoint, ALogonRefusedByAPeersLockoutSaysSo) {
  auto logon = [](const char* password, std::string* text) {
    TestWorker worker;
    std::atomic<int> run{1};
    auto endpoint = QVFLCreateEndpoint(AccountOf(QVFL_PEER), &worker, &run);
    tagNetConnInfo c = Peer::Connection(peer_->Port(), "lockable", password);
    char error[kQVFLErrorSize] = {};
    if (!endpoint->Connect(&c, error)) return 0ul;
    const bool on = endpoint->Logon(error, 0) != 0;
    if (text) *text = error;
    return on ? 0ul : endpoint->m_lastResult;
  };
  std::vector<std::thread> guesses;
  for (int i = 0; i < 10; ++i) guesses.emplace_back([&] { logon("stale-password", nullptr); });
  for (std::thread& t : guesses) t.join();
  const struct {
    const char* what;
    const char* password;
  } cases[] = {{"the stale password", "stale-password"}, {"the right password, locked out", kPassword}};
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(logon(c.password, &text), 203ul) << c.what;
    EXPECT_NE(text.find(GetErrorMsg(QV_ERR_PASSWORD)), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find("lockout by the peer"), std::string::npos) << c.what << ": " << text;
  }
}

TEST_F(PeerEndpoint, NoErrorLogOrOnlineTextHoldsThePassword) {
  Put(Remote("/secret-check"), std::string(100000, 's'));
  struct Case {
    const char* password;
    bool logsOn;
  } cases[] = {{"wrong-secret-17", false}, {kPassword, true}};
  for (const Case& c : cases) {
    worker_.errors.clear();
    worker_.shown.clear();
    auto endpoint = QVFLCreateEndpoint(AccountOf(QVFL_PEER), &worker_, &run_);
    tagNetConnInfo conn = Peer::Connection(peer_->Port(), "reader", c.password);
    char error[kQVFLErrorSize] = {};
    ASSERT_TRUE(endpoint->Connect(&conn, error)) << error;
    ASSERT_EQ(endpoint->Logon(error, 0) != 0, c.logsOn) << c.password << ": " << error;
    std::vector<std::string> texts = {error};
    if (c.logsOn) {
      // A transfer and a refused one put texts before the worker.
      for (const char* path : {"/secret-check", "/missing"}) {
        tagFLEntry e = Entry(path);
        qvm::SetField(endpoint->m_localPath, Local(path));
        endpoint->Download(&e);
      }
      EXPECT_FALSE(worker_.shown.empty());
    }
    texts.insert(texts.end(), worker_.errors.begin(), worker_.errors.end());
    texts.insert(texts.end(), worker_.shown.begin(), worker_.shown.end());
    for (const std::string& text : texts) EXPECT_EQ(text.find("secret-17"), std::string::npos) << c.password << ": " << text;
  }
}

TEST_F(PeerEndpoint, ListsAFolderWithEachEntrysPathFromTheListedFolder) {
  Put(Remote("/list/a"), "12345", kTime + 3);
  Put(Remote("/list/" + kGbkName), "xy");
  fs::create_directories(Remote("/list/sub"));
  auto endpoint = LoggedOn("reader");
  Listing l;
  ASSERT_TRUE(endpoint->List(&l.folders, &l.files, "/list/"));
  auto byPath = l.ByPath();
  ASSERT_EQ(l.Count(), 3);
  ASSERT_TRUE(byPath.count("/list/a") && byPath.count("/list/" + kGbkName) && byPath.count("/list/sub"));
  EXPECT_EQ(byPath["/list/a"]->size, 5u);
  EXPECT_EQ(byPath["/list/a"]->writeTime, kTime + 3);
  EXPECT_EQ(byPath["/list/" + kGbkName]->size, 2u);
  EXPECT_STREQ(l.folders->path, "/list/sub");
  EXPECT_TRUE(worker_.errors.empty());
  // A missing folder is a failure, never an empty folder.
  Listing none;
  EXPECT_FALSE(endpoint->List(&none.folders, &none.files, "/missing/"));
  EXPECT_EQ(none.Count(), 0);
}

// A name invalid in the file system's encoding whose entry in the names
// block (reason, name as printed, two zero bytes) takes entryBytes: each
// 0xFF byte prints as four characters.
std::string LeftOutName(size_t entryBytes, int index) {
  const size_t printed = entryBytes - std::strlen("not valid in the file system's encoding") - 2;
  const size_t invalid = (printed - 32) / 4 + 1;  // keeps the name within the 48 bytes printed whole
  std::string plain = std::to_string(100 + index);
  plain.append(printed - 4 * invalid - plain.size(), 'n');
  return std::string(invalid, '\xFF') + plain;
}

TEST_F(PeerEndpoint, NamesLeftOutAreNamedUpToAFullNamesBlock) {
  std::vector<size_t> byteMore(15, 128);
  byteMore.push_back(129);
  const struct {
    const char* folder;
    std::vector<size_t> entries;  // bytes of each name's entry in the names block
    size_t named;
  } cases[] = {
      {"/fills/", std::vector<size_t>(16, 128), 16},  // 2048: the block to the byte
      {"/overfills/", byteMore, 15},                 // 2049: whichever name comes last is only counted
  };
  size_t room = 0;
  for (size_t bytes : cases[0].entries) room += bytes;
  ASSERT_EQ(room, size_t{kQVDListLeftOutRoom});
  auto endpoint = LoggedOn("reader");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::create_directories(Remote(c.folder));
    std::set<std::string> printed;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const std::string name = LeftOutName(c.entries[i], static_cast<int>(i));
      std::ofstream(peer_->Home() + c.folder + name) << "x";
      std::string shown = c.folder;
      for (char ch : name) shown += ch == '\xFF' ? std::string("\\xFF") : std::string(1, ch);
      printed.insert(shown);
    }
    Put(Remote(std::string(c.folder) + "ok"), "x");
    worker_.errors.clear();
    Listing l;
    ASSERT_TRUE(endpoint->List(&l.folders, &l.files, c.folder));
    EXPECT_EQ(l.Count(), 1);
    const std::string skipped = "remote name skipped, not valid in the file system's encoding: ";
    size_t named = 0;
    std::vector<std::string> counted;
    for (const std::string& e : worker_.errors) {
      if (e.rfind(skipped, 0) == 0) {
        ++named;
        EXPECT_EQ(printed.count(e.substr(skipped.size())), 1u) << e;
      } else {
        counted.push_back(e);
      }
    }
    EXPECT_EQ(named, c.named);
    const std::vector<std::string> more =
        c.named == c.entries.size()
            ? std::vector<std::string>{}
            : std::vector<std::string>{"remote names skipped in " + std::string(c.folder) + ": " +
                                       std::to_string(c.entries.size() - c.named) + " more the peer did not name"};
    EXPECT_EQ(counted, more);
  }
}

TEST_F(PeerEndpoint, FolderCheckSaysUnchangedOnlyWhenNothingCanHideBelow) {
  // Each tree is made alike on both sides; then one side changes.
  struct Case {
    const char* folder;
    const char* file;     // relative to the folder
    const char* changed;  // the file changed on the peer, or null
    int unchanged;
  } cases[] = {
      {"/flat/", "f", nullptr, 1},
      {"/flat2/", "f", "f", 0},
      {"/four/", "1/2/3/f", nullptr, 1},                // its deepest folder lies at depth 2
      {"/seven/", "1/2/3/4/5/6/f", nullptr, 0},         // a folder at depth 4: never unchanged
      {"/changed6/", "1/2/3/4/5/6/f", "1/2/3/4/5/6/f", 0},  // the change lies at depth 6
  };
  auto endpoint = LoggedOn("reader");
  for (const Case& c : cases) {
    const std::string path = std::string(c.folder) + c.file;
    Put(Remote(path), "content");
    Put(Local(path), "content");
    if (c.changed) Put(Remote(std::string(c.folder) + c.changed), "other content");
    // Folder times do not count; the listing carries none for folders.
    EXPECT_EQ(endpoint->DirCheck(c.folder), c.unchanged) << c.folder;
  }
  // A local folder, or one on its way, that is a link to a tree just like the
  // peer's: nothing is read through it, the listing decides.
  for (const char* folder : {"/linked/", "/via/linked/"}) {
    Put(Remote(std::string(folder) + "f"), "content");
  }
  Put(Local("/elsewhere/linked/f"), "content");
  fs::create_directory_symlink(Local("/elsewhere/linked"), Local("/linked"));
  fs::create_directory_symlink(Local("/elsewhere"), Local("/via"));
  EXPECT_EQ(endpoint->DirCheck("/linked/"), 0);
  EXPECT_EQ(endpoint->DirCheck("/via/linked/"), 0);
}

TEST_F(PeerEndpoint, DownloadsInPiecesAndTakesThePeersTime) {
  const std::string data = Random(2500000, 1);
  Put(Remote("/down/multi"), data, kTime + 11);
  Put(Remote("/down/empty"), "", kTime + 22);
  auto endpoint = LoggedOn("reader");
  for (const auto& [name, content, time] : {std::tuple{"/down/multi", data, kTime + 11},
                                           std::tuple{"/down/empty", std::string(), kTime + 22}}) {
    fs::create_directories(Local("/down"));
    qvm::SetField(endpoint->m_localPath, Local(name));
    tagFLEntry e = Entry(name);
    ASSERT_TRUE(endpoint->Download(&e)) << name;
    EXPECT_EQ(ReadAll(Local(name)), content) << name;
    EXPECT_EQ(TimeOf(Local(name)), time) << name;
  }
  EXPECT_EQ(worker_.down, data.size());
  EXPECT_GE(worker_.progressCalls, 4);  // three pieces of at most 1046528 bytes, and the empty file's one
}

TEST_F(PeerEndpoint, UploadsInPiecesTheLastCarryingAttributesAndTheUtcTime) {
  TempFolder logs;
  const std::string log = logs / "frames";
  auto relay = Fake({"relay", std::to_string(peer_->Port()), "--log", log});
  ASSERT_NE(relay->port, 0u);
  constexpr size_t kPiece = 1046528;
  const std::string data = Random(2 * kPiece + 20000, 2);
  Put(Local("/up"), data, kTime + 33);
  auto endpoint = LoggedOn("writer", relay->port);
  qvm::SetField(endpoint->m_localPath, Local("/up"));
  tagFLEntry e = Entry("/up", QVF_READONLY);
  ASSERT_TRUE(endpoint->Upload(&e));
  EXPECT_EQ(ReadAll(Native(Remote("/up"))), data);
  EXPECT_EQ(TimeOf(Remote("/up")), kTime + 33);
  EXPECT_EQ(worker_.up, data.size());
  const uint64_t fileTime = QVFFileTimeFromSeconds(kTime + 33);
  // A new connection starts with small pieces until its rate shows (the third is read
  // while the first is answered), then the largest.
  constexpr size_t kFirst = 30000;
  const size_t rest = data.size() - 3 * kFirst - kPiece;
  const std::vector<std::string> expected = {
      "write 0 " + std::to_string(kFirst) + " 0 0 0 0",
      "write " + std::to_string(kFirst) + " " + std::to_string(kFirst) + " 0 0 0 0",
      "write " + std::to_string(2 * kFirst) + " " + std::to_string(kFirst) + " 0 0 0 0",
      "write " + std::to_string(3 * kFirst) + " " + std::to_string(kPiece) + " 0 0 0 0",
      "write " + std::to_string(3 * kFirst + kPiece) + " " + std::to_string(rest) + " 2 " + std::to_string(fileTime) +
          " 0 0",
  };
  std::vector<std::string> writes;
  for (const std::string& line : Lines(log, "frame 3226 ")) writes.push_back(line.substr(line.find("write")));
  EXPECT_EQ(writes, expected);
  // File data crosses raw; the listing stays compressed.
  for (const std::string& line : Lines(log, "frame 3226 ")) EXPECT_NE(line.find(" 0 write"), std::string::npos);
}

TEST_F(PeerEndpoint, TheNextFileIsReadAheadOnTheSameConnection) {
  const std::string names[] = {"a", "b", "c"};
  for (size_t i = 0; i < 3; ++i) Put(Remote("/ahead/" + names[i]), Random(20000 + i, 10 + i), kTime + i);
  fs::create_directories(Local("/ahead"));
  TempFolder logs;
  const std::string log = logs / "frames";
  auto relay = Fake({"relay", std::to_string(peer_->Port()), "--log", log});
  auto endpoint = LoggedOn("reader", relay->port);
  tagFLEntry entries[] = {Entry("/ahead/a"), Entry("/ahead/b"), Entry("/ahead/c")};
  // a names b next and b names c; a listing comes before c is asked for, and
  // its answer is not taken for the piece read ahead.
  for (size_t i = 0; i < 3; ++i) {
    if (i == 2) {
      Listing l;
      ASSERT_TRUE(endpoint->List(&l.folders, &l.files, "/ahead/"));
      EXPECT_EQ(l.Count(), 3);
    }
    endpoint->m_next = i < 2 ? &entries[i + 1] : nullptr;
    qvm::SetField(endpoint->m_localPath, Local("/ahead/" + names[i]));
    ASSERT_TRUE(endpoint->Download(&entries[i])) << names[i];
    EXPECT_EQ(ReadAll(Local("/ahead/" + names[i])), ReadAll(Native(Remote("/ahead/" + names[i])))) << names[i];
    EXPECT_EQ(TimeOf(Local("/ahead/" + names[i])), kTime + i) << names[i];
  }
  std::vector<std::string> exchanges;
  for (const std::string& line : Lines(log, "")) {
    const size_t read = line.find("read ");
    exchanges.push_back(read != std::string::npos ? line.substr(read) : line.substr(0, 10));
  }
  const std::vector<std::string> expected = {"connect",         "frame 2041",     "read /ahead/a 0", "read /ahead/b 0",
                                             "read /ahead/c 0", "frame 3224",     "read /ahead/c 0"};
  EXPECT_EQ(exchanges, expected);
}

TEST_F(PeerEndpoint, TheNextFileIsReadWhileThePeerWritesAndOnlyForThatFile) {
  const std::string a = Random(70000, 20), b = Random(3000, 21), c = Random(4000, 22);
  Put(Local("/a"), a, kTime);
  Put(Local("/b"), b, kTime);
  Put(Local("/c"), c, kTime);
  auto endpoint = LoggedOn("writer");
  tagFLEntry ea = Entry("/up-a"), eb = Entry("/up-b"), ec = Entry("/up-c");
  // a names b next, but c goes first: c must not carry what was read for b.
  endpoint->m_next = &eb;
  endpoint->m_nextLocalPath = Local("/b");
  qvm::SetField(endpoint->m_localPath, Local("/a"));
  ASSERT_TRUE(endpoint->Upload(&ea));
  endpoint->m_next = nullptr;
  qvm::SetField(endpoint->m_localPath, Local("/c"));
  ASSERT_TRUE(endpoint->Upload(&ec));
  qvm::SetField(endpoint->m_localPath, Local("/b"));
  ASSERT_TRUE(endpoint->Upload(&eb));
  EXPECT_EQ(ReadAll(Native(Remote("/up-a"))), a);
  EXPECT_EQ(ReadAll(Native(Remote("/up-b"))), b);
  EXPECT_EQ(ReadAll(Native(Remote("/up-c"))), c);
  // New writable files take their times too.
  for (const char* made : {"/up-a", "/up-b", "/up-c"}) EXPECT_EQ(TimeOf(Remote(made)), kTime) << made;
}

// The files of this process open at paths below folder.
std::vector<std::string> OpenBelow(const std::string& folder) {
  std::vector<std::string> open;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code failed;
    const std::string target = fs::read_symlink(fd.path(), failed).string();
    if (!failed && target.rfind(folder, 0) == 0) open.push_back(target);
  }
  return open;
}

TEST_F(PeerEndpoint, TheFileReadAheadForTheNextUploadIsClosedWithTheRun) {
  Put(Local("/a"), Random(3000, 23), kTime);
  Put(Local("/b"), Random(3000, 24), kTime);
  // How the pass goes on after /a, with /b read ahead: the run ends, or
  // another file than /b goes up.
  for (const std::string end : {"shutdown", "another file"}) {
    SCOPED_TRACE(end);
    auto endpoint = LoggedOn("writer");
    tagFLEntry ea = Entry("/ahead-a"), eb = Entry("/ahead-b");
    endpoint->m_next = &eb;
    endpoint->m_nextLocalPath = Local("/b");
    qvm::SetField(endpoint->m_localPath, Local("/a"));
    ASSERT_TRUE(endpoint->Upload(&ea));
    endpoint->m_next = nullptr;
    EXPECT_EQ(OpenBelow(local_.Path()), std::vector<std::string>{Local("/b")});
    if (end == "shutdown") {
      endpoint->Shutdown();
    } else {
      qvm::SetField(endpoint->m_localPath, Local("/a"));
      ASSERT_TRUE(endpoint->Upload(&ea));
    }
    EXPECT_TRUE(OpenBelow(local_.Path()).empty());
  }
}

TEST_F(PeerEndpoint, AnEmptyLocalFolderIsListedWithoutTheFingerprint) {
  fs::create_directories(Remote("/fresh/sub"));
  Put(Remote("/fresh/f"), "remote");
  TempFolder logs;
  const std::string log = logs / "frames";
  auto relay = Fake({"relay", std::to_string(peer_->Port()), "--log", log});
  auto endpoint = LoggedOn("reader", relay->port);
  fs::create_directories(Local("/fresh"));
  EXPECT_EQ(endpoint->DirCheck("/fresh/"), 0);  // empty
  EXPECT_EQ(endpoint->DirCheck("/none/"), 0);   // missing
  EXPECT_TRUE(Lines(log, "frame 3230").empty());
  Put(Local("/fresh/f"), "local");
  EXPECT_EQ(endpoint->DirCheck("/fresh/"), 0);
  ASSERT_EQ(Lines(log, "frame 3230").size(), 1u);
  // The request leaves compressed, as every request but file data does.
  for (const std::string& line : Lines(log, "frame 3230 ")) EXPECT_NE(line.substr(line.rfind(' ')), " 0") << line;
}

TEST_F(PeerEndpoint, RefusalsAreFailures) {
  Put(Local("/big"), Random(2 << 20, 3));
  Put(Remote("/kept"), "x");
  auto quota = LoggedOn("quota");
  qvm::SetField(quota->m_localPath, Local("/big"));
  tagFLEntry big = Entry("/big");
  EXPECT_FALSE(quota->Upload(&big));  // 305: over the quota

  auto nodelete = LoggedOn("nodelete");
  EXPECT_TRUE(nodelete->MkDir("/made/", 0));
  EXPECT_TRUE(fs::is_directory(Remote("/made")));
  EXPECT_TRUE(nodelete->MkDir("/made/", 0));  // made already
  EXPECT_FALSE(nodelete->MkDir("/kept/", 0));  // a file stands there
  EXPECT_FALSE(nodelete->Remove("/kept", 0));
  EXPECT_EQ(nodelete->m_lastResult, 209u);  // the peer's refusal, for the worker's rules
  EXPECT_TRUE(fs::exists(Remote("/kept")));
  auto writer = LoggedOn("writer");
  EXPECT_TRUE(writer->Remove("/kept", 0));
  EXPECT_EQ(writer->m_lastResult, 0u);
  EXPECT_FALSE(fs::exists(Remote("/kept")));
  EXPECT_TRUE(writer->Remove("/made/", 1));
  EXPECT_FALSE(fs::exists(Remote("/made")));
}

TEST_F(PeerEndpoint, ACutConnectionIsResumedAndAStoppedPeerFailsAfterTheAttempts) {
  const std::string data = Random(300000, 4);
  Put(Remote("/cut"), data);
  TempFolder logs;
  const std::string log = logs / "frames";
  {
    auto relay = Fake({"relay", std::to_string(peer_->Port()), "--cut", "100000", "--log", log});
    auto endpoint = LoggedOn("reader", relay->port);
    qvm::SetField(endpoint->m_localPath, Local("/cut"));
    tagFLEntry e = Entry("/cut");
    ASSERT_TRUE(endpoint->Download(&e));
    EXPECT_EQ(ReadAll(Local("/cut")), data);
    EXPECT_EQ(Lines(log, "connect").size(), 2u);
  }
  // A peer of its own, stopped for longer than the attempts last.
  Peer gone;
  uint32_t versions[4];
  ASSERT_TRUE(gone.AddAccounts({{"reader", 0, kAll, 0}}, versions));
  fs::remove(log);
  auto relay = Fake({"relay", std::to_string(gone.Port()), "--log", log});
  auto endpoint = LoggedOn("reader", relay->port);
  gone.Stop();
  Listing l;
  EXPECT_FALSE(endpoint->List(&l.folders, &l.files, "/"));
  EXPECT_EQ(Lines(log, "connect").size(), 1u + 12u);
  // With the run stopped there is no attempt at all.
  run_ = 0;
  EXPECT_FALSE(endpoint->List(&l.folders, &l.files, "/"));
  EXPECT_EQ(Lines(log, "connect").size(), 1u + 12u);
}

TEST_F(PeerEndpoint, SpeedAndAbortFromAnotherThreadEndATransfer) {
  Put(Remote("/slow"), Random(4 << 20, 5));
  auto endpoint = LoggedOn("reader");
  endpoint->SetSpeed(200, 200);  // K/s: the file would take 20 s
  std::atomic<int64_t> stoppedAt{0};
  std::thread stopper([&] {
    for (int i = 0; i < 5; ++i) {
      endpoint->SetSpeed(100 + i, 100 + i);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run_ = 0;
    endpoint->Abort();
    stoppedAt = qvplat::MonotonicMs();
  });
  qvm::SetField(endpoint->m_localPath, Local("/slow"));
  tagFLEntry e = Entry("/slow");
  EXPECT_FALSE(endpoint->Download(&e));
  const int64_t returnedAt = qvplat::MonotonicMs();
  stopper.join();
  // Pieces shrink under a limit: a whole one at 100 K/s would hold the stop for ten seconds.
  EXPECT_LT(returnedAt - stoppedAt.load(), 3000);
  EXPECT_TRUE(fs::is_empty(local_.Path()));
  EXPECT_LT(worker_.down, uint64_t{4 << 20});
}

// ---- a daemon that lies

class HostileEndpoint : public PeerEndpoint {};

TEST_F(HostileEndpoint, UnsafeNamesAreSkippedAndMalformedAnswersFail) {
  auto hostile = Fake({"hostile"});
  ASSERT_NE(hostile->port, 0u);
  auto endpoint = LoggedOn("anyone", hostile->port);
  EXPECT_EQ(worker_.found, (std::vector<unsigned long>{20261201, 20261202, 20261203, 20261204}));

  Listing l;
  ASSERT_TRUE(endpoint->List(&l.folders, &l.files, "/"));
  std::map<std::string, int> seen;  // path -> skipped
  for (const tagFLEntry* list : {l.folders, l.files})
    for (const tagFLEntry* e = list; e; e = e->next) seen[e->path] += e->skipped ? 10 : 1;
  const std::map<std::string, int> expected = {
      {"/ok", 1}, {"/deep", 1}, {"/" + kGbkName, 1},  // parsed whole
      {"/c\x01", 10},  // a name a local folder could hold keeps its path, marked
      {"", 30},        // "../../x", "a/b" and ".." name nothing local
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(worker_.errors.size(), 4u);
  worker_.errors.clear();

  for (const char* folder : {"/cut/", "/nomark/", "/trailing/", "/refused/"}) {
    Listing none;
    EXPECT_FALSE(endpoint->List(&none.folders, &none.files, folder)) << folder;
    EXPECT_EQ(none.Count(), 0) << folder;
  }
  // The refusal form is told apart from a malformed listing.
  EXPECT_NE(worker_.errors.back().find(GetErrorMsg(301)), std::string::npos) << worker_.errors.back();
  EXPECT_NE(worker_.errors.front().find("malformed"), std::string::npos) << worker_.errors.front();
  // Its piece announces more than it carries.
  qvm::SetField(endpoint->m_localPath, Local("/ok"));
  tagFLEntry e = Entry("/ok");
  EXPECT_FALSE(endpoint->Download(&e));
  // Nothing was written anywhere: not the file, not a partial one.
  EXPECT_TRUE(fs::is_empty(local_.Path()));
}

TEST_F(HostileEndpoint, ANamesBlockIsReadUpToItsRoomAndNotAByteMore) {
  auto hostile = Fake({"hostile"});
  auto endpoint = LoggedOn("anyone", hostile->port);
  const struct {
    const char* folder;
    bool listed;
    size_t named;
  } cases[] = {
      {"/roomfull/", true, 16},  // a block of 2048 bytes
      {"/overfull/", false, 0},  // 2049: the reply does not hold together
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    worker_.errors.clear();
    Listing l;
    EXPECT_EQ(endpoint->List(&l.folders, &l.files, c.folder), c.listed ? 1 : 0);
    size_t named = 0;
    for (const std::string& e : worker_.errors) named += e.rfind("remote name skipped, too long: ", 0) == 0;
    EXPECT_EQ(named, c.named);
    if (!c.listed) {
      ASSERT_EQ(worker_.errors.size(), 1u);
      EXPECT_NE(worker_.errors[0].find("malformed"), std::string::npos) << worker_.errors[0];
    }
  }
}

}  // namespace

namespace {

// The local walk runs before the peer's answer is read: a peer that gave its
// fingerprint more room than this system's is matched all the same, and a
// connection lost under the walk is mended before the answer counts.
TEST_F(HostileEndpoint, AFingerprintRoomierThanOursAfterAReconnect) {
  for (int i = 0; i < 1200; ++i) Put(Local("/wide/f" + std::to_string(10000 + i) + ".bin"), "x", kTime + i);
  Put(Local("/small/a"), "x", kTime);
  auto roomy = Fake({"roomy", local_.Path()});
  auto endpoint = LoggedOn("anyone", roomy->port);
  EXPECT_EQ(endpoint->DirCheck("/wide/"), 1);  // about 36 KB of fingerprint
  EXPECT_EQ(endpoint->DirCheck("/small/"), 1);
}

TEST_F(HostileEndpoint, AnAbortFromAnotherThreadEndsAWaitForAnAnswer) {
  auto hostile = Fake({"hostile"});
  auto endpoint = LoggedOn("anyone", hostile->port);
  Put(Local("/here"), "x");  // an empty local folder would not be asked about
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run_ = 0;
    endpoint->Abort();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(endpoint->DirCheck("/"), 0);  // its answer would take the receive time-out
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
