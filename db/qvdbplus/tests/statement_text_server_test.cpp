// Rule conditions as an operator writes them, read by the real server through
// the statement writer on the connections that pass GBK bytes as latin1
// characters (the client library in latin1, the data source in latin1): each
// selects the rows whose bytes it names, also where a character's second byte
// is a backslash inside a LIKE pattern or in one of two adjacent texts.
#include <gtest/gtest.h>

#include <string>

#include "qvdbplus/db_control.h"
#include "test_server.h"

namespace {

std::string Ids(IQVDBControl& db, const std::string& condition) {
  std::string sql = "SELECT GROUP_CONCAT(id ORDER BY id) FROM stx_latin1 WHERE " + condition;
  IQVDBRecords r;
  if (db.ExecQuery(sql.data(), &r, 0) != 1 || r.RecordCount() < 1) return std::string("failed: ") + db.GetError();
  char out[256] = {};
  r.GetString(0, out, sizeof out);
  return out;
}

TEST(StatementTextServerTest, ConditionsOnLatin1ConnectionsSelectTheRowsTheyName) {
  TestServer::Get().Cli(
      "DROP TABLE IF EXISTS stx_latin1; CREATE TABLE stx_latin1 (id INT PRIMARY KEY, v VARCHAR(20))"
      " DEFAULT CHARSET=latin1; INSERT INTO stx_latin1 VALUES (1, X'815C616263'), (2, X'8125'), (3, X'78815C'),"
      " (4, X'815C7C25'), (5, X'6E0A25'), (6, X'415F815C78'), (7, X'4142815C78'), (8, X'4125815C'), (9, X'4143815C')");
  const struct {
    const char* what;
    std::string condition;
    const char* ids;
  } cases[] = {
      {"a pattern starting with the character", "v LIKE '\x81\x5C%'", "1,4"},
      {"a pattern holding it", "v NOT LIKE '%\x81\x5C%'", "2,5"},
      {"the operator's escape of a pattern", "v LIKE '\x81\x5C||%' ESCAPE '|'", "4"},
      {"the operator's backslash escapes of a pattern", "v LIKE 'n\\n\\%' OR v LIKE '\x81\x5C_b%'", "1,5"},
      // \_ and \% are the characters themselves, never a wildcard that reaches further.
      {"an escaped _ before the character", "v LIKE 'A\\_\x81\x5C%'", "6"},
      {"an escaped % before the character", "v LIKE 'A\\%\x81\x5C%'", "8"},
      {"adjacent texts", "v = 'x' '\x81\x5C'", "3"},
      {"adjacent texts in a list", "v IN ('x' \"\x81\x5C\", '\x81' '%')", "2,3"},
  };
  for (const char* source : {"", "DSN"}) {
    tagDBConnInfo info = source[0] ? TestServer::Get().DsnInfo(TestServer::Get().Value(source))
                                   : TestServer::Get().MysqlInfo();
    IQVDBControl db;
    ASSERT_EQ(db.ConnectDBSrv(0, &info, 30), 1) << db.GetError();
    for (const auto& c : cases) EXPECT_EQ(Ids(db, c.condition), c.ids) << c.what << (source[0] ? " (ODBC)" : "");
  }
  TestServer::Get().Cli("DROP TABLE stx_latin1");
}

// A session without backslash escapes reads every text as the bytes written,
// ASCII backslashes among them, and LIKE has no escape of its own: the text
// goes as it stands.
TEST(StatementTextServerTest, ASessionWithoutBackslashEscapesReadsTheBytesWritten) {
  TestServer::Get().Cli(
      "DROP TABLE IF EXISTS stx_nbe; CREATE TABLE stx_nbe (id INT PRIMARY KEY, v VARCHAR(20)) DEFAULT CHARSET=latin1;"
      " INSERT INTO stx_nbe VALUES (1, X'615C5C815C'), (2, X'615C815C'), (3, X'815C25'), (4, X'815C78')");
  for (const char* source : {"", "DSN"}) {
    tagDBConnInfo info = source[0] ? TestServer::Get().DsnInfo(TestServer::Get().Value(source))
                                   : TestServer::Get().MysqlInfo();
    IQVDBControl db;
    ASSERT_EQ(db.ConnectDBSrv(0, &info, 30), 1) << db.GetError();
    char mode[] = "SET SESSION sql_mode=CONCAT(@@SESSION.sql_mode,',NO_BACKSLASH_ESCAPES')";
    ASSERT_EQ(db.SQLExecute(mode), 1) << db.GetError();
    std::string sql = "SELECT GROUP_CONCAT(id ORDER BY id) FROM stx_nbe WHERE v = 'a\\\\\x81\x5C' OR v LIKE '\x81\x5C%'";
    IQVDBRecords r;
    ASSERT_EQ(db.ExecQuery(sql.data(), &r, 0), 1) << db.GetError();
    char out[64] = {};
    r.GetString(0, out, sizeof out);
    EXPECT_STREQ(out, "1,3,4") << (source[0] ? "ODBC" : "client library");
  }
  TestServer::Get().Cli("DROP TABLE stx_nbe");
}

}  // namespace
