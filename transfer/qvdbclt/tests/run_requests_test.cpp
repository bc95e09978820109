// A console's request for a run that lands just as a run of the database
// transfer worker ends. The worker runs in this process, against a real
// qordaemon that serves the tables from the test server; the request is made
// from the worker's own thread at the moment its run has decided to end, so
// the order is the same every time. What the request asked for is judged by
// the rows that reach the local tables.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon_install.h"
#include "platform/install_path.h"
#include "qvdbclt/db_client.h"
#include "qvdbclt/db_trans_worker.h"
#include "qvdbsrv/db_records.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/install.h"
#include "qvrecords/daemon_records.h"
#include "qvrecords/table_state.h"
#include "qvtimer/clock.h"
#include "temp_folder.h"
#include "test_server.h"

namespace {

constexpr int kRows = 200;  // rows each table holds before the first run
const char* const kTables[] = {"ra", "rb"};

// True once probe() holds; false when timeoutSeconds passed first.
bool WaitFor(const std::function<bool()>& probe, int timeoutSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (std::chrono::steady_clock::now() < end) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return probe();
}

// The administrator's console session on the peer: stores a database service account.
uint32_t StoreServiceAccount(int port, const tagAccountDBService& account) {
  tagNetConnInfo info{};
  info.flags = QV_CONN_TCP | QV_PROXY_NONE;
  qvm::SetField(info.host, "127.0.0.1");
  info.port = static_cast<uint32_t>(port);
  info.connectTimeout = 10;
  info.sendTimeout = info.recvTimeout = 60;
  INETClient client(&info);
  char err[512] = {};
  if (!client.NETConnect(MAIN_PATH, err)) return 1000;
  tagLogonBlock block{};
  qvm::SetField(block.user, "admin");
  qvm::SetField(block.password, "417263");
  QVISetInfo(&block, sizeof block);
  if (!client.NETCommand(2041, &block, sizeof block, 536)) return 1001;
  uint32_t result;
  std::memcpy(&result, client.GetRecv(), 4);
  if (result != 0) return result;
  std::vector<char> request(4 + sizeof account);
  std::memcpy(request.data() + 4, &account, sizeof account);
  if (!client.NETCommand(3502, request.data(), static_cast<unsigned long>(request.size()), 4)) return 1002;
  std::memcpy(&result, client.GetRecv(), 4);
  return result;
}

long Count(const std::string& table) {
  return std::atol(TestServer::Get().Cli("SELECT COUNT(*) FROM " + table).c_str());
}

class RunRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TestServer& db = TestServer::Get();
    const std::string pid = std::to_string(::getpid());
    peerDb_ = "qvrr_" + pid + "_p";
    localDb_ = "qvrr_" + pid + "_l";
    std::string schema;
    for (const std::string& d : {peerDb_, localDb_})
      schema += "DROP DATABASE IF EXISTS " + d + "; CREATE DATABASE " + d + " DEFAULT CHARSET latin1;\n";
    for (const char* t : kTables)
      for (const std::string& d : {peerDb_, localDb_})
        schema += "CREATE TABLE " + d + "." + t +
                  " (id INT NOT NULL PRIMARY KEY, v VARCHAR(40), st BIGINT, KEY(st)) DEFAULT CHARSET=latin1;\n";
    for (const char* t : kTables)
      schema += "INSERT INTO " + peerDb_ + "." + t + " SELECT seq, CONCAT('v', seq), seq FROM seq_1_to_" +
                std::to_string(kRows) + ";\n";
    db.Cli(schema);

    ASSERT_TRUE(peer_.Start());
    auto service = std::make_unique<tagAccountDBService>();
    std::memset(service.get(), 0, sizeof *service);
    qvm::SetField(service->name, "runs");
    qvm::SetField(service->username, "runs");
    qvm::SetField(service->password, "pw-runs");
    service->expiry = 99991231;
    service->cardPolicy = 1;
    service->dbinfo = db.MysqlInfo();
    qvm::SetField(service->dbinfo.database, peerDb_);
    qvm::SetField(service->dbinfo.stampColumn, "st");
    for (size_t i = 0; i < std::size(kTables); ++i) qvm::SetField(service->tables[i], kTables[i]);
    ASSERT_EQ(StoreServiceAccount(peer_.Port(), *service), 0u);

    // This process is the transfer client, in a folder of its own.
    ::setenv("QORSYS_HOME", local_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    QVPlusInitialize();
    QVTKeepwatch();
    client_ = std::make_unique<CQVDBClient>(nullptr);
    client_->SetWorkerFactory([this](const DBWorkerContext& context) {
      auto worker = std::make_unique<CQVDBTransWorker>(context);
      worker->SetRunEndHook([this] { OnRunEnd(); });
      worker_ = worker.get();
      return worker;
    });
    client_->Start();

    auto account = std::make_unique<tagAccountDBTrans>();
    std::memset(account.get(), 0, sizeof *account);
    tagNetConnInfo& conn = account->srvconn;
    conn.flags = QV_CONN_TCP;
    qvm::SetField(conn.name, "runs");
    qvm::SetField(conn.host, "127.0.0.1");
    conn.port = static_cast<uint32_t>(peer_.Port());
    conn.connectTimeout = 10;
    conn.sendTimeout = conn.recvTimeout = 600;
    qvm::SetField(conn.user, "runs");
    qvm::SetField(conn.password, "pw-runs");
    account->dbinfo = db.MysqlInfo();
    qvm::SetField(account->dbinfo.database, localDb_);
    qvm::SetField(account->dbinfo.stampColumn, "st");
    // A window that never holds: a run starts only when the console asks.
    account->period[0] = tagDataPeriod{0, 235959, 0, 86400, 2};
    for (size_t i = 0; i < std::size(kTables); ++i) qvm::SetField(account->tablelist[i], kTables[i]);
    ASSERT_EQ(client_->SetUserInfo(0, account.get()), 0u);
    ASSERT_NE(worker_, nullptr);
    ASSERT_TRUE(WaitFor([this] { return worker_->OnlineId() != 0; }, 30)) << "the account's worker";
  }

  void TearDown() override {
    if (client_) client_->Stop();
    client_.reset();
    std::string drop;
    for (const std::string& d : {peerDb_, localDb_}) drop += "DROP DATABASE IF EXISTS " + d + ";\n";
    TestServer::Get().Cli(drop);
  }

  // The worker's thread, at the end of each run.
  void OnRunEnd() {
    std::function<void()> request;
    {
      std::lock_guard<std::mutex> hold(lock_);
      request.swap(request_);
    }
    if (request) request();
    ++runEnds_;
  }

  int64_t OnlineId() const { return static_cast<int64_t>(worker_->OnlineId()); }

  // Entries of the account's log with this event, errors left aside.
  int LogCount(unsigned event) {
    int n = 0;
    std::vector<tagQvpLogInfo> page(256);
    for (unsigned long from = 0;;) {
      const unsigned long got = client_->m_log.Read(0, 99999999, from, page.size(), page.data());
      for (unsigned long i = 0; i < got; ++i)
        if (page[i].event == event && page[i].type != QV_LOG_ERROR && qvm::GetField(page[i].who) == "runs") ++n;
      if (got < page.size()) return n;
      from = page[got - 1].sequence + 1;
    }
  }

  // The account's tables as a console's table list shows them.
  std::vector<tagTableInfo> Tables() {
    QVMData out;
    const unsigned long n = client_->GetTableList(OnlineId(), &out);
    uint32_t count = 0;
    if (n >= 4) std::memcpy(&count, out.Buffer(), 4);
    std::vector<tagTableInfo> rows(count);
    if (count && n >= 4 + count * sizeof(tagTableInfo))
      std::memcpy(rows.data(), out.Buffer() + 4, count * sizeof(tagTableInfo));
    return rows;
  }

  // Rows the peer's tables get after the run that is ending now.
  void AddPeerRows(int first, int count) {
    std::string text;
    for (const char* t : kTables)
      text += "INSERT INTO " + peerDb_ + "." + t + " SELECT seq, 'late', seq FROM seq_" + std::to_string(first) +
              "_to_" + std::to_string(first + count - 1) + ";\n";
    TestServer::Get().Cli(text);
  }

  DaemonInstall peer_{QVDB_BIN_DIR};
  TempFolder local_;
  std::string peerDb_, localDb_;
  std::unique_ptr<CQVDBClient> client_;
  CQVDBTransWorker* worker_ = nullptr;  // owned by client_
  std::mutex lock_;
  std::function<void()> request_;  // made at the next run's end
  std::atomic<int> runEnds_{0};
};

TEST_F(RunRequestsTest, ARequestForARunThatLandsAsTheRunEndsIsCarriedOut) {
  // What a console asks at the moment the run has found no table left to run.
  const struct {
    const char* what;
    std::function<void(CQVDBClient*, int64_t)> ask;
  } cases[] = {
      {"run every table (3604 action 2)", [](CQVDBClient* c, int64_t id) { c->OnTableControl(2, id, 0); }},
      {"start the account's run (1002 action 0)", [](CQVDBClient* c, int64_t id) { c->OnControl(0, id); }},
  };
  int rows = kRows;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int first = rows + 1, added = 50;
    std::atomic<long> seenAtEnd{-1};
    {
      std::lock_guard<std::mutex> hold(lock_);
      request_ = [&, first] {
        seenAtEnd = Count(localDb_ + "." + kTables[0]) + Count(localDb_ + "." + kTables[1]);
        AddPeerRows(first, added);
        c.ask(client_.get(), OnlineId());
      };
    }
    const int endsBefore = runEnds_.load();
    ASSERT_EQ(client_->OnControl(0, OnlineId()), 0u);
    ASSERT_TRUE(WaitFor([&] { return runEnds_.load() > endsBefore; }, 120)) << "the first run to end";
    // The run that ended had taken every table; the request is all that brings the new rows.
    EXPECT_EQ(seenAtEnd.load(), 2L * rows);
    rows += added;
    auto localRows = [&] { return Count(localDb_ + "." + kTables[0]) + Count(localDb_ + "." + kTables[1]); };
    ASSERT_TRUE(WaitFor([&] { return localRows() == 2L * rows; }, 90))
        << "the local tables hold " << localRows() << " rows, not " << 2 * rows;
    ASSERT_TRUE(WaitFor([&] { return runEnds_.load() > endsBefore + 1; }, 120)) << "the run it asked for to end";
  }
}

TEST_F(RunRequestsTest, AStopOfTheRunCancelsARunAskedForAsTheRunEnded) {
  // What a console asks at the moment the run has found no table left to run,
  // then how the operator stops everything right after.
  using Ask = std::function<void(CQVDBClient*, int64_t)>;
  const Ask runAll = [](CQVDBClient* c, int64_t id) { c->OnTableControl(2, id, 0); };
  const Ask start = [](CQVDBClient* c, int64_t id) { c->OnControl(0, id); };
  const struct {
    const char* what;
    Ask ask, stop;
  } cases[] = {
      {"run every table, then stop all items (3604 action 3)", runAll,
       [](CQVDBClient* c, int64_t id) { c->OnTableControl(3, id, 0); }},
      {"start, then stop the account's run (1002 action 1)", start,
       [](CQVDBClient* c, int64_t id) { c->OnControl(1, id); }},
      {"start, then stop every account's run (1002 action 3)", start,
       [](CQVDBClient* c, int64_t id) { c->OnControl(3, id); }},
  };
  auto localRows = [&] { return Count(localDb_ + "." + kTables[0]) + Count(localDb_ + "." + kTables[1]); };
  int rows = kRows;  // on the peer, and locally once a run has carried them
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int first = rows + 1, added = 50;
    std::atomic<long> seenAtEnd{-1};
    std::atomic<int> logoutsAtStop{-1}, logonsAtStop{-1};
    {
      std::lock_guard<std::mutex> hold(lock_);
      request_ = [&, first] {
        seenAtEnd = localRows();
        AddPeerRows(first, added);
        c.ask(client_.get(), OnlineId());
        c.stop(client_.get(), OnlineId());
        logoutsAtStop = LogCount(QV_LOG_LOGOUT);
        logonsAtStop = LogCount(QV_LOG_LOGON);
      };
    }
    const int endsBefore = runEnds_.load();
    ASSERT_EQ(client_->OnControl(0, OnlineId()), 0u);
    ASSERT_TRUE(WaitFor([&] { return runEnds_.load() > endsBefore; }, 120)) << "the run to end";
    // Every row the peer held before this run, the ones a stopped request had asked for included.
    EXPECT_EQ(seenAtEnd.load(), 2L * rows);
    // The worker leaves the run's connection once it has settled what comes next.
    ASSERT_TRUE(WaitFor([&] { return LogCount(QV_LOG_LOGOUT) > logoutsAtStop.load(); }, 120))
        << "the worker to leave the peer after the run";
    // Idle: a table queued now is left alone, as it is on an account without a run.
    client_->OnTableControl(0, OnlineId(), 0);
    const std::vector<tagTableInfo> tables = Tables();
    ASSERT_FALSE(tables.empty());
    EXPECT_EQ(tables[0].state, 0) << "a run is under way or due after the stop";
    EXPECT_EQ(tables[0].stop, 0) << "a run is under way or due after the stop";
    EXPECT_EQ(LogCount(QV_LOG_LOGON), logonsAtStop.load()) << "a run logged on after the stop";
    EXPECT_EQ(localRows(), 2L * rows) << "a run carried rows after the stop";
    rows += added;
  }
  // A run asked for after the stops carries what they left.
  const int endsBefore = runEnds_.load();
  ASSERT_EQ(client_->OnControl(0, OnlineId()), 0u);
  ASSERT_TRUE(WaitFor([&] { return runEnds_.load() > endsBefore; }, 120)) << "the last run to end";
  EXPECT_EQ(localRows(), 2L * rows);
}

}  // namespace
