// Connections across a restart of the server: the first call after it fails
// with a text, the one after reconnects from the stored description.
#include <gtest/gtest.h>

#include "qvdbplus/db_control.h"
#include "test_server.h"

namespace {

TEST(RestartTest, BothRoutesReconnectAfterAServerRestart) {
  IQVDBControl client, odbc;
  tagDBConnInfo clientInfo = TestServer::Get().MysqlInfo();
  tagDBConnInfo odbcInfo = TestServer::Get().DsnInfo();
  ASSERT_EQ(client.ConnectDBSrv(0, &clientInfo, 60), 1) << client.GetError();
  ASSERT_EQ(odbc.ConnectDBSrv(0, &odbcInfo, 60), 1) << odbc.GetError();

  TestServer::Get().Restart();

  for (IQVDBControl* db : {&client, &odbc}) {
    char sql[] = "SELECT 42";
    IQVDBRecords r;
    EXPECT_EQ(db->ExecQuery(sql, &r, 0), 0);
    EXPECT_STRNE(db->GetError(), "");
    EXPECT_EQ(db->IsConnected(), 0);
    ASSERT_EQ(db->ExecQuery(sql, &r, 0), 1) << db->GetError();
    EXPECT_EQ(db->IsConnected(), 1);
    EXPECT_EQ(r.GetBigint(0), 42);
  }
}

}  // namespace
