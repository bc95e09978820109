// Empty values and NULLs stay apart on their way from one table through a
// record set, its stream and the upsert into another: an empty text stays
// empty beside NULLs, a zero-byte blob of a column without NULLs stays a
// zero-byte blob, a NULL stays NULL. Every pair of routes reads and writes;
// the target holds rows to update and lacks rows to insert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdbplus/db_control.h"
#include "test_server.h"

namespace {

std::string One(const std::string& sql) {
  std::string out = TestServer::Get().Cli(sql);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

tagDBConnInfo Route(bool odbc) { return odbc ? TestServer::Get().DsnInfo() : TestServer::Get().MysqlInfo(); }

TEST(EmptyValueTest, EmptyValuesAndNullsStayApartThroughStreamAndUpsert) {
  const struct {
    const char* what;
    bool readOdbc;
    bool writeOdbc;
  } kCases[] = {{"client to client", false, false},
                {"client to ODBC", false, true},
                {"ODBC to client", true, false},
                {"ODBC to ODBC", true, true}};
  for (const auto& c : kCases) {
    // Rows 1 and 2 are there with other values (updated), 3 to 6 are not (inserted).
    TestServer::Get().Cli(
        "DROP TABLE IF EXISTS ev_src, ev_dst;"
        "CREATE TABLE ev_src (id int NOT NULL PRIMARY KEY, t varchar(10), tx text, b varbinary(10) NOT NULL,"
        " lb longblob) DEFAULT CHARSET=latin1;"
        "INSERT INTO ev_src VALUES (1, '', '', X'', NULL), (2, NULL, NULL, X'00', NULL), (3, '', NULL, X'', X'00'),"
        " (4, NULL, '', X'0000', X'01'), (5, 'a', 'b', X'', NULL), (6, '', '', X'', X'0000');"
        "CREATE TABLE ev_dst LIKE ev_src;"
        "INSERT INTO ev_dst VALUES (1, 'o', 'o', X'01', X'01'), (2, 'o', 'o', X'01', X'01');");
    IQVDBRecords stream;
    {
      IQVDBControl db;
      tagDBConnInfo info = Route(c.readOdbc);
      ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
      char sql[] = "SELECT * FROM ev_src ORDER BY id";
      IQVDBRecords fetched;
      ASSERT_EQ(db.ExecQuery(sql, &fetched, 0), 1) << db.GetError();
      std::vector<char> bytes(fetched.TotalSize());
      ASSERT_EQ(fetched.WriteToStream(bytes.data()), 1);
      ASSERT_EQ(stream.LoadFromStream(bytes.data(), static_cast<long>(bytes.size())), 1) << c.what;
    }
    IQVDBControl db;
    tagDBConnInfo info = Route(c.writeOdbc);
    ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
    stream.SetKeyInfo("|ID|");
    long rows = -1;
    int64_t w1 = 0, w2 = 0, failed = 0;
    ASSERT_EQ(db.InsertRecordSet("", "ev_dst", &stream, &rows, &w1, &w2, &failed, 0, "", "", nullptr, "", 0), 0)
        << db.GetError();
    EXPECT_EQ(rows, 6) << c.what;
    EXPECT_EQ(failed, 0) << c.what;
    EXPECT_EQ(One("SELECT GROUP_CONCAT(id ORDER BY id) FROM ev_src s JOIN ev_dst d USING (id)"
                  " WHERE s.t <=> d.t AND s.tx <=> d.tx AND s.b <=> d.b AND s.lb <=> d.lb"),
              "1,2,3,4,5,6")
        << c.what;
  }
}

}  // namespace
