// The account forms driving real daemons through the console's connection
// class: accounts made through the forms read back field by field, and
// account files carry them from one daemon to another.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "acctforms/account_files.h"
#include "acctforms/dbs_normal_form.h"
#include "acctforms/fls_normal_form.h"
#include "acctforms/replace_text.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "daemon_install.h"
#include "qvdbsrv/db_records.h"
#include "qvflsrv/fl_records.h"
#include "temp_folder.h"

namespace {

// Both callbacks do nothing; the tests only need an owner object to build CSrvConnect.
struct Owner : SrvConnectOwner {
  void PostLostLink(uint32_t, CSrvConnect*) override {}
  void PostStatusRefresh() override {}
};

struct Daemon {
  Owner owner;
  std::unique_ptr<DaemonInstall> install;
  std::unique_ptr<CSrvConnect> admin;

  bool Start() {
    install = std::make_unique<DaemonInstall>(ACCTFORMS_BIN_DIR);
    if (!install->Start()) return false;
    admin = std::make_unique<CSrvConnect>(&owner);
    tagNetConnInfo info{};
    info.flags = QV_CONN_TCP | QV_PROXY_NONE;
    std::strcpy(info.host, "127.0.0.1");
    info.port = static_cast<uint32_t>(install->Port());
    info.connectTimeout = 5;
    info.sendTimeout = info.recvTimeout = 20;
    std::string err;
    uint32_t id = 0;
    return admin->Connect(info, &err) && admin->Login("admin", "417263", &err, &id);
  }

  // Linear scan of the kind's user list for an exact name match; 0 stands for not found, which the
  // tests assert against.
  uint32_t IdOf(uint32_t kind, const std::string& name) {
    for (const tagUserList& row : ReadUserList(admin->GetUserList(kind, 0)))
      if (name == row.account) return row.id;
    return 0;
  }
};

class AcctPagesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a_.Start());
    ASSERT_TRUE(b_.Start());
  }

  // A file-service account as the sheet makes it: download only, read and list.
  static std::unique_ptr<tagAccountFLService> NewFls(const char* name) {
    auto r = std::make_unique<tagAccountFLService>();
    // Zeroed first so every field the sheet does not set reaches the daemon as 0.
    std::memset(r.get(), 0, sizeof *r);
    std::strcpy(r->name, name);
    std::strcpy(r->password, "pw1");
    r->expiry = 99991231;
    r->netspeed[0].end = 235959;
    CPGFlsNormalForm form;
    form.FromRecord(*r);
    form.homePath = "/srv/files";
    form.osUser = "smbuser";
    form.osPassword = "smbpass";
    // The read-back expects access to equal 0x0008 alone, so the box set on the next line must not
    // reach the record.
    form.SetBox(0x0008, true);
    form.SetBox(0x0800, true);  // locked: stays clear
    // The form writes its fields into the same record the defaults were set in.
    form.ToRecord(r.get());
    return r;
  }

  static std::unique_ptr<tagAccountDBService> NewDbs(const char* name) {
    auto r = std::make_unique<tagAccountDBService>();
    std::memset(r.get(), 0, sizeof *r);
    std::strcpy(r->name, name);
    std::strcpy(r->password, "pw1");
    r->expiry = 99991231;
    CDBSNormalForm normal;
    normal.FromRecord(*r);
    normal.dbms = 1;
    normal.server = "127.0.0.1";
    normal.database = "qvtest";
    normal.user = "u1";
    normal.password = "p1";
    normal.odbc = false;
    normal.nullStamps = true;
    normal.ToRecord(r.get());
    // The replace form writes into the record after the normal form. Read back, each side is
    // followed by '|', so the empty replacement gives '||'.
    CPGDbsReplaceForm replace;
    replace.rows = {{"old1", "new1"}, {"\xD6\xD0", ""}, {"x", "y z"}};
    replace.ToRecord(r.get());
    return r;
  }

  Daemon a_, b_;
};

TEST_F(AcctPagesE2E, FileServiceAccountReadsBackAndTravelsByFile) {
  auto made = NewFls("fsuser1");
  // A zero status word means stored; the new account's id is not taken from this call but found by
  // name under kind 3.
  ASSERT_EQ(a_.admin->SetFlsUser(0, *made), 0u);
  const uint32_t id = a_.IdOf(3, "fsuser1");
  ASSERT_NE(id, 0u);
  ReplyView got = a_.admin->GetFlsUser(id);
  // The reply is a 4-byte status head followed by one whole record, which is copied out from
  // offset 4.
  ASSERT_TRUE(got.Has(4, sizeof(tagAccountFLService)));
  tagAccountFLService back;
  std::memcpy(&back, got.data + 4, sizeof back);
  CPGFlsNormalForm form;
  form.FromRecord(back);
  EXPECT_EQ(form.typeIndex, 0);
  EXPECT_EQ(form.homePath, "/srv/files");
  EXPECT_EQ(form.osUser, "smbuser");
  EXPECT_EQ(form.osPassword, "smbpass");
  EXPECT_EQ(form.access, 0x0008u);
  EXPECT_STREQ(back.name, "fsuser1");

  // Export from A: the file is named after the account, whole, owner-only.
  TempFolder folder;
  const acctforms::AccountFileKind& kind = *acctforms::FileKind(3);
  std::string file;
  ASSERT_TRUE(acctforms::ExportFileName(back.name, kind, &file));
  // For this kind the file is built from the record alone, past the status word; the database test
  // below builds from the reply's start.
  ASSERT_TRUE(acctforms::WriteAccountFile(folder.Path(), file, acctforms::BuildAccountFile(kind, got.data + 4)));
  const std::string path = folder.Path() + "/fsuser1.fscfg";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file has a fixed expected size for this kind, and mode 0600 gives read and write to the
  // owner only.
  EXPECT_EQ(st.st_size, 6395);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Import into B: a new account there, equal apart from the id and the times.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(acctforms::CheckAccountFile(kind, bytes), acctforms::FileRefusal::None);
  // The first 8 bytes are the file head accepted by CheckAccountFile; the rest is the record
  // itself.
  std::string data = bytes.substr(8);
  // With an empty cache nothing matches, so -1 says the account is new to B.
  ASSERT_EQ(acctforms::FindCachedAccount({}, acctforms::FileAccountId(kind, data), acctforms::FileAccountName(kind, data)),
            -1);
  // Clearing the id makes B store the record as a new account.
  acctforms::SetFileAccountId(kind, &data, 0);
  tagAccountFLService imported;
  std::memcpy(&imported, data.data(), sizeof imported);
  ASSERT_EQ(b_.admin->SetFlsUser(0, imported), 0u);
  const uint32_t idB = b_.IdOf(3, "fsuser1");
  ASSERT_NE(idB, 0u);
  ReplyView onB = b_.admin->GetFlsUser(idB);
  ASSERT_TRUE(onB.Has(4, sizeof(tagAccountFLService)));
  tagAccountFLService fromB;
  std::memcpy(&fromB, onB.data + 4, sizeof fromB);
  // Each daemon sets the id and the two times, so they are copied from A's record before the
  // byte-for-byte comparison.
  fromB.id = back.id;
  fromB.modified = back.modified;
  fromB.lastLogon = back.lastLogon;
  EXPECT_EQ(std::memcmp(&fromB, &back, sizeof back), 0);

  // Importing again finds it by name; "No" adds it renamed.
  std::vector<acctforms::CachedAccount> cache;
  for (const tagUserList& row : ReadUserList(b_.admin->GetUserList(3, 0))) cache.push_back({row.id, row.account});
  // The upper-case name still finds the first cached row, so this lookup ignores case.
  ASSERT_EQ(acctforms::FindCachedAccount(cache, 0, "FSUSER1"), 0);
  // The renamed account comes out as fsuser1_4711, as the check below shows, and B accepts it as a
  // second account.
  acctforms::SetFileAccountName(kind, &data, acctforms::RenamedAccountName("fsuser1", 4711));
  std::memcpy(&imported, data.data(), sizeof imported);
  ASSERT_EQ(b_.admin->SetFlsUser(0, imported), 0u);
  EXPECT_NE(b_.IdOf(3, "fsuser1_4711"), 0u);
}

TEST_F(AcctPagesE2E, DatabaseServiceAccountKeepsConnectionAndReplacements) {
  auto made = NewDbs("dbsuser1");
  ASSERT_EQ(a_.admin->SetDbsUser(0, *made), 0u);
  const uint32_t id = a_.IdOf(5, "dbsuser1");
  ASSERT_NE(id, 0u);
  ReplyView got = a_.admin->GetDbsUser(id);
  ASSERT_TRUE(got.Has(4, sizeof(tagAccountDBService)));
  // Zero status word; for this kind the whole reply, status word included, becomes the export
  // file.
  ASSERT_EQ(got.Word(0), 0u);
  auto back = std::make_unique<tagAccountDBService>();
  std::memcpy(back.get(), got.data + 4, sizeof *back);
  CDBSNormalForm normal;
  normal.FromRecord(*back);
  EXPECT_EQ(normal.dbms, 1);
  EXPECT_EQ(normal.server, "127.0.0.1");
  EXPECT_EQ(normal.database, "qvtest");
  EXPECT_EQ(normal.user, "u1");
  EXPECT_EQ(normal.password, "p1");
  // Owner was never entered; with a server given the form shows the database user, and the empty
  // stamp column shows as qordbmask.
  EXPECT_EQ(normal.owner, "u1");
  EXPECT_EQ(normal.maskName, "qordbmask");
  // odbc was turned off, so null stamps is the only flag left.
  EXPECT_EQ(normal.Flags(), CDBSNormalForm::kNullStamps);
  CPGDbsReplaceForm replace;
  replace.FromRecord(*back);
  EXPECT_EQ(replace.Text(), "old1|new1|\xD6\xD0||x|y z|");

  // The export file is the status word and the record.
  const acctforms::AccountFileKind& kind = *acctforms::FileKind(5);
  const std::string bytes = acctforms::BuildAccountFile(kind, got.data);
  // Expected total: the 8-byte file head, the status word and the record.
  EXPECT_EQ(bytes.size(), 767139u);
  ASSERT_EQ(acctforms::CheckAccountFile(kind, bytes), acctforms::FileRefusal::None);
  std::string data = bytes.substr(8);
  // Until SetFileAccountId clears it, the file data still carries A's id and the account name.
  EXPECT_EQ(acctforms::FileAccountId(kind, data), id);
  EXPECT_EQ(acctforms::FileAccountName(kind, data), "dbsuser1");
  acctforms::SetFileAccountId(kind, &data, 0);
  auto imported = std::make_unique<tagAccountDBService>();
  // Here the record starts after the 4-byte status word kept in the file data.
  std::memcpy(imported.get(), data.data() + 4, sizeof *imported);
  ASSERT_EQ(b_.admin->SetDbsUser(0, *imported), 0u);
  const uint32_t idB = b_.IdOf(5, "dbsuser1");
  ASSERT_NE(idB, 0u);
  ReplyView onB = b_.admin->GetDbsUser(idB);
  ASSERT_TRUE(onB.Has(4, sizeof(tagAccountDBService)));
  auto fromB = std::make_unique<tagAccountDBService>();
  std::memcpy(fromB.get(), onB.data + 4, sizeof *fromB);
  // Daemon-set id and times are copied from A so that only the rest is compared.
  fromB->id = back->id;
  fromB->modified = back->modified;
  fromB->lastLogon = back->lastLogon;
  EXPECT_EQ(std::memcmp(fromB.get(), back.get(), sizeof *back), 0);
}

}  // namespace
