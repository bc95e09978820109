/*
 * Tests for CQVDBClient that run against a temporary install folder named by QORSYS_HOME and a
 * fixed clock. A factory hands the client RecordingWorker objects instead of real transfer
 * workers. Every worker appends text events to the fixture's shared WorkerLog, so a test can
 * compare the exact start, stop, control and speed calls the client makes, in order. The tests
 * check that golden config files save back unchanged, that missing keys take their defaults, that
 * accounts can be added, renamed and deleted with name checks, and that lists, totals and control
 * calls reach the worker by its online id.
 */
#include "qvdbclt/db_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/install_path.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "qvtimer/clock.h"
#include "qvtimer/dates.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so CRLF line ends compare exactly as written; a missing file gives an empty
// string, because the failed stream's iterator is already at end.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stands in for the transfer worker, which arrives with the worker itself:
// it records what the store asks of it.
struct WorkerLog {
  std::vector<std::string> events;
};

// The account pointer is taken from the context at construction and read on every call, so the
// account must outlive the worker.
class RecordingWorker : public IDBTransferWorker {
 public:
  RecordingWorker(WorkerLog* log, const DBWorkerContext& c) : log_(log), account_(c.account) {}
  bool Start() override {
    // The control test recovers this id as QVPGetNewID() - 1, so no other id may be issued between
    // Start and that line.
    id_ = QVPGetNewID();
    log_->events.push_back("start " + qvm::GetField(account_->srvconn.name));
    return true;
  }
  void Stop() override { log_->events.push_back("stop " + qvm::GetField(account_->srvconn.name)); }
  uint64_t OnlineId() const override { return id_; }
  void RefreshSpeed() override { log_->events.push_back("speed " + qvm::GetField(account_->srvconn.name)); }
  void RunControl(bool start) override { log_->events.push_back(start ? "run" : "halt"); }
  void TableControl(unsigned long action, unsigned long index) override {
    log_->events.push_back("table " + std::to_string(action) + " " + std::to_string(index));
  }
  // Writes a 4-byte count of one, then one tagTableInfo, so the reply length is 4 +
  // sizeof(tagTableInfo), which ListsTotalsAndWorkerControl checks.
  unsigned long CopyTableList(QVMData* out) override {
    uint32_t n = 1;
    tagTableInfo t{};
    qvm::SetField(t.name, "orders");
    out->Copy(&n, 4);
    out->Append(&t, sizeof t);
    return out->Length();
  }

 private:
  WorkerLog* log_;
  tagAccountDBTrans* account_;
  uint64_t id_ = 0;
};

class DBClientTest : public ::testing::Test {
 protected:
  // The install folder cache is reset after the environment change, so the client reads and writes
  // under tmp_; the fixed clock makes the modified ticks equal to TMTick.
  void SetUp() override {
    ::setenv("QORSYS_HOME", tmp_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    QVPlusInitialize();
    QVTSetClock(1783161005);  // 2026-07-04 (UTC), a fixed now for the modified ticks
    QVTKeepwatch();
  }
  void TearDown() override {
    // Clears the fixed clock and the cached folder so the next test does not inherit this test's
    // folder.
    QVTSetClock(0);
    ::unsetenv("QORSYS_HOME");
    qvplat::ResetInstallFolder();
  }
  std::unique_ptr<CQVDBClient> Open() {
    // Every client from Open logs its workers into this fixture's workers_, so the events from a
    // reopened client append to the same log.
    auto c = std::make_unique<CQVDBClient>(nullptr);
    c->SetWorkerFactory([this](const DBWorkerContext& ctx) { return std::make_unique<RecordingWorker>(&workers_, ctx); });
    return c;
  }
  // Returns the same static struct each time, zeroed and refilled, so a new call overwrites what
  // any earlier returned pointer shows.
  static tagAccountDBTrans* Account(const char* name, uint8_t direction = 0) {
    static tagAccountDBTrans a;
    std::memset(&a, 0, sizeof a);
    qvm::SetField(a.srvconn.name, name);
    qvm::SetField(a.srvconn.host, "10.1.2.3");
    a.srvconn.port = 9981;
    a.srvconn.flags = 1;
    qvm::SetField(a.srvconn.user, "peeruser");
    a.direction = direction;
    a.sizevalue = 1024;
    return &a;
  }
  void CopyGolden() { fs::copy(std::string(QVDB_GOLDEN) + "config", tmp_ / "config", fs::copy_options::recursive); }

  TempFolder tmp_;
  WorkerLog workers_;
};

TEST_F(DBClientTest, GoldenFilesLoadAndSaveBackByteForByte) {
  CopyGolden();
  std::string main = ReadAll(tmp_ / "config/dbtransfer.ini");
  std::string north = ReadAll(tmp_ / "config/dbtransfer/north.ini");
  std::string south = ReadAll(tmp_ / "config/dbtransfer/south.ini");
  {
    auto c = Open();
    QVMData out;
    // The reply starts with a 4-byte result code, and the account struct follows it, hence the + 4
    // below.
    ASSERT_EQ(c->GetUserInfo(3, &out), 133710u);
    tagAccountDBTrans a;
    std::memcpy(&a, out.Buffer() + 4, sizeof a);
    EXPECT_EQ(+(a.id), 3u);
    EXPECT_STREQ(a.srvconn.name, "north");
    EXPECT_STREQ(a.srvconn.host, "peer.example");
    EXPECT_STREQ(a.srvconn.password, "s3cret");
    EXPECT_STREQ(a.dbinfo.password, "dbpass");
    EXPECT_EQ(+(a.direction), 1);
    EXPECT_EQ(+(a.alltables), 0);
    EXPECT_EQ(+(a.batch), 2);
    EXPECT_EQ(+(a.sizevalue), 4096u);
    EXPECT_STREQ(a.tablelist[0], "orders");
    EXPECT_STREQ(a.tablelist[2], "stock");
    EXPECT_EQ(+(a.tablelist[3][0]), 0);
    EXPECT_EQ(+(a.period[0].threads), 4u);
    EXPECT_EQ(+(a.netspeed[1].downSpeed), 300u);
    tagTransDayInfo days[30] = {};
    c->GetTransInfo(3, days);
    EXPECT_EQ(+(days[0].date), 20260703u);
    EXPECT_EQ(+(days[0].uploadBytes), 5000000000ULL);
    char owner[64], column[64];
    c->GetMaskInfo(owner, column);
    EXPECT_STREQ(owner, "sales");
    EXPECT_STREQ(column, "stamp");
    // The config folder is removed before OnMinute, so the files compared afterwards are rebuilt
    // only from the client's memory: a full load-and-save round trip.
    fs::remove_all(tmp_ / "config");
    c->OnMinute();
  }
  EXPECT_EQ(ReadAll(tmp_ / "config/dbtransfer.ini"), main);
  EXPECT_EQ(ReadAll(tmp_ / "config/dbtransfer/north.ini"), north);
  EXPECT_EQ(ReadAll(tmp_ / "config/dbtransfer/south.ini"), south);
  // Account files must be saved with no read permission for others.
  EXPECT_EQ(fs::status(tmp_ / "config/dbtransfer/north.ini").permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(DBClientTest, MissingKeysAndZeroSizeTakeTheirDefaults) {
  fs::create_directories(tmp_ / "config/dbtransfer");
  // Items are name|id; with idmax=0 the next new id must still go above the highest loaded id, 4,
  // giving 5, as checked below.
  std::ofstream(tmp_ / "config/dbtransfer.ini") << "[system]\r\nidmax=0\r\n[iteminfo]\r\nitem0=a|4\r\nitem1=b|2\r\n";
  std::ofstream(tmp_ / "config/dbtransfer/a.ini") << "[account]\r\nproperty=0|0|1|1|0\r\n";
  auto c = Open();
  QVMData out;
  c->GetUserInfo(4, &out);
  auto* a = reinterpret_cast<tagAccountDBTrans*>(out.Buffer() + 4);
  EXPECT_EQ(+(a->sizevalue), 1024u);
  // Account 2 has no file of its own, so every field below takes its default.
  c->GetUserInfo(2, &out);  // no file at all
  EXPECT_EQ(+(a->alltables), 1);
  EXPECT_EQ(+(a->batch), 1);
  EXPECT_EQ(+(a->sizevalue), 1024u);
  EXPECT_EQ(c->SetUserInfo(0, Account("c")), 0u);  // ids go on above the highest loaded
  tagUserListEx rows[4];
  ASSERT_EQ(c->GetUserList(nullptr, rows, 4), 3u);
  EXPECT_EQ(+(rows[2].id), 5u);
}

TEST_F(DBClientTest, AddRenameAndDelete) {
  auto c = Open();
  c->Start();
  struct Case {
    unsigned long id;
    const char* name;
    unsigned long result;
  } cases[] = {
      {0, "alpha", 0},  {0, "beta", 0},   {0, "ALPHA", 201}, {2, "alpha", 201}, {9, "gamma", 202},
      {0, "", 209},     {0, ".", 209},    {0, "..", 209},    {0, "a/b", 209},   {0, "a\\b", 209},
      {0, "c:d", 209},  {0, "e\tf", 209}, {0, "g|7", 209},
  };
  // 201 means the name is taken, ignoring case (ALPHA against alpha, or beta renamed to alpha);
  // 202 means an unknown id; 209 means an empty name, a dot name, a path separator, a colon, a tab
  // or the pipe used in item lines.
  for (const Case& k : cases) EXPECT_EQ(c->SetUserInfo(k.id, Account(k.name)), k.result) << k.name;
  EXPECT_TRUE(fs::exists(tmp_ / "config/dbtransfer/alpha.ini"));
  // Only the two accepted adds start workers, because Start ran first.
  EXPECT_EQ((workers_.events), (std::vector<std::string>{"start alpha", "start beta"}));
  EXPECT_EQ(QVIIsUpdate(6, 20260704, 120000), 1u);

  // Rename: the new file is there at once and the old one is gone; the worker restarts.
  workers_.events.clear();
  ASSERT_EQ(c->SetUserInfo(1, Account("omega")), 0u);
  EXPECT_FALSE(fs::exists(tmp_ / "config/dbtransfer/alpha.ini"));
  EXPECT_NE(ReadAll(tmp_ / "config/dbtransfer/omega.ini").find("peeruser"), std::string::npos);
  EXPECT_NE(ReadAll(tmp_ / "config/dbtransfer.ini").find("item0=omega|1"), std::string::npos);
  EXPECT_EQ((workers_.events), (std::vector<std::string>{"stop alpha", "start omega"}));

  // Replacing keeps the stored last access; a disabled account gets no worker.
  workers_.events.clear();
  tagAccountDBTrans* a = Account("beta");
  a->disabled = 1;
  a->lastaccess = 12345;
  // The disabled flag stops beta's worker and starts none. The stored last access, zero for a new
  // account, wins over the 12345 passed in, and modified takes the current tick.
  ASSERT_EQ(c->SetUserInfo(2, a), 0u);
  EXPECT_EQ((workers_.events), (std::vector<std::string>{"stop beta"}));
  QVMData out;
  c->GetUserInfo(2, &out);
  EXPECT_EQ(+reinterpret_cast<tagAccountDBTrans*>(out.Buffer() + 4)->lastaccess, 0u);
  EXPECT_EQ(+reinterpret_cast<tagAccountDBTrans*>(out.Buffer() + 4)->modified, TMTick.load());

  // Deleting an unknown id gives 202, the same code SetUserInfo uses for one.
  EXPECT_EQ(c->DelAccount(7), 202u);
  ASSERT_EQ(c->DelAccount(1), 0u);
  EXPECT_FALSE(fs::exists(tmp_ / "config/dbtransfer/omega.ini"));
  EXPECT_EQ(ReadAll(tmp_ / "config/dbtransfer.ini").find("omega"), std::string::npos);
  c->GetUserInfo(1, &out);
  // A read of a deleted id still returns a reply, with 202 as its leading code.
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(out.Buffer()), 202u);

  // The reopened client sees only what the first one saved: omega is gone and beta is kept.
  c.reset();
  auto again = Open();
  tagUserListEx rows[4];
  ASSERT_EQ(again->GetUserList(nullptr, rows, 4), 1u);
  EXPECT_STREQ(rows[0].account, "beta");
}

TEST_F(DBClientTest, ListsTotalsAndWorkerControl) {
  CopyGolden();
  auto c = Open();
  c->Start();
  tagUserList rows[4];
  // Passing nullptr for the extended array selects the plain row form.
  ASSERT_EQ(c->GetUserList(rows, nullptr, 4), 2u);
  EXPECT_EQ(+(rows[0].id), 3u);
  EXPECT_STREQ(rows[0].kindText, "peer.example:9990");
  EXPECT_STREQ(rows[0].memo, "MYSQL:[db.local].[shop]");
  EXPECT_STREQ(rows[0].user, "peeruser");
  EXPECT_EQ(+(rows[0].type), 1u);
  EXPECT_STREQ(rows[1].kindText, "10.0.0.5");  // the default port is left out
  EXPECT_EQ(+(rows[1].disabled), 1);
  // The count is bounded by the capacity passed in.
  EXPECT_EQ(c->GetUserList(rows, nullptr, 1), 1u);

  tagTotalInfo totals[8];
  // The all-ones mask selects every account; the capacity of 5 fills up, with north's rows first
  // and south's last.
  ASSERT_EQ(c->GetTotalInfo(0xFFFFFFFFUL, 20260101, 20261231, 5, totals), 5);
  EXPECT_STREQ(totals[0].name, "north");
  EXPECT_EQ(+(totals[0].kind), 2);
  EXPECT_STREQ(totals[4].name, "south");
  EXPECT_EQ(+(totals[4].kind), 1);
  EXPECT_EQ(c->GetTotalInfo(3, 20260702, 20260702, 8, totals), 1);
  EXPECT_EQ(+(totals[0].day.date), 20260702u);

  QVMData out;
  // An unknown online id gives a reply that holds only a zero 4-byte count.
  EXPECT_EQ(c->GetTableList(987654, &out), 4u);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(out.Buffer()), 0u);
  ASSERT_EQ(workers_.events, (std::vector<std::string>{"start north"}));  // south is disabled
  // The recording worker took the newest id.
  uint64_t id = QVPGetNewID() - 1;
  EXPECT_EQ(c->GetTableList(static_cast<int64_t>(id), &out), 4u + sizeof(tagTableInfo));
  // According to the events checked below, action 1 on the worker's id gives halt, action 2 with
  // id 0 still reaches it as run, and action 9 records nothing.
  c->OnControl(1, static_cast<int64_t>(id));
  c->OnControl(2, 0);
  c->OnControl(9, 0);
  c->OnTableControl(2, static_cast<int64_t>(id), 5);
  c->OnMinute();
  EXPECT_EQ((workers_.events),
            (std::vector<std::string>{"start north", "halt", "run", "table 2 5", "speed north"}));
  c->Stop();
  EXPECT_EQ(workers_.events.back(), "stop north");
}

}  // namespace
