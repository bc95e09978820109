/*
 * Tests CQVFTPService over a copy of the golden "main" domain folder, with the test clock fixed.
 * The tests cover: construction loading the store, administration lines in both the domain's own
 * log and the shared one, a start that fails while no listener factory is installed, settings that
 * round-trip through service.ini, and day statistics written out by the destructor. One test
 * without the fixture covers the default reply texts and the process-wide counters. Each fixture
 * test copies the golden tree afresh, so no test sees another's writes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "ftp_domain_store.h"
#include "qvftpsrv/ftp_counters.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/result_codes.h"
#include "service_test_env.h"

// The service holds its log, online registry, store and listener through unique_ptr members; these
// asserts keep copying refused at compile time.
static_assert(!std::is_copy_constructible_v<CQVFTPService>);
static_assert(!std::is_copy_assignable_v<CQVFTPService>);

namespace {

class FtpService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the day at 20261214, so the check of days[0].date further down has a known value.
    SetTestClock(20261214, 120000);
    // The tests write to this copy and never to the golden tree itself.
    CopyTree(std::string(QVFTP_GOLDEN) + "main", folder);
    qvm::SetField(record.name, "main");
    record.id = 1;
    record.port = 2121;
  }
  // Asks for up to 32 entries between the bounds 0 and 99999999, then shrinks the vector to the
  // count Read reports.
  std::vector<tagQvpLogInfo> Lines(IQVLogCtrl& log) {
    std::vector<tagQvpLogInfo> lines(32);
    lines.resize(log.Read(0, 99999999, 0, 32, lines.data()));
    return lines;
  }
  TestRoot root;
  // Ends in a slash because the store builds its file names by appending to the folder, as in
  // folder + "users".
  const std::string folder = root / "ftpdomains/main/";
  tagFtpDomain record{};
  // The shared log writes under <root>/loginfo/, apart from the domain's own log in its folder.
  IQVLogCtrl shared{0, "%sloginfo/", root.Path().c_str()};
};

TEST_F(FtpService, ConstructionLoadsTheDomain) {
  CQVFTPService service(&record, &shared, folder.c_str(), 0, 0);
  // The unary plus makes a prvalue copy, because a packed field cannot bind to the const reference
  // that EXPECT_EQ takes.
  EXPECT_EQ(+record.rights, 0xFFFFFFFFu) << "the caller's record gets all rights";
  tagFtpDomain d = service.Domain();
  EXPECT_EQ(+d.users, 2u);
  EXPECT_EQ(+d.groups, 2u);
  EXPECT_EQ(+d.running, 0u);
  EXPECT_EQ(+d.port, 2121);
}

TEST_F(FtpService, AdministrationIsLoggedInBothLogs) {
  CQVFTPService service(&record, &shared, folder.c_str(), 0, 0);
  auto u = std::make_unique<tagAccountFTPUser>();
  qvm::SetField(u->name, "zoe");
  // Id 0 means create; a second create under the same name is refused with QV_ERR_ACCOUNTEXIST.
  EXPECT_EQ(service.SetUserInfo(0, u.get(), "admin"), 0u);
  EXPECT_EQ(service.SetUserInfo(0, u.get(), "admin"), uint32_t{QV_ERR_ACCOUNTEXIST});
  EXPECT_EQ(service.DelAccount(u->id, 0, "admin"), 0u);
  auto own = Lines(service.OwnLog());
  auto all = Lines(shared);
  // Three operations give three lines in each log, whether they succeed or fail.
  ASSERT_EQ(own.size(), 3u);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(std::string(own[0].text), "USER [ zoe ] : " + std::string(GetErrorMsg(0)));
  EXPECT_EQ(own[0].type, 0);
  EXPECT_EQ(std::string(own[1].text), "USER [ zoe ] : " + std::string(GetErrorMsg(QV_ERR_ACCOUNTEXIST)));
  // A failed operation logs with type 2, a successful one with type 0.
  EXPECT_EQ(own[1].type, 2);
  EXPECT_EQ(std::string(own[2].text), "DELETE [ zoe ] : " + std::string(GetErrorMsg(0)));
  EXPECT_STREQ(all[2].who, "admin");
  EXPECT_EQ(all[2].event, QV_LOG_ADMIN);
}

// The listener arrives with the FTP server; until a factory is installed a
// start fails cleanly and says so.
TEST_F(FtpService, StartWithoutAListenerFailsAndLogs) {
  CQVFTPService service(&record, &shared, folder.c_str(), 0, 0);
  // With no factory installed, Start returns 0, leaves running at 0 and logs one failure line.
  EXPECT_EQ(service.Start("admin"), 0);
  EXPECT_EQ(+service.Domain().running, 0u);
  auto own = Lines(service.OwnLog());
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].type, 2);
  // Action 3 and action 4 with argument 12 both return 0 and add no log line while the domain is
  // stopped.
  EXPECT_EQ(service.OnSrvCtrl("admin", 3, 0), 0u) << "closing sessions of a stopped domain does nothing";
  EXPECT_EQ(service.OnSrvCtrl("admin", 4, 12), 0u);
  service.Stop("admin");
  EXPECT_EQ(Lines(service.OwnLog()).size(), 1u) << "Stop of a stopped domain does nothing";
}

TEST_F(FtpService, ConfigRoundTripsThroughTheFiles) {
  auto config = std::make_unique<tagFtpConfig>();
  {
    CQVFTPService service(&record, &shared, folder.c_str(), 0, 0);
    service.GetConfig(config.get());
    EXPECT_STREQ(config->message[0], "welcome to the main domain");
    EXPECT_STREQ(config->message[13], "file or directory not exists.");
    EXPECT_EQ(+config->maxonline, 50u);
    EXPECT_EQ(+config->active, 10u);
    const uint32_t version = service.Store().Version();
    qvm::SetField(config->message[1], "nope.");
    config->maxonline = 7;
    std::memset(config->ipaccess, 0, sizeof config->ipaccess);
    EXPECT_EQ(service.SetConfig(config.get(), "admin"), 0u);
    // Each accepted SetConfig raises the store version by one; ReloadUser hands the same version
    // to sessions.
    EXPECT_EQ(service.Store().Version(), version + 1);
    // The store keeps each reply text with CRLF appended.
    EXPECT_EQ(service.Store().Message(1), "nope.\r\n");
    EXPECT_STREQ(Lines(service.OwnLog())[0].text, "system setting");
  }
  CQVFTPService again(&record, &shared, folder.c_str(), 0, 0);
  auto back = std::make_unique<tagFtpConfig>();
  again.GetConfig(back.get());
  EXPECT_STREQ(back->message[1], "nope.");
  EXPECT_EQ(+back->maxonline, 7u);
  EXPECT_EQ(+back->ipaccess[0].end, 0u);
  // Empty access rules are not written at all, so service.ini has no ipaccess0 key.
  EXPECT_EQ(ReadBytes(folder + "service.ini").find("ipaccess0"), std::string::npos);
}

TEST_F(FtpService, DayRecordsSurviveTheDestructor) {
  {
    CQVFTPService service(&record, &shared, folder.c_str(), 0, 0);
    // These counts are held only in memory until the service is destroyed at the end of the block.
    service.Store().CountLogon(8);
    service.Store().ReportTransfer(8, 10, 20, 1, 1);
  }
  CQVFTPService again(&record, &shared, folder.c_str(), 0, 0);
  tagTransDayInfo days[30] = {};
  again.GetTransInfo(8, days);
  EXPECT_EQ(+days[0].date, 20261214u);
  EXPECT_EQ(+days[0].logons, 1u);
  // ReportTransfer(8, 10, 20, 1, 1) takes download bytes before upload bytes, so uploadBytes reads
  // 20.
  EXPECT_EQ(+days[0].uploadBytes, 20u);
}

TEST(FtpDefaults, TextsAndCounters) {
  auto info = std::make_unique<tagAnsFtpDefault>();
  std::memset(info.get(), 0, sizeof *info);
  FTPGetDefaultInfo(info.get());
  EXPECT_STREQ(info->message[0], "qor ftp server v1.1 for winsock ready...");
  EXPECT_STREQ(info->message[11], "UNIX Type: L8");
  // Slot 14 stays zero from the memset because only slots 0 to 13 are filled.
  EXPECT_EQ(info->message[14][0], 0);

  // The counters are process-wide, so they are reset before counting.
  FTPResetCounters();
  FTPCountLogout();
  FTPCountLogon();
  // The onlines value runs 0 (logout at zero), 1, 0, 0, and ftp_count ends at 1 because only the
  // logon raises it.
  FTPCountLogout();
  FTPCountLogout();
  FTPAddTraffic(5, 6, 1, 2);
  // The lock is held while several counters are read together, as ftp_counters.h asks.
  std::lock_guard<std::mutex> hold(FTPCounterLock());
  EXPECT_EQ(ftp_onlines, 0) << "never below 0";
  EXPECT_EQ(ftp_count, 1);
  EXPECT_EQ(ftp_up_bytes, 5);
  EXPECT_EQ(ftp_dn_files, 2);
}

}  // namespace
