/*
 * Golden-text checks of how connection texts are built from a tagDBConnInfo: OLE DB provider texts
 * and ODBC driver texts per DBMS, the built-in ODBC driver each DBMS gets, the host and port split
 * of a MySQL server field, and the masking of passwords in messages. Every expected string is
 * compared whole, so any change in key order, quoting or casing fails the case.
 */
#include <gtest/gtest.h>

#include <string>

#include "mysql_route.h"
#include "provider_text.h"
#include "qvmemory/fields.h"

namespace {

// Every case shares one user and a password holding ';' and '}', so each expected text shows how
// the builder writes such a value.
tagDBConnInfo Info(uint8_t kind, const char* server, const char* database, uint8_t flags = 0) {
  tagDBConnInfo info{};
  info.kind = kind;
  info.flags = flags;
  qvm::SetField(info.server, server);
  qvm::SetField(info.database, database);
  qvm::SetField(info.user, "scott");
  qvm::SetField(info.password, "ti;g}er");
  return info;
}

// For MSSQL, "host:port" and "host,port" both give "host,port" with Network Library=DBMSSOCN, and
// a named instance gets no network library. The integrated flag trades Database, User ID and
// Password for Initial Catalog and Integrated Security=SSPI. Provider texts carry the password
// unbraced.
TEST(ProviderTextTest, GoldenTexts) {
  struct Case {
    // The Oracle texts are upper-cased whole. A database gives a DESCRIPTION on port 1521 unless
    // the server names one, while an empty database takes the server as a TNS name. DB2 defaults
    // to port 50000, and ",port" overrides it.
    tagDBConnInfo info;
    const char* text;
  } cases[] = {
      {Info(QV_DBMS_MSSQL, "db1,1433", "sales"),
       "Provider=SQLOLEDB;Data Source=db1,1433;Network Library=DBMSSOCN;Database=sales;User ID=scott;Password=ti;g}er;"},
      {Info(QV_DBMS_MSSQL, "db1:1433", "sales"),
       "Provider=SQLOLEDB;Data Source=db1,1433;Network Library=DBMSSOCN;Database=sales;User ID=scott;Password=ti;g}er;"},
      {Info(QV_DBMS_MSSQL, "db1\\SQL1", "sales"),
       "Provider=SQLOLEDB;Data Source=db1\\SQL1;Database=sales;User ID=scott;Password=ti;g}er;"},
      {Info(QV_DBMS_MSSQL, "db1:1500", "sales", QV_DBFLAG_INTEGRATED),
       "Provider=SQLOLEDB;Data Source=db1,1500;Network Library=DBMSSOCN;Initial Catalog=sales;Integrated "
       "Security=SSPI;"},
      {Info(QV_DBMS_MSSQL, "db1", "sales", QV_DBFLAG_INTEGRATED),
       "Provider=SQLOLEDB;Data Source=db1;Initial Catalog=sales;Integrated Security=SSPI;"},
      {Info(QV_DBMS_ORACLE, "ora1", "orcl"),
       "PROVIDER=ORAOLEDB.ORACLE;PERSIST SECURITY INFO=FALSE;USER ID=SCOTT;PASSWORD=TI;G}ER;DATA "
       "SOURCE=\"(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=ORA1)(PORT=1521)))(CONNECT_DATA=(SERVER="
       "DEDICATED)(SERVICE_NAME=ORCL)))\";"},
      {Info(QV_DBMS_ORACLE, "ora1:1600", "orcl"),
       "PROVIDER=ORAOLEDB.ORACLE;PERSIST SECURITY INFO=FALSE;USER ID=SCOTT;PASSWORD=TI;G}ER;DATA "
       "SOURCE=\"(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=ORA1)(PORT=1600)))(CONNECT_DATA=(SERVER="
       "DEDICATED)(SERVICE_NAME=ORCL)))\";"},
      {Info(QV_DBMS_ORACLE, "tns_sales", ""),
       "PROVIDER=ORAOLEDB.ORACLE;PERSIST SECURITY INFO=FALSE;DATA SOURCE=TNS_SALES;USER ID=SCOTT;PASSWORD=TI;G}ER;"
       "EXTENDED PROPERTIES="},
      {Info(QV_DBMS_DB2, "db2host", "SAMPLE"),
       "Provider=IBMDADB2;Database=SAMPLE;Hostname=db2host;Protocol=TCPIP;Port=50000;Uid=scott;Pwd=ti;g}er;"},
      {Info(QV_DBMS_DB2, "db2host,50001", "SAMPLE"),
       "Provider=IBMDADB2;Database=SAMPLE;Hostname=db2host;Protocol=TCPIP;Port=50001;Uid=scott;Pwd=ti;g}er;"},
  };
  // The server field labels a failure, since several cases share a DBMS.
  for (const Case& c : cases) EXPECT_EQ(qvdb::BuildProviderText(c.info), c.text) << c.info.server;
}

// In driver texts every value goes in braces with '}' doubled, so the password's ';' stays inside
// one value. The port becomes its own PORT key: 1521 and 50000 are filled in for Oracle and DB2
// when none is given, and MSSQL without one gets none. The Oracle case with an empty database has
// neither PORT nor DATABASE.
TEST(ProviderTextTest, DriverTextsQuoteEveryValue) {
  struct Case {
    tagDBConnInfo info;
    const char* text;
  } cases[] = {
      {Info(QV_DBMS_MSSQL, "db1,1433", "sales"),
       "DRIVER={FreeTDS};SERVER={db1};PORT=1433;DATABASE={sales};UID={scott};PWD={ti;g}}er};"},
      {Info(QV_DBMS_MSSQL, "db1", "sales"), "DRIVER={FreeTDS};SERVER={db1};DATABASE={sales};UID={scott};PWD={ti;g}}er};"},
      {Info(QV_DBMS_ORACLE, "ora1", "orcl"),
       "DRIVER={FreeTDS};SERVER={ora1};PORT=1521;DATABASE={orcl};UID={scott};PWD={ti;g}}er};"},
      {Info(QV_DBMS_ORACLE, "tns_sales", ""), "DRIVER={FreeTDS};SERVER={tns_sales};UID={scott};PWD={ti;g}}er};"},
      {Info(QV_DBMS_DB2, "db2host", "SAMPLE"),
       "DRIVER={FreeTDS};SERVER={db2host};PORT=50000;DATABASE={SAMPLE};UID={scott};PWD={ti;g}}er};"},
  };
  for (const Case& c : cases) EXPECT_EQ(qvdb::BuildDriverText(c.info, "FreeTDS"), c.text) << c.info.server;
}

// Each DBMS gets its own default driver name when none is configured.
TEST(ProviderTextTest, BuiltInDriverPerDbms) {
  EXPECT_EQ(qvdb::OdbcDriverFor(QV_DBMS_MSSQL), "FreeTDS");
  EXPECT_EQ(qvdb::OdbcDriverFor(QV_DBMS_ORACLE), "Oracle");
  EXPECT_EQ(qvdb::OdbcDriverFor(QV_DBMS_DB2), "Db2");
}

}  // namespace

namespace {

// The port comes after ':'. An empty port, 0 or 99999 all fall back to 3306, and the host keeps
// only the part before the colon.
TEST(MysqlServerFieldTest, HostAndPort) {
  struct Case {
    const char* server;
    const char* host;
    unsigned port;
  } cases[] = {
      {"db1", "db1", 3306},         {"db1:0", "db1", 3306}, {"db1:3307", "db1", 3307},
      {"localhost:3307", "localhost", 3307}, {"db1:", "db1", 3306}, {"db1:99999", "db1", 3306},
  };
  for (const Case& c : cases) {
    std::string host;
    unsigned port = 0;
    qvdb::SplitMysqlServer(c.server, &host, &port);
    EXPECT_EQ(host, c.host) << c.server;
    EXPECT_EQ(port, c.port) << c.server;
  }
}

}  // namespace

namespace {

// A PWD or Password key in any case has its value replaced by ***, a braced value whole with its
// doubled '}' included. The password passed in is masked wherever it appears literally. A message
// with neither passes unchanged, and an empty password masks by key alone.
TEST(RedactSecretsTest, PasswordsNeverReachAMessage) {
  const struct {
    const char* message;
    const char* password;
    const char* redacted;
  } kCases[] = {
      {"bad attribute PWD={a;b}}c};UID=x", "", "bad attribute PWD=***;UID=x"},
      {"Password=secret;Server=h", "", "Password=***;Server=h"},
      {"login failed: pwd=s3", "", "login failed: pwd=***"},
      {"echo Qv;pw}7 here", "Qv;pw}7", "echo *** here"},
      {"Access denied for user 'qvtest'", "Qv;pw}7", "Access denied for user 'qvtest'"},
  };
  for (const auto& c : kCases) EXPECT_EQ(qvdb::RedactSecrets(c.message, c.password), c.redacted) << c.message;
}

}  // namespace
