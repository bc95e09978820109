// The client accounts' pages' forms driving a real daemon: an account made
// through the pages is stored with the set command, listed, and read back
// equal, field by field through the same pages.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "acctforms/dbc_account_form.h"
#include "acctforms/dbc_normal_form.h"
#include "acctforms/flc_account_form.h"
#include "acctforms/flc_policy_form.h"
#include "admin_session.h"
#include "concore/console_helpers.h"
#include "concore/reply_readers.h"
#include "daemon_install.h"
#include "temp_folder.h"

namespace {

class ClientAcctE2E : public ::testing::Test {
 protected:
  // Starts one daemon per test and logs the admin connection on to its port.
  void SetUp() override {
    install_ = std::make_unique<DaemonInstall>(ACCTFORMS_BIN_DIR);
    ASSERT_TRUE(install_->Start());
    admin_ = std::make_unique<CSrvConnect>(&owner_);
    LogonAdmin(admin_.get(), install_->Port());
  }

  // Returns the id of the listed account whose name matches exactly, or 0 when none does.
  uint32_t IdOf(uint32_t kind, const std::string& name) {
    for (const tagUserList& row : ReadUserList(admin_->GetUserList(kind, 0)))
      if (name == row.account) return row.id;
    return 0;
  }

  // The stored record from a get reply: `skip` bytes of head, then the record.
  template <class Record>
  std::unique_ptr<Record> Stored(const ReplyView& got, size_t skip) {
    auto r = std::make_unique<Record>();
    // nullptr when the reply cannot hold skip bytes plus a whole Record, so callers assert on it
    // before use.
    if (!got.Has(skip, sizeof(Record))) return nullptr;
    std::memcpy(r.get(), got.data + skip, sizeof(Record));
    return r;
  }

  QuietOwner owner_;
  std::unique_ptr<DaemonInstall> install_;
  std::unique_ptr<CSrvConnect> admin_;
};

TEST_F(ClientAcctE2E, FileClientAccountReadsBackAsEntered) {
  TempFolder local;
  // A new account with the sheet's defaults, disabled so that it never runs.
  auto made = std::make_unique<tagAccountFLTrans>();
  // Zeroing leaves every field the pages do not set at 0, which the final memcmp relies on.
  std::memset(made.get(), 0, sizeof *made);
  made->modified = CurrentPackedTime();
  made->tolerance = 2;
  made->connection.flags = QV_CONN_TCP | QV_PROXY_NONE;
  made->connection.connectTimeout = 15;
  made->connection.sendTimeout = made->connection.recvTimeout = 60;
  made->period[0] = {0, 0, 235959, 900, 1};
  made->netspeed[0].end = 235959;
  CFLCAccountForm account;
  account.FromRecord(*made);
  account.name = "\xBE\xB5\xCF\xF1\xD2\xBB";  // 镜像一
  account.user = "peer";
  account.password = "peerpw";
  account.endpoint = QVFL_FTP;
  account.mode = 1;
  account.ftpMode = 1;
  account.disabled = true;
  // 0 means no control refuses the entered values; the record is written only after that check.
  ASSERT_EQ(account.RefusedControl(), 0);
  account.ToRecord(made.get());
  CPGFLCPolicyForm policy;
  policy.FromRecord(*made);
  // A zeroed start path is shown as "/".
  EXPECT_EQ(policy.startPath, "/");
  policy.localFolder = local.Path();
  // The picked time 1:02:05 becomes seconds: 1*3600 + 2*60 + 5 = 3725, checked below as timeDiff.
  policy.TakePickedTime({1, 2, 5});
  policy.policy = 2;
  policy.noNewerUpdate = true;
  policy.osUser = "smb";
  policy.osPassword = "smbpw";
  ASSERT_EQ(policy.RefusedControl(), 0);
  policy.ToRecord(made.get());

  // Stored as a new account under id 0; its id is then found by name under kind 4.
  ASSERT_EQ(admin_->SetFlcUser(0, *made), 0u);
  const uint32_t id = IdOf(4, account.name);
  ASSERT_NE(id, 0u);
  auto back = Stored<tagAccountFLTrans>(admin_->GetFlcUser(id), 4);
  ASSERT_TRUE(back);
  CFLCAccountForm accountBack;
  accountBack.FromRecord(*back);
  EXPECT_EQ(accountBack.name, account.name);
  EXPECT_EQ(accountBack.user, "peer");
  EXPECT_EQ(accountBack.password, "peerpw");
  EXPECT_EQ(accountBack.endpoint, QVFL_FTP);
  EXPECT_EQ(accountBack.mode, 1);
  EXPECT_EQ(accountBack.ftpMode, 1);
  EXPECT_TRUE(accountBack.disabled);
  CPGFLCPolicyForm policyBack;
  policyBack.FromRecord(*back);
  EXPECT_EQ(policyBack.localFolder, local.Path());
  EXPECT_EQ(policyBack.startPath, "/");
  EXPECT_EQ(policyBack.timeDiff, 3725u);
  EXPECT_EQ(back->reserved, 2);  // the speed policy stays where the page put it
  EXPECT_TRUE(policyBack.noNewerUpdate);
  EXPECT_EQ(policyBack.osUser, "smb");
  EXPECT_EQ(policyBack.osPassword, "smbpw");
  // The daemon sets id, modified and lastaccess itself. Copying them over leaves the rest to
  // compare byte for byte, so every byte the pages wrote must come back unchanged.
  back->id = made->id;
  back->modified = made->modified;
  back->lastaccess = made->lastaccess;
  EXPECT_EQ(std::memcmp(back.get(), made.get(), sizeof *made), 0);
}

TEST_F(ClientAcctE2E, DatabaseClientAccountReadsBackAsEntered) {
  auto made = std::make_unique<tagAccountDBTrans>();
  std::memset(made.get(), 0, sizeof *made);
  made->modified = CurrentPackedTime();
  // alltables on, owner and stamp column filled, as a new account starts; the forms read them
  // through FromRecord.
  made->alltables = 1;
  std::strcpy(made->dbinfo.owner, "dbo");
  std::strcpy(made->dbinfo.stampColumn, "qordbmask");
  made->srvconn.flags = QV_CONN_TCP | QV_PROXY_NONE;
  made->srvconn.connectTimeout = 15;
  made->srvconn.sendTimeout = made->srvconn.recvTimeout = 300;
  made->period[0] = {0, 0, 235959, 1800, 1};
  made->netspeed[0].end = 235959;
  CDBCAccountForm account;
  account.FromRecord(*made);
  account.name = "\xCA\xFD\xBE\xDD\xD2\xBB";  // 数据一
  account.user = "peer";
  account.password = "peerpw";
  // Direction 1 disables the all-tables box, yet the value from the record must still be written
  // back.
  account.direction = 1;
  account.policy = 1;
  account.disabled = true;
  ASSERT_EQ(account.RefusedControl(), 0);
  account.ToRecord(made.get());
  CDBCNormalForm normal;
  normal.FromRecord(*made);
  normal.dbms = QV_DBMS_MYSQL;
  normal.charset = 1;
  normal.server = "127.0.0.1";
  normal.database = "qvtest";
  normal.user = "u1";
  normal.password = "p1";
  // An empty owner is entered; read back, the form shows the database user because a server is
  // set.
  normal.owner = "";
  normal.maskName = "stamp1";
  normal.nullStamps = true;
  // Enforcement off is stored as kStructureFree next to kNullStamps.
  normal.enforceStructure = false;
  normal.ToRecord(made.get());

  ASSERT_EQ(admin_->SetDbcUser(0, *made), 0u);
  const uint32_t id = IdOf(6, account.name);
  ASSERT_NE(id, 0u);
  const ReplyView got = admin_->GetDbcUser(id);
  // The status word is checked before the record is taken from offset 4.
  ASSERT_TRUE(got.Has(0, 4));
  ASSERT_EQ(got.Word(0), 0u);
  auto back = Stored<tagAccountDBTrans>(got, 4);
  ASSERT_TRUE(back);
  CDBCAccountForm accountBack;
  accountBack.FromRecord(*back);
  EXPECT_EQ(accountBack.name, account.name);
  EXPECT_EQ(accountBack.user, "peer");
  EXPECT_EQ(accountBack.password, "peerpw");
  EXPECT_EQ(accountBack.direction, 1);
  EXPECT_TRUE(accountBack.allTables);  // written back although upload disables its box
  EXPECT_EQ(accountBack.policy, 1);
  CDBCNormalForm normalBack;
  normalBack.FromRecord(*back);
  EXPECT_EQ(normalBack.dbms, QV_DBMS_MYSQL);
  EXPECT_EQ(normalBack.charset, 1);
  EXPECT_EQ(normalBack.server, "127.0.0.1");
  EXPECT_EQ(normalBack.database, "qvtest");
  EXPECT_EQ(normalBack.password, "p1");
  EXPECT_EQ(normalBack.owner, "u1");  // an empty owner with a server shows the user
  EXPECT_EQ(normalBack.maskName, "stamp1");
  EXPECT_EQ(normalBack.Flags(), CDBCNormalForm::kNullStamps | CDBCNormalForm::kStructureFree);
  // Daemon-set fields are copied over so the comparison covers only what the pages wrote.
  back->id = made->id;
  back->modified = made->modified;
  back->lastaccess = made->lastaccess;
  EXPECT_EQ(std::memcmp(back.get(), made.get(), sizeof *made), 0);
}

}  // namespace
