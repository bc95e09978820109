/*
 * Checks the process-wide busy marks keyed by a connection description and a table name.
 * QVDBSetBusy returns 1 only when it places a new mark, QVDBCheckBusy returns 1 while a mark
 * stands, and QVDBResetBusy removes it. The cases show which tagDBConnInfo parts go into the key,
 * that case is ignored throughout, and that concurrent marking admits one winner.
 */
#include "qvdbctrl/busy_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qvmemory/fields.h"

namespace {

// Builds a zeroed description, so fields not set here compare as empty in the key.
tagDBConnInfo Db(uint8_t kind, const char* server, const char* database, const char* owner = "",
                 uint8_t flags = 0) {
  tagDBConnInfo info{};
  info.kind = kind;
  info.flags = flags;
  qvm::SetField(info.server, server);
  qvm::SetField(info.database, database);
  qvm::SetField(info.owner, owner);
  return info;
}

TEST(BusyTables, MarkTwiceThenReset) {
  tagDBConnInfo db = Db(QV_DBMS_MYSQL, "SRV", "A");
  EXPECT_EQ(QVDBCheckBusy(&db, "orders"), 0);
  EXPECT_EQ(QVDBSetBusy(&db, "orders"), 1);
  // The mark is already there, so a second set reports 0 rather than 1.
  EXPECT_EQ(QVDBSetBusy(&db, "orders"), 0);
  EXPECT_EQ(QVDBCheckBusy(&db, "orders"), 1);
  QVDBResetBusy(&db, "orders");
  EXPECT_EQ(QVDBCheckBusy(&db, "orders"), 0);
  QVDBResetBusy(&db, "orders");  // no mark: nothing happens
  EXPECT_EQ(QVDBSetBusy(&db, "orders"), 1);
  QVDBResetBusy(&db, "orders");
}

// Which descriptions name the same table and which do not, by the parts the key is built from.
TEST(BusyTables, KeysFollowTheDescription) {
  struct Case {
    const char* what;
    tagDBConnInfo marked;
    const char* markedTable;
    tagDBConnInfo asked;
    const char* askedTable;
    int busy;
  };
  // Server, database and table compare ignoring case. Oracle keys by owner in place of database.
  // The DSN flag makes the server name alone count, ignoring database and kind. Kind 9 falls in
  // with SQL Server.
  const Case cases[] = {
      {"other database, same server", Db(QV_DBMS_MYSQL, "SRV", "A"), "t", Db(QV_DBMS_MYSQL, "SRV", "B"), "t", 0},
      {"case of every part", Db(QV_DBMS_MYSQL, "srv", "a"), "Orders", Db(QV_DBMS_MYSQL, "SRV", "A"), "ORDERS", 1},
      {"MySQL and SQL Server differ", Db(QV_DBMS_MYSQL, "S", "A"), "t", Db(QV_DBMS_MSSQL, "S", "A"), "t", 0},
      {"Oracle keys by owner", Db(QV_DBMS_ORACLE, "S", "A", "HR"), "t", Db(QV_DBMS_ORACLE, "S", "B", "HR"), "t", 1},
      {"Oracle owners differ", Db(QV_DBMS_ORACLE, "S", "A", "HR"), "t", Db(QV_DBMS_ORACLE, "S", "A", "FIN"), "t", 0},
      {"DB2 is not Oracle", Db(QV_DBMS_DB2, "S", "", "HR"), "t", Db(QV_DBMS_ORACLE, "S", "", "HR"), "t", 0},
      {"data source ignores database", Db(QV_DBMS_MYSQL, "DSN1", "A", "", QV_DBFLAG_DSN), "t",
       Db(QV_DBMS_MSSQL, "dsn1", "B", "", QV_DBFLAG_DSN), "T", 1},
      {"unknown kind keys as SQL Server", Db(9, "S", "A"), "t", Db(QV_DBMS_MSSQL, "S", "A"), "t", 1},
  };
  for (const Case& c : cases) {
    tagDBConnInfo marked = c.marked, asked = c.asked;
    ASSERT_EQ(QVDBSetBusy(&marked, c.markedTable), 1) << c.what;
    EXPECT_EQ(QVDBCheckBusy(&asked, c.askedTable), c.busy) << c.what;
    // Each case removes its mark so it cannot make a later case look busy.
    QVDBResetBusy(&marked, c.markedTable);
    EXPECT_EQ(QVDBCheckBusy(&marked, c.markedTable), 0) << c.what;
  }
}

// Marks are process-wide: of many threads racing to mark one table, exactly one wins.
TEST(BusyTables, OneWinnerAcrossThreads) {
  // Twenty rounds give the race more chances to show. The threads alternate "Stock" and "STOCK",
  // so the single winner also proves that case is ignored under contention.
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&winners, i] {
        tagDBConnInfo db = Db(QV_DBMS_MSSQL, "SRV", "Sales");
        winners += QVDBSetBusy(&db, i % 2 ? "Stock" : "STOCK");
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    // Resetting through an all-lower-case description clears the mark set with upper-case parts.
    tagDBConnInfo db = Db(QV_DBMS_MSSQL, "srv", "sales");
    QVDBResetBusy(&db, "stock");
    EXPECT_EQ(QVDBCheckBusy(&db, "stock"), 0);
  }
}

}  // namespace
