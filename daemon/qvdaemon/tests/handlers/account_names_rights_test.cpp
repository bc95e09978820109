// Who may read the account names of a service (2032): the pages that list
// accounts, totals and files (or tables) of a kind all fill their account
// lists from it, so any one of those rights opens it.
#include <cstring>
#include <string>

#include "handlers_test_env.h"
#include "qvflsrv/fl_records.h"
#include "qvflsrv/fl_service.h"
#include "qvplus/trans_stats.h"

namespace {

using AccountSet = tagAccountMessage;
using KindDomain = tagKindRequest;

uint32_t Count(const std::optional<std::string>& reply) {
  uint32_t n = 0;
  if (reply && reply->size() >= 4) std::memcpy(&n, reply->data(), 4);
  return n;
}

using AccountNames = DaemonTest;

TEST_F(AccountNames, AnyPageThatListsAccountsMayReadTheirNames) {
  tagAccountFLService filer{};
  qvm::SetField(filer.name, "filer");
  qvm::SetField(filer.password, "pw");
  filer.expiry = 99991231;
  filer.cardPolicy = 1;
  ASSERT_EQ(sys_->FLService()->SetUserInfo(0, &filer), 0u);
  auto admin = Admin();
  struct Case {
    const char* name;
    uint32_t fileServiceWord;
    uint32_t listed;
  } cases[] = {
      {"totals", QVD_SERVICE_TOTALS, 1},
      {"files", QVD_SERVICE_FILES, 1},
      {"accounts", QVD_SERVICE_ACCOUNTS, 1},
      {"online", QVD_SERVICE_ONLINE, 0},
      {"log", QVD_SERVICE_LOG, 0},
      {"none", 0, 0},
  };
  for (const Case& c : cases) {
    tagSysAccount a{};
    qvm::SetField(a.name, c.name);
    qvm::SetField(a.password, "pw");
    a.expiry = 99991231;
    a.cardPolicy = 1;
    QVDSetRights(a.rights, QVD_RIGHTS_DAEMON, QVD_DAEMON_STATUS);
    QVDSetRights(a.rights, QVD_RIGHTS_FLSERVICE, c.fileServiceWord);
    ASSERT_EQ(admin->Code(3005, AccountSet{0, a}), 0u) << c.name;
    auto console = LoggedOn(c.name, "pw");
    EXPECT_EQ(Count(console->Call(2032, KindDomain{QVD_KIND_FLSERVICE, 0})), c.listed) << c.name;
    // System users' names need the daemon's users right, which none of these has.
    EXPECT_EQ(Count(console->Call(2032, KindDomain{QVD_KIND_SYSTEM, 0})), 0u) << c.name;
    // The full account list stays with the accounts right alone.
    EXPECT_EQ(Count(console->Call(2031, KindDomain{QVD_KIND_FLSERVICE, 0})),
              c.fileServiceWord == QVD_SERVICE_ACCOUNTS ? 1u : 0u) << c.name;
  }
}

}  // namespace
