// The logon decision that the file and the database service share (the checks
// of qvaccounts' account list in their order, the rules before the password), as one table
// run for each service. A service's test supplies a Side:
//
//   struct Side {
//     using Service = ...;   // constructed (0, 0, root), Start("test"), SetUserInfo, OnLogout, Online()
//     using Account = ...;   // name, password, type, expiry, cardPolicy, ipaccess, disabled, id, lastLogon
//     void Prepare(Account&);                  // what the service itself needs of a valid account
//     uint32_t Logon(Service&, const char* user, const char* password, uint8_t type,
//                    const uint8_t address[4], uint32_t& id, int64_t& online, Account* copy);
//     void CheckAdmitted(Service&, uint32_t id, int64_t online);  // the service's own part of a success
//   };
//
// and runs the table with INSTANTIATE_TYPED_TEST_SUITE_P(Name, LogonDecision, Side).
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "qvmemory/fields.h"
#include "qvplus/result_codes.h"
#include "qvrecords/access_rules.h"
#include "service_test_env.h"

template <class Side>
class LogonDecision : public ::testing::Test {};
TYPED_TEST_SUITE_P(LogonDecision);

// Each row breaks every check from its own on, so the first failing check in
// the order decides.
TYPED_TEST_P(LogonDecision, FirstFailingCheckDecides) {
  using Side = TypeParam;
  using Account = typename Side::Account;
  SetTestClock(20261214, 120000);
  const uint8_t ten[4] = {10, 1, 2, 3}, other[4] = {192, 168, 1, 20};
  auto breakFrom = [](int level, Account& a) {
    if (level <= 1) a.disabled = 1;
    if (level <= 2) a.expiry = 20261214;  // today is refused
    if (level <= 3) a.cardPolicy = 0;
    if (level <= 4) {
      tagIPAccess& r = a.ipaccess[0];
      r.allow = 0;
      r.end = 235959;
      qvm::SetField(r.low[0], "10");
      for (int i = 1; i < 4; ++i) qvm::SetField(r.low[i], "*");
    }
    if (level == 5) qvm::SetField(a.password, "other");
  };
  // The card and address rules come before the password: they answer alike
  // whether the password is right ("pw") or not.
  struct Row {
    const char* what;
    const char* user;
    const char* password;
    uint8_t type;
    int brokenFrom;
    const uint8_t* address;
    uint32_t result;
  } rows[] = {
      {"unknown name", "nobody", "pw", 1, 0, ten, QV_ERR_ACCOUNTNOTEXIST},
      {"type", "u", "pw", 0, 0, ten, QV_ERR_DENIED},
      {"disabled (the name without regard to case)", "U", "pw", 1, 1, ten, QV_ERR_DISABLED},
      {"expired", "u", "pw", 1, 2, ten, QV_ERR_EXPIRED},
      {"network card, a wrong password", "u", "wrong", 1, 3, ten, QV_ERR_NETWORKCARD},
      {"network card, the right password", "u", "pw", 1, 3, ten, QV_ERR_NETWORKCARD},
      {"ip rule, a wrong password", "u", "wrong", 1, 4, ten, QV_ERR_IPADDRESS},
      {"ip rule, the right password", "u", "pw", 1, 4, ten, QV_ERR_IPADDRESS},
      {"password", "u", "pw", 1, 5, ten, QV_ERR_PASSWORD},
      {"success: the ip rule refuses another address only", "u", "pw", 1, 4, other, QV_SUCCESS},
  };
  for (const Row& row : rows) {
    TestRoot root;
    typename Side::Service service(0, 0, root.Path().c_str());
    service.Start("test");
    Side side;
    auto a = std::make_unique<Account>();
    qvm::SetField(a->name, "u");
    qvm::SetField(a->password, "pw");
    a->type = 1;
    a->expiry = 99991231;
    a->cardPolicy = 1;
    side.Prepare(*a);
    breakFrom(row.brokenFrom, *a);
    ASSERT_EQ(service.SetUserInfo(0, a.get()), 0u) << row.what;
    uint32_t id = 77;
    int64_t online = 77;
    auto copy = std::make_unique<Account>();
    EXPECT_EQ(side.Logon(service, row.user, row.password, row.type, row.address, id, online, copy.get()), row.result)
        << row.what;
    if (row.result != QV_SUCCESS) {
      EXPECT_EQ(+id, 0u) << row.what;
      EXPECT_EQ(+online, 0) << row.what;
      continue;
    }
    EXPECT_EQ(+id, a->id);
    EXPECT_NE(+online, 0);
    EXPECT_STREQ(copy->name, "u");
    EXPECT_NE(+copy->lastLogon, 0u);
    side.CheckAdmitted(service, id, online);
    service.OnLogout(id, online, "u");
    EXPECT_EQ(+id, 0u);
    EXPECT_EQ(+online, 0);
    EXPECT_EQ(+service.Online().GetCount(nullptr), 0u);
  }
}

REGISTER_TYPED_TEST_SUITE_P(LogonDecision, FirstFailingCheckDecides);
