// The upload thread's reads on its second connection, against the private
// MariaDB server: each answers what the thread's own connection would, in the
// order queued; a dropped or unreachable read ends with a code, not a hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdbclt/local_reads.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/result_codes.h"
#include "test_server.h"

namespace {

// The tests vary only the table; stamp type 6 matches what the own connection is asked with.
DBLocalAsk Ask(int64_t from, int64_t to, unsigned long rows) {
  DBLocalAsk a;
  a.table = "lr";
  a.stampColumn = "st";
  a.stampType = 6;
  a.from = from;
  a.to = to;
  a.rows = rows;
  return a;
}

TEST(LocalReadsTest, ReadsAnswerAsTheOwnConnectionDoesInTheOrderQueued) {
  // Stamps repeat (two rows each) so that row limits end inside a stamp.
  TestServer::Get().Cli(
      "DROP TABLE IF EXISTS lr; CREATE TABLE lr (id int NOT NULL PRIMARY KEY, st bigint, KEY(st));"
      " INSERT INTO lr SELECT seq, seq DIV 2 FROM seq_1_to_5000;");
  // The test's own connection supplies the reference answer that each queued read must equal.
  tagDBConnInfo info = TestServer::Get().MysqlInfo();
  IQVDBCtrl own;
  ASSERT_EQ(own.ConnToServer(0, &info, 60), 1) << own.GetError();
  DBLocalReads reads(TestServer::Get().MysqlInfo());
  // Row 5000 has stamp 2500, so the last ask, 9000 to 9100, finds no rows. The limit of 51 falls
  // inside a two-row stamp.
  const DBLocalAsk asks[] = {Ask(0, int64_t{1} << 40, 1001), Ask(100, 200, 0), Ask(2400, 2600, 51), Ask(9000, 9100, 0)};
  std::vector<DBLocalReads::Ticket> prints, stamps;
  // All eight reads are queued before any is taken, so each take must return the answer for its
  // own ticket.
  for (const DBLocalAsk& a : asks) {
    prints.push_back(reads.QueuePrint(a));
    stamps.push_back(reads.QueueStamps(a));
  }
  for (size_t i = 0; i < std::size(asks); ++i) {
    const DBLocalAsk& a = asks[i];
    EXPECT_TRUE(DBLocalReads::Asked(prints[i]) == a);
    DBRangePrint want;
    want.rows = a.rows;
    want.max = a.to;
    // want starts from the ask's rows and upper stamp; GetRecordInfo fills in the rest of the
    // print that the queued read must match.
    ASSERT_EQ(own.GetRecordInfo("lr", "st", 6, want.rows, a.from, want.max, want.sum, want.squares, ""), 0u);
    DBRangePrint got;
    std::string error;
    ASSERT_EQ(reads.TakePrint(prints[i], &got, &error), 0u) << error;
    EXPECT_TRUE(got == want) << i << ": " << got.rows << " rows to " << got.max;
    QVMData data;
    std::vector<DBStampCount> wantList, gotList;
    ASSERT_EQ(own.GetTMStampInfo("lr", "st", 6, a.from, a.to, &data, 0), 0u);
    ASSERT_TRUE(QVDBParseLocalStampList(data.Buffer(), data.Length(), &wantList));
    ASSERT_EQ(reads.TakeStamps(stamps[i], &gotList, &error), 0u) << error;
    ASSERT_EQ(gotList.size(), wantList.size()) << i;
    for (size_t k = 0; k < gotList.size(); ++k) {
      EXPECT_EQ(gotList[k].stamp, wantList[k].stamp);
      EXPECT_EQ(gotList[k].further, wantList[k].further);
    }
  }
}

TEST(LocalReadsTest, DroppedReadsAndAnUnreachableServerEndWithACode) {
  tagDBConnInfo nowhere = TestServer::Get().MysqlInfo();
  // Port 1 on loopback gives a server address that no read can reach.
  qvm::SetField(nowhere.server, "127.0.0.1:1");
  {
    DBLocalReads reads(nowhere);
    DBRangePrint print;
    std::string error;
    // The unreachable server yields QV_ERR_DBCONN with a message, not a wait.
    EXPECT_EQ(reads.TakePrint(reads.QueuePrint(Ask(0, 10, 0)), &print, &error), QV_ERR_DBCONN);
    EXPECT_FALSE(error.empty());
  }
  TestServer::Get().Cli(
      "DROP TABLE IF EXISTS lr2; CREATE TABLE lr2 (id int NOT NULL PRIMARY KEY, st bigint, KEY(st));"
      " INSERT INTO lr2 SELECT seq, seq FROM seq_1_to_20000;");
  DBLocalReads reads(TestServer::Get().MysqlInfo());
  DBLocalAsk whole = Ask(0, int64_t{1} << 40, 0);
  whole.table = "lr2";
  std::vector<DBLocalReads::Ticket> queued;
  // Twenty whole-table prints over 20000 rows keep the queue busy, so the drop finds some still
  // waiting.
  for (int i = 0; i < 20; ++i) queued.push_back(reads.QueuePrint(whole));
  DBLocalReads::Ticket kept = reads.QueueStamps(whole);
  // Both the forgotten ticket and one still queued at the drop answer QV_ERR_UNKNOW with the text
  // "dropped".
  reads.Forget(queued[18]);
  reads.Drop();
  DBRangePrint print;
  std::string error;
  EXPECT_EQ(reads.TakePrint(queued[18], &print, &error), QV_ERR_UNKNOW);
  EXPECT_EQ(error, "dropped");
  EXPECT_EQ(reads.TakePrint(queued[19], &print, &error), QV_ERR_UNKNOW);
  EXPECT_EQ(error, "dropped");
  // Reads queued after a drop run; those still queued when the owner goes are not waited for.
  std::vector<DBStampCount> list;
  EXPECT_EQ(reads.TakeStamps(reads.QueueStamps(whole), &list, &error), 0u) << error;
  // Each row has its own stamp, since st equals seq, so the list holds 20000 entries.
  EXPECT_EQ(list.size(), 20000u);
  for (int i = 0; i < 20; ++i) reads.QueueStamps(whole);
}

}  // namespace
