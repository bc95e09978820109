// A table of UTF-8 text read and written in utf8mb4 on every route to the
// private MariaDB, its bytes witnessed by HEX() on the server: the client
// library, the MariaDB data source that speaks latin1 and the one that speaks
// GBK. After the switch back, the system's own tables (GBK bytes in latin1,
// or GBK text through the GBK data source) pass unchanged again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvdbplus/db_control.h"
#include "qvdbplus/row_builder.h"
#include "temp_folder.h"
#include "test_io.h"
#include "test_server.h"

namespace {

// Bytes against the bytes wanted, told as hex from the first that differs.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "from byte " << at << " of " << want.size() << ": "
                                       << HexUpper(got.substr(at, 16)) << " (" << got.size() << " bytes) instead of "
                                       << HexUpper(want.substr(at, 16));
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Route {
  const char* what;
  bool odbc;
  const char* dsnKey;      // the state file's name of its data source
  const char* ownCharset;  // what the connection speaks for the system's own tables
};
const Route kRoutes[] = {{"client library", false, "", "latin1"},
                         {"ODBC latin1", true, "DSN", "latin1"},
                         {"ODBC GBK", true, "GBK_DSN", "gbk"}};

struct Text {
  const char* what;
  std::string bytes;
};
// Each row also carries a long value in a TEXT column: read in pieces, not bound.
const std::vector<Text>& Texts() {
  static const std::vector<Text> texts = {
      {"Chinese", "\xE5\xBC\xA0\xE4\xB8\x89"},                // 张三
      {"Latin", "M\xC3\xBCller"},                             // Müller
      {"emoji", "emoji\xF0\x9F\x98\x80"},                     // emoji😀
      {"four-byte", "\xF0\xA0\x80\x80\xF0\x9D\x84\x9E"},      // 𠀀𝄞
  };
  return texts;
}
std::string LongOf(const Text& t) { return Repeat(t.bytes + "\xE2\x82\xAC", 1500); }  // with €

// GBK bytes with a backslash and a back quote as second bytes: the system's own text.
const std::string kGbk = "\xD5\xC5\xC8\xFD\xBF\x5C\x81\x60";

tagDBConnInfo Info(const Route& route) {
  if (!route.odbc) return TestServer::Get().MysqlInfo();
  return TestServer::Get().DsnInfo(TestServer::Get().Value(route.dsnKey));
}

std::string One(IQVDBControl& db, const char* sql) {
  std::string text = sql;
  IQVDBRecords r;
  if (db.ExecQuery(text.data(), &r, 0) != 1 || r.RecordCount() < 1) return std::string("failed: ") + db.GetError();
  char out[256] = {};
  r.GetString(0, out, sizeof out);
  return out;
}

// Rows (id, v[, t]) as a peer's record set carries them.
IQVDBRecords RowsOf(const std::vector<std::pair<int32_t, std::vector<std::string>>>& rows, int textColumns) {
  IQVDBRecords r;
  tagFieldInfo* f = r.InitFields(1 + textColumns);
  std::strcpy(f[0].name, "id");
  f[0].type = QVDB_INT;
  const char* names[] = {"v", "t"};
  for (int i = 0; i < textColumns; ++i) {
    std::strcpy(f[1 + i].name, names[i]);
    f[1 + i].type = QVDB_TEXT;
  }
  QVDBRowBuilder b(&r);
  for (const auto& [id, values] : rows) {
    b.AddFixed<int32_t>(id);
    for (const std::string& v : values) b.AddText(v.data(), static_cast<uint32_t>(v.size()));
    b.Finish();
  }
  r.SetKeyInfo("|ID|");
  return r;
}

class TableCharsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QORSYS_HOME", home_.Path().c_str(), 1);  // SQL error files land here
  }
  TempFolder home_;
};

TEST_F(TableCharsetTest, UtfTextPassesAsStoredOnEveryRouteAndTheOwnTablesAfterIt) {
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.what);
    // Rows 101.. are written by the server's own client: what the reading side must see.
    std::string setup =
        "DROP TABLE IF EXISTS tc_utf8, tc_own;"
        "CREATE TABLE tc_utf8 (id int NOT NULL PRIMARY KEY, v varchar(40), t text) DEFAULT CHARSET=utf8mb4;"
        "CREATE TABLE tc_own (id int NOT NULL PRIMARY KEY, v varchar(40)) DEFAULT CHARSET=" +
        std::string(route.ownCharset) + ";";
    for (size_t i = 0; i < Texts().size(); ++i)
      setup += "INSERT INTO tc_utf8 VALUES (" + std::to_string(101 + i) + ", CONVERT(X'" + HexUpper(Texts()[i].bytes) +
               "' USING utf8mb4), CONVERT(X'" + HexUpper(LongOf(Texts()[i])) + "' USING utf8mb4));";
    TestServer::Get().Cli(setup);

    IQVDBControl db;
    tagDBConnInfo info = Info(route);
    ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
    ASSERT_EQ(db.SetTableCharset(QVDB_CHARSET_UTF8MB4), 1) << db.GetError();
    EXPECT_EQ(db.GetCharset(), QVDB_CHARSET_UTF8MB4);

    // Written as a peer's rows: bound text, many rows to a statement.
    std::vector<std::pair<int32_t, std::vector<std::string>>> rows;
    for (size_t i = 0; i < Texts().size(); ++i)
      rows.push_back({static_cast<int32_t>(1 + i), {Texts()[i].bytes, LongOf(Texts()[i])}});
    IQVDBRecords written = RowsOf(rows, 2);
    long stored = 0;
    int64_t failed = 0;
    ASSERT_EQ(db.InsertRecordSet("", "tc_utf8", &written, &stored, nullptr, nullptr, &failed, 0, "", "", nullptr, "",
                                 0),
              0)
        << db.GetError();
    EXPECT_EQ(failed, 0) << db.GetError();
    for (size_t i = 0; i < Texts().size(); ++i) {
      const Text& t = Texts()[i];
      EXPECT_TRUE(SameBytes(TestServer::Get().Cli("SELECT CONCAT(HEX(v), ' ', HEX(t)) FROM tc_utf8 WHERE id = " +
                                                  std::to_string(1 + i)),
                            HexUpper(t.bytes) + " " + HexUpper(LongOf(t)) + "\n"))
          << "stored " << t.what;
    }

    // Read back: the rows written here and those the server's client wrote.
    char read[] = "SELECT id, v, t FROM tc_utf8 ORDER BY id";
    IQVDBRecords r;
    ASSERT_EQ(db.ExecQuery(read, &r, 0), 1) << db.GetError();
    ASSERT_EQ(r.RecordCount(), static_cast<int>(2 * Texts().size()));
    do {
      const int64_t id = r.GetBigint(0);
      const Text& t = Texts()[static_cast<size_t>((id > 100 ? id - 101 : id - 1))];
      EXPECT_TRUE(SameBytes(r.Value(1) ? r.Value(1) : "", t.bytes)) << "read " << t.what << " of row " << id;
      EXPECT_TRUE(SameBytes(r.Value(2) ? r.Value(2) : "", LongOf(t))) << "read long " << t.what << " of row " << id;
    } while (r.MoveNext());

    // Back to what the description names: the system's own text passes unchanged.
    ASSERT_EQ(db.SetTableCharset(0), 1) << db.GetError();
    EXPECT_EQ(db.GetCharset(), 0);
    EXPECT_EQ(One(db, "SELECT @@character_set_client"), route.ownCharset);
    IQVDBRecords own = RowsOf({{1, {kGbk}}}, 1);
    ASSERT_EQ(db.InsertRecordSet("", "tc_own", &own, &stored, nullptr, nullptr, &failed, 0, "", "", nullptr, "", 0), 0)
        << db.GetError();
    EXPECT_EQ(failed, 0) << db.GetError();
    EXPECT_EQ(TestServer::Get().Cli("SELECT HEX(v) FROM tc_own WHERE id = 1"), HexUpper(kGbk) + "\n");
    char readOwn[] = "SELECT v FROM tc_own WHERE id = 1";
    ASSERT_EQ(db.ExecQuery(readOwn, &r, 0), 1) << db.GetError();
    EXPECT_TRUE(SameBytes(r.Value(0) ? r.Value(0) : "", kGbk));
  }
}

// A switch that changes nothing costs nothing: the same connection goes on.
TEST_F(TableCharsetTest, NoSwitchWhenTheSetStaysTheSame) {
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.what);
    IQVDBControl db;
    tagDBConnInfo info = Info(route);
    ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
    const std::string first = One(db, "SELECT CONNECTION_ID()");
    ASSERT_EQ(db.SetTableCharset(0), 1) << db.GetError();
    EXPECT_EQ(One(db, "SELECT CONNECTION_ID()"), first);
    ASSERT_EQ(db.SetTableCharset(QVDB_CHARSET_UTF8MB4), 1) << db.GetError();
    const std::string switched = One(db, "SELECT CONNECTION_ID()");
    ASSERT_EQ(db.SetTableCharset(QVDB_CHARSET_UTF8MB4), 1) << db.GetError();
    EXPECT_EQ(One(db, "SELECT CONNECTION_ID()"), switched);
    EXPECT_EQ(One(db, "SELECT @@character_set_results"), "utf8mb4");
  }
}

// Where utf8mb4 cannot be had the table's work fails with the reason, on
// every call until the table is done, instead of passing mangled text.
TEST_F(TableCharsetTest, ADataSourceThatCannotSpeakUtf8mb4FailsTheTable) {
  // A description that says MySQL over a data source that is no MySQL server.
  tagDBConnInfo info = TestServer::Get().DsnInfo(TestServer::Get().Value("SQLITE_DSN"));
  IQVDBControl db;
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  EXPECT_EQ(db.SetTableCharset(QVDB_CHARSET_UTF8MB4), 0);
  EXPECT_NE(std::strstr(db.GetError(), "cannot speak utf8mb4"), nullptr) << db.GetError();
  char select[] = "SELECT 'x'";
  IQVDBRecords r;
  EXPECT_EQ(db.ExecQuery(select, &r, 0), 0);
  EXPECT_NE(std::strstr(db.GetError(), "cannot speak utf8mb4"), nullptr) << db.GetError();
  // The next table of the system's own text goes on as before.
  ASSERT_EQ(db.SetTableCharset(0), 1) << db.GetError();
  EXPECT_EQ(db.ExecQuery(select, &r, 0), 1) << db.GetError();

  // A transaction does not survive a new connection: the switch fails it.
  tagDBConnInfo maria = TestServer::Get().DsnInfo();
  IQVDBControl work;
  ASSERT_EQ(work.ConnectDBSrv(0, &maria, 60), 1) << work.GetError();
  ASSERT_EQ(work.BeginWork(), 1) << work.GetError();
  EXPECT_EQ(work.SetTableCharset(QVDB_CHARSET_UTF8MB4), 0);
  EXPECT_NE(std::strstr(work.GetError(), "inside a transaction"), nullptr) << work.GetError();
  EXPECT_EQ(work.EndWork(true), 0) << "the work is gone with its connection";
}

}  // namespace
