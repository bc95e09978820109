#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "qvdbsrv/db_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "service_test_env.h"

namespace {

tagReqDBSLogon Block(const char* user, const char* password, uint32_t type) {
  tagReqDBSLogon b{};
  qvm::SetField(b.user, user);
  qvm::SetField(b.password, password);
  b.type = type;
  b.buildDate = 20080907;
  return b;
}

tagIPAccess RefuseTen() {
  tagIPAccess r{};
  r.end = 235959;
  qvm::SetField(r.low[0], "10");
  for (int i = 1; i < 4; ++i) qvm::SetField(r.low[i], "*");
  return r;
}

TEST(DBLogon, DecisionTableInOrder) {
  SetTestClock(20261214, 120000);
  const uint8_t ten[4] = {10, 0, 0, 1}, other[4] = {172, 16, 0, 9};
  auto brokenFrom = [](int level) {
    return [level](tagAccountDBService& a) {
      if (level <= 1) a.disabled = 1;
      if (level <= 2) a.expiry = 20261201;
      if (level <= 3) qvm::SetField(a.password, "other");
      if (level <= 4) a.cardPolicy = 0;
      if (level <= 5) a.ipaccess[0] = RefuseTen();
    };
  };
  struct Row {
    const char* what;
    const char* user;
    uint32_t type;
    int brokenFrom;
    const uint8_t* address;
    uint32_t result;
  } rows[] = {
      {"unknown", "zz", 1, 0, ten, QV_ERR_ACCOUNTNOTEXIST},
      {"type", "db", 0, 0, ten, QV_ERR_DENIED},
      {"disabled", "DB", 1, 1, ten, QV_ERR_DISABLED},
      {"expired", "db", 1, 2, ten, QV_ERR_EXPIRED},
      {"password", "db", 1, 3, ten, QV_ERR_PASSWORD},
      {"card", "db", 1, 4, ten, QV_ERR_NETWORKCARD},
      {"ip", "db", 1, 5, ten, QV_ERR_IPADDRESS},
      {"success", "db", 1, 5, other, QV_SUCCESS},
  };
  for (const auto& row : rows) {
    TestRoot root;
    CQVDBService service(0, 0, root.Path().c_str());
    service.Start("t");
    auto a = std::make_unique<tagAccountDBService>();
    qvm::SetField(a->name, "db");
    qvm::SetField(a->password, "pw");
    a->type = 1;
    a->expiry = 99991231;
    a->cardPolicy = 1;
    a->maxonline = 1;
    a->dbinfo.kind = 1;
    qvm::SetField(a->dbinfo.server, "h");
    qvm::SetField(a->dbinfo.database, "d");
    brokenFrom(row.brokenFrom)(*a);
    ASSERT_EQ(service.SetUserInfo(0, a.get()), 0u);
    tagReqDBSLogon block = Block(row.user, "pw", row.type);
    uint32_t id = 9;
    int64_t online = 9;
    auto copy = std::make_unique<tagAccountDBService>();
    EXPECT_EQ(service.OnLogon(&block, id, online, row.address, "1.2.3.4", copy.get()), row.result) << row.what;
    if (row.result != QV_SUCCESS) {
      EXPECT_EQ(online, 0) << row.what;
      continue;
    }
    EXPECT_EQ(id, a->id);
    tagOnlineInfo info{};
    ASSERT_EQ(service.Online().GetOnline(static_cast<uint64_t>(online), &info), 1);
    EXPECT_EQ(+info.status, 4u) << "upload block";
    EXPECT_STREQ(info.remark, "MYSQL:[h].[d]");
    int64_t second = 0;
    EXPECT_EQ(service.OnLogon(&block, id, second, row.address, "1.2.3.4", nullptr), uint32_t{QV_ERR_OVERMAX});
    tagQvpLogInfo lines[4] = {};
    ASSERT_GE(service.Log().Read(0, 99999999, 0, 4, lines), 1u);
    EXPECT_STREQ(lines[0].text, "1.2.3.4[20080907]");
    service.OnLogout(id, online, "db");
    EXPECT_EQ(online, 0);
  }
}

TEST(DBLogon, StoppedServiceRefusesWithoutChecks) {
  TestRoot root;
  CQVDBService service(0, 0, root.Path().c_str());
  tagReqDBSLogon block = Block("nobody", "x", 0);
  uint32_t id = 0;
  int64_t online = 0;
  const uint8_t address[4] = {127, 0, 0, 1};
  EXPECT_EQ(service.OnLogon(&block, id, online, address, "127.0.0.1", nullptr), uint32_t{QV_ERR_SRVNOTRUN});
}

}  // namespace
