#include <gtest/gtest.h>

#include <string>

#include "odbc_source_text.h"
#include "qvmemory/fields.h"

namespace {

tagDBConnInfo Source(const char* dsn, const char* user, const char* password) {
  tagDBConnInfo info{};
  info.kind = QV_DBMS_MYSQL;
  info.flags = QV_DBFLAG_DSN;
  qvm::SetField(info.server, dsn);
  qvm::SetField(info.user, user);
  qvm::SetField(info.password, password);
  return info;
}

// Whatever a name or password holds stays one value of the text.
TEST(OdbcSourceTextTest, EveryValueStaysInItsBraces) {
  struct Case {
    tagDBConnInfo info;
    const char* text;
  } cases[] = {
      {Source("qvmaria", "qvtest", "Qv;pw}7"), "DSN={qvmaria};UID={qvtest};PWD={Qv;pw}}7};CHARSET={utf8mb4};"},
      {Source("a;DRIVER=x", "u}=;PWD=", "}{"), "DSN={a;DRIVER=x};UID={u}}=;PWD=};PWD={}}{};CHARSET={utf8mb4};"},
      // An empty user or password is the one odbc.ini names.
      {Source("qvmaria", "", ""), "DSN={qvmaria};CHARSET={utf8mb4};"},
  };
  for (const Case& c : cases) EXPECT_EQ(qvdb::DataSourceText(c.info, "utf8mb4"), c.text);
}

}  // namespace
