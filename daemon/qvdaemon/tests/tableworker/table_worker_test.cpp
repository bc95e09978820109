// The table worker against the private MariaDB server: stamp-column jobs before
// alterations, busy marks held while a job waits and cleared after it (also
// when the database cannot be reached), one job per table, and a stop that
// drops what still waits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qvdbctrl/busy_tables.h"
#include "qvdbctrl/db_ctrl.h"
#include "table_worker.h"
#include "test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

class TableWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = TestServer::Get().MysqlInfo();
    for (const char* t : {"tw_mask", "tw_alter"}) TestServer::Get().Cli(std::string("DROP TABLE IF EXISTS ") + t);
    TestServer::Get().Cli("CREATE TABLE tw_mask (id INT PRIMARY KEY, v INT)");
    TestServer::Get().Cli("CREATE TABLE tw_alter (id INT PRIMARY KEY, qordbmask BIGINT)");
  }

  // The columns of a table as the database describes them.
  std::vector<tagTableStru> Columns(const char* table) {
    IQVDBCtrl db;
    tagDBConnInfo info = info_;
    EXPECT_TRUE(db.ConnToServer(0, &info, 6000));
    std::vector<tagTableStru> columns(kQVDBMaxColumns);
    unsigned long n = 0;
    db.GetTableStru(table, "qordbmask", n, columns.data());
    columns.resize(n);
    return columns;
  }

  bool HasColumn(const char* table, const char* column) {
    return TestServer::Get().Cli(std::string("SHOW COLUMNS FROM ") + table).find(column) != std::string::npos;
  }

  // When each table's busy mark went away, in order.
  std::vector<std::string> ClearOrder(std::vector<std::string> tables, int seconds) {
    return ClearOrder(info_, std::move(tables), seconds);
  }
  std::vector<std::string> ClearOrder(tagDBConnInfo info, std::vector<std::string> tables, int seconds) {
    std::vector<std::string> order;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!tables.empty() && Clock::now() < end) {
      for (auto it = tables.begin(); it != tables.end();) {
        if (!QVDBCheckBusy(&info, it->c_str())) {
          order.push_back(*it);
          it = tables.erase(it);
        } else {
          ++it;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return order;
  }

  tagDBConnInfo info_{};
};

TEST_F(TableWorkerTest, StampColumnJobsRunBeforeAlterationsQueuedEarlier) {
  CTableWorker worker(nullptr);
  std::vector<tagTableStru> server = Columns("tw_alter");
  std::vector<tagTableStru> client = server;
  client.push_back(client.back());
  qvm::SetField(client.back().name, "added");
  client.back().flags = 0;
  ASSERT_TRUE(worker.QueueAlteration(&info_, "tw_alter", static_cast<uint32_t>(server.size()), server.data(),
                                     static_cast<uint32_t>(client.size()), client.data()));
  ASSERT_TRUE(worker.QueueMask(&info_, "tw_mask"));
  EXPECT_TRUE(QVDBCheckBusy(&info_, "tw_mask"));
  EXPECT_TRUE(QVDBCheckBusy(&info_, "tw_alter"));
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(ClearOrder({"tw_alter", "tw_mask"}, 60), (std::vector<std::string>{"tw_mask", "tw_alter"}));
  EXPECT_TRUE(HasColumn("tw_mask", "qordbmask"));
  EXPECT_TRUE(HasColumn("tw_alter", "added"));
  EXPECT_TRUE(worker.Stop());
}

TEST_F(TableWorkerTest, OneJobPerTableUntilItsMarkIsCleared) {
  CTableWorker worker(nullptr);
  EXPECT_TRUE(worker.QueueMask(&info_, "tw_mask"));
  EXPECT_FALSE(worker.QueueMask(&info_, "tw_mask"));
  std::vector<tagTableStru> columns = Columns("tw_alter");
  EXPECT_FALSE(worker.QueueAlteration(&info_, "tw_mask", 1, columns.data(), 1, columns.data()));
  EXPECT_EQ(worker.Waiting(), 1u);
  worker.Start();
  EXPECT_EQ(ClearOrder({"tw_mask"}, 60).size(), 1u);
  EXPECT_TRUE(worker.QueueMask(&info_, "tw_mask"));  // served again after the job
  EXPECT_TRUE(worker.Stop());
}

TEST_F(TableWorkerTest, AJobWhoseDatabaseCannotBeReachedClearsItsMark) {
  tagDBConnInfo away = info_;
  qvm::SetField(away.server, "127.0.0.1:1");
  CTableWorker worker(nullptr);
  ASSERT_TRUE(worker.QueueMask(&away, "tw_mask"));
  EXPECT_TRUE(QVDBCheckBusy(&away, "tw_mask"));
  worker.Start();
  EXPECT_EQ(ClearOrder(away, {"tw_mask"}, 60).size(), 1u);
  EXPECT_FALSE(QVDBCheckBusy(&away, "tw_mask"));
  EXPECT_TRUE(worker.Stop());
}

// An alteration the database refuses is not lost in the background: its
// words wait for the next structure check of the table, once.
TEST_F(TableWorkerTest, AFailedAlterationLeavesItsWordsForTheNextCheck) {
  TestServer::Get().Cli("ALTER TABLE tw_alter ADD COLUMN v VARCHAR(10); INSERT INTO tw_alter VALUES (1, 1, 'north')");
  std::vector<tagTableStru> server = Columns("tw_alter");
  std::vector<tagTableStru> client = server;
  client.back().type = 4;  // int: 'north' has no such value
  client.back().length = 4;
  CTableWorker worker(nullptr);
  ASSERT_TRUE(worker.QueueAlteration(&info_, "tw_alter", static_cast<uint32_t>(server.size()), server.data(),
                                     static_cast<uint32_t>(client.size()), client.data()));
  ASSERT_TRUE(worker.Start());
  ASSERT_EQ(ClearOrder({"tw_alter"}, 60).size(), 1u);
  EXPECT_NE(worker.TakeAlterFailure(&info_, "TW_ALTER").find("'north'"), std::string::npos);
  EXPECT_EQ(worker.TakeAlterFailure(&info_, "tw_alter"), "");
  EXPECT_EQ(worker.TakeAlterFailure(&info_, "tw_mask"), "");
  EXPECT_TRUE(worker.Stop());
}

TEST_F(TableWorkerTest, AStopDropsWaitingJobsWithTheirMarks) {
  CTableWorker worker(nullptr);
  ASSERT_TRUE(worker.Start());
  std::vector<tagTableStru> columns = Columns("tw_alter");
  // The mask job runs first and pauses; the alteration waits behind it.
  ASSERT_TRUE(worker.QueueMask(&info_, "tw_mask"));
  ASSERT_TRUE(worker.QueueAlteration(&info_, "tw_alter", static_cast<uint32_t>(columns.size()), columns.data(),
                                     static_cast<uint32_t>(columns.size()), columns.data()));
  EXPECT_TRUE(worker.Stop());
  EXPECT_EQ(worker.Waiting(), 0u);
  EXPECT_FALSE(QVDBCheckBusy(&info_, "tw_mask"));
  EXPECT_FALSE(QVDBCheckBusy(&info_, "tw_alter"));
}

}  // namespace
