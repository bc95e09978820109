/*
 * Runs the shared LogonDecision typed suite against the database service through the DBSide
 * adapter. DBSide tells the suite how to prepare a usable account, how to send a logon block and
 * what an admitted database logon must leave behind. A separate test checks that a service never
 * started refuses before any account check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "qvdbsrv/db_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "logon_decision_table.h"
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

struct DBSide {
  using Service = CQVDBService;
  using Account = tagAccountDBService;
  // maxonline 1 lets CheckAdmitted prove a second session is refused. A connection of kind 1 with
  // server h and database d must show as "MYSQL:[h].[d]" in the online remark.
  void Prepare(Account& a) {
    a.maxonline = 1;
    a.dbinfo.kind = 1;
    qvm::SetField(a.dbinfo.server, "h");
    qvm::SetField(a.dbinfo.database, "d");
  }
  uint32_t Logon(Service& service, const char* user, const char* password, uint8_t type, const uint8_t address[4],
                 uint32_t& id, int64_t& online, Account* copy) {
    tagReqDBSLogon block = Block(user, password, type);
    return service.OnLogon(&block, id, online, address, "1.2.3.4", copy);
  }
  // After the suite's admitted upload logon, the online entry must carry status 4 and the
  // connection remark. A further logon as u must then fail with QV_ERR_OVERMAX because Prepare
  // allowed one session, and the first log line must start with the head built by OnLogon.
  void CheckAdmitted(Service& service, uint32_t, int64_t online) {
    tagOnlineInfo info{};
    ASSERT_EQ(service.Online().GetOnline(static_cast<uint64_t>(online), &info), 1);
    EXPECT_EQ(+info.status, 4u) << "upload block";
    EXPECT_STREQ(info.remark, "MYSQL:[h].[d]");
    tagReqDBSLogon block = Block("u", "pw", 1);
    uint32_t id = 0;
    int64_t second = 0;
    const uint8_t address[4] = {192, 168, 1, 20};
    EXPECT_EQ(service.OnLogon(&block, id, second, address, "1.2.3.4", nullptr), uint32_t{QV_ERR_OVERMAX});
    tagQvpLogInfo lines[4] = {};
    ASSERT_GE(service.Log().Read(0, 99999999, 0, 4, lines), 1u);
    EXPECT_STREQ(lines[0].text, "1.2.3.4[20080907]");
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(DatabaseService, LogonDecision, DBSide);

// The service is constructed but Start is never called. The logon is refused with QV_ERR_SRVNOTRUN
// even though the account does not exist, which shows that the running check comes before the
// store lookup.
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
