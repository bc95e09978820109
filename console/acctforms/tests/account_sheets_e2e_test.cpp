// The account sheets' logic and the account files against two daemons of
// this project: a new account of every kind made as its sheet makes it reads
// back field by field; exported, the files have the kinds' sizes and heads
// (read by an independent Python reader) and carry the accounts to the other
// daemon; hostile files send nothing; a file-service account made this way
// works for a file client on the wire.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acctforms/account_files.h"
#include "acctforms/account_sheet_form.h"
#include "acctforms/account_transfer.h"
#include "acctforms/fls_normal_form.h"
#include "admin_session.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "daemon_install.h"
#include "qvdbclt/db_account.h"
#include "qvdbsrv/db_records.h"
#include "qvflclt/fl_account.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvmemory/fields.h"
#include "qvrecords/daemon_records.h"
#include "temp_folder.h"

namespace acctforms {
namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

struct Daemon {
  QuietOwner owner;
  std::unique_ptr<DaemonInstall> install;
  std::unique_ptr<CSrvConnect> admin;
  uint32_t domain = 0;

  void Start() {
    install = std::make_unique<DaemonInstall>(ACCTFORMS_BIN_DIR);
    ASSERT_TRUE(install->Start());
    admin = std::make_unique<CSrvConnect>(&owner);
    LogonAdmin(admin.get(), install->Port());
    if (::testing::Test::HasFatalFailure()) return;
    const uint32_t id = admin->AccountId();
    tagFtpDomain d{};
    d.port = static_cast<uint16_t>(DaemonInstall::FreePort());
    qvm::SetField(d.name, "files");
    auto config = std::make_unique<tagFtpConfig>();
    ASSERT_EQ(admin->SetFtpDomain(0, d, *config), 0u);
    for (const tagFtpDomain& listed : ReadDomainList(admin->GetFtpDomainList(id, nullptr, nullptr), nullptr))
      if (std::string(listed.name) == "files") domain = listed.id;
    ASSERT_NE(domain, 0u);
  }
  uint32_t DomainOf(int kind) const { return kind == 1 || kind == 2 ? domain : 0; }
  std::vector<tagUserList> List(int kind) {
    return ReadUserList(admin->GetUserList(static_cast<uint32_t>(kind), DomainOf(kind)));
  }
  uint32_t IdOf(int kind, const std::string& name) {
    for (const tagUserList& row : List(kind))
      if (name == row.account) return row.id;
    return 0;
  }
  std::vector<CachedAccount> Cache(int kind) {
    std::vector<CachedAccount> cache;
    for (const tagUserList& row : List(kind)) cache.push_back({row.id, row.account});
    return cache;
  }
  std::string Fetch(int kind, uint32_t id) {
    std::string data;
    EXPECT_TRUE(FetchAccount(*admin, *SheetKind(kind), DomainOf(kind), id, &data)) << kind;
    return data;
  }
  uint64_t Sent(uint32_t code) const {
    auto it = admin->Exchanges().find(code);
    return it == admin->Exchanges().end() ? 0 : it->second;
  }
};

// Where a kind's name field, and the fields the daemon keeps for itself
// (id, times), stand in the record.
struct KindLayout {
  size_t name;
  std::vector<std::pair<size_t, size_t>> own;  // offset, size
};
KindLayout LayoutOf(int kind) {
  switch (kind) {
    case 0: return {offsetof(tagSysAccount, name), {{0, 12}}};
    case 1: return {offsetof(tagAccountFTPUser, name), {{0, 12}}};
    case 2: return {offsetof(tagAccountFTPGroup, name), {{0, 8}}};
    case 3: return {offsetof(tagAccountFLService, name), {{0, 12}}};
    case 4: return {offsetof(tagAccountFLTrans, connection) + offsetof(tagNetConnInfo, name), {{0, 12}}};
    case 5: return {offsetof(tagAccountDBService, name), {{0, 12}}};
    default: return {offsetof(tagAccountDBTrans, srvconn) + offsetof(tagNetConnInfo, name), {{0, 12}}};
  }
}

// The first byte where two records differ outside the daemon's own fields; -1 when none.
long FirstDifference(int kind, const char* a, const char* b) {
  const size_t n = SheetKind(kind)->recordSize;
  std::string x(a, n), y(b, n);
  for (auto [at, size] : LayoutOf(kind).own) {
    std::memset(&x[at], 0, size);
    std::memset(&y[at], 0, size);
  }
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return static_cast<long>(i);
  return -1;
}

class AccountSheetsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    a_.Start();
    b_.Start();
  }

  // A new account as the sheet makes it: the kind's defaults, a name and a
  // few fields the pages would set, the copies written back, then the set command.
  static std::unique_ptr<AccountSheetForm> NewAccount(int kind, const std::string& name) {
    auto form = std::make_unique<AccountSheetForm>(kind);
    SheetContext context;
    context.now = (26u << 26) | (12u << 22) | (15u << 17);
    context.dbMasks[0] = context.dbMasks[2] = "dbo";
    context.dbMasks[1] = context.dbMasks[3] = "stamp";
    form->SetNewDefaults(context);
    char* record = form->Record();
    std::memcpy(record + LayoutOf(kind).name, name.data(), name.size());
    switch (kind) {
      case 0: form->rights[QVD_RIGHTS_FTP] = 0x3; break;
      case 1: {
        auto* r = form->As<tagAccountFTPUser>();
        qvm::SetField(r->password, "pw1");
        qvm::SetField(r->homepath.path, "/srv/files");
        std::strcpy(form->maps[0].name, "pub");
        std::strcpy(form->maps[0].path, "/srv/pub");
        form->maps[0].access = 0x8;
        break;
      }
      case 2: qvm::SetField(form->As<tagAccountFTPGroup>()->memo, "group memo"); break;
      case 3: {
        auto* r = form->As<tagAccountFLService>();
        qvm::SetField(r->password, "pw1");
        CPGFlsNormalForm normal;
        normal.FromRecord(*r);
        normal.homePath = "/srv/files";
        normal.ToRecord(r);
        form->cardPolicy = 2;
        break;
      }
      case 4: {
        auto* r = form->As<tagAccountFLTrans>();
        qvm::SetField(r->homepath, "/tmp/flc");
        qvm::SetField(r->startpath, "/");
        qvm::SetField(r->connection.host, "127.0.0.1");
        r->connection.port = 1;
        r->connection.flags = QV_CONN_TCP;
        break;
      }
      case 5: {
        auto* r = form->As<tagAccountDBService>();
        qvm::SetField(r->password, "pw1");
        qvm::SetField(r->dbinfo.server, "127.0.0.1");
        qvm::SetField(r->tables[0], "t1");
        break;
      }
      case 6: {
        auto* r = form->As<tagAccountDBTrans>();
        qvm::SetField(r->srvconn.host, "127.0.0.1");
        r->srvconn.connectTimeout = 5;  // raised on OK
        qvm::SetField(r->tablelist[0], "t1");
        break;
      }
      default: break;
    }
    form->FinishRecord();
    return form;
  }

  Daemon a_, b_;
};

TEST_F(AccountSheetsE2E, EveryKindReadsBackAndTravelsByFile) {
  const struct {
    int kind;
    const char* name;
    long size;
  } cases[] = {
      {0, "sysone", 1883}, {1, "ftpone", 52406}, {2, "grpone", 50589}, {3, "flsone", 6395},
      {4, "flcone", 3754}, {5, "dbsone", 767139}, {6, "dbcone", 133718},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const AccountSheetKind& kind = *SheetKind(c.kind);
    const AccountFileKind& fileKind = *FileKind(static_cast<uint32_t>(c.kind));
    auto made = NewAccount(c.kind, c.name);
    ASSERT_EQ(SendAccount(*a_.admin, kind, a_.DomainOf(c.kind), 0, made->Record()), 0u);
    const uint32_t id = a_.IdOf(c.kind, c.name);
    ASSERT_NE(id, 0u);
    const std::string back = a_.Fetch(c.kind, id);
    const size_t head = kind.statusInFile ? 4 : 0;
    ASSERT_EQ(back.size(), head + kind.recordSize);
    EXPECT_EQ(FirstDifference(c.kind, back.data() + head, made->Record()), -1);
    if (c.kind == 6) {
      const auto* r = reinterpret_cast<const tagAccountDBTrans*>(back.data() + head);
      EXPECT_EQ(r->srvconn.connectTimeout + 0, 15u);
    }

    // Exported from A: the kind's size, owner-only, and what an independent reader sees.
    const ExportResult exported = ExportAccounts(*a_.admin, c.kind, a_.DomainOf(c.kind), {id}, folder.Path());
    EXPECT_EQ(exported.written, 1);
    const std::string path = folder.Path() + "/" + c.name + fileKind.extension;
    std::ostringstream want;
    want << 1024 + c.kind << " " << c.kind << " " << fileKind.dataLength << " " << id << " " << Hex(c.name) << " "
         << c.size << " 600";
    EXPECT_EQ(RunCommand("/usr/bin/python3 " ACCTFORMS_PYTHON_DIR "acctfiles.py check '" + path + "'"), want.str());

    // Imported into B: a new account equal apart from the id and the times.
    std::string bytes;
    ASSERT_TRUE(ReadAccountFileBytes(path, &bytes));
    const ImportResult imported = ImportAccount(*b_.admin, c.kind, b_.DomainOf(c.kind), bytes, b_.Cache(c.kind),
                                                [](const std::string&) { return OverwriteAnswer::Cancel; }, 1);
    ASSERT_TRUE(imported.sent);
    EXPECT_EQ(imported.setResult, 0u);
    const uint32_t idB = b_.IdOf(c.kind, c.name);
    ASSERT_NE(idB, 0u);
    const std::string onB = b_.Fetch(c.kind, idB);
    ASSERT_EQ(onB.size(), back.size());
    EXPECT_EQ(FirstDifference(c.kind, onB.data() + head, back.data() + head), -1);

    // Again: the question; No adds "name_<digits>", Yes replaces the account.
    int asked = 0;
    const ImportResult renamed = ImportAccount(*b_.admin, c.kind, b_.DomainOf(c.kind), bytes, b_.Cache(c.kind),
                                               [&asked](const std::string&) { ++asked; return OverwriteAnswer::No; }, 4711);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(renamed.setResult, 0u);
    EXPECT_NE(b_.IdOf(c.kind, std::string(c.name) + "_4711"), 0u);
    const size_t before = b_.List(c.kind).size();
    const ImportResult replaced = ImportAccount(*b_.admin, c.kind, b_.DomainOf(c.kind), bytes, b_.Cache(c.kind),
                                                [](const std::string&) { return OverwriteAnswer::Yes; }, 1);
    EXPECT_EQ(replaced.setResult, 0u);
    EXPECT_EQ(b_.List(c.kind).size(), before);
    EXPECT_EQ(b_.IdOf(c.kind, c.name), idB);
  }
}

// An FTP user of a group with a folder and an IP rule: the group's folder and
// rule come with 3103 but neither goes into the file nor to the other daemon.
TEST_F(AccountSheetsE2E, FtpUserTravelsWithItsOwnFoldersOnly) {
  auto group = std::make_unique<tagAccountFTPGroup>();
  std::memset(group.get(), 0, sizeof *group);
  qvm::SetField(group->name, "staff");
  qvm::SetField(group->mapedpath[0].name, "shared");
  qvm::SetField(group->mapedpath[0].path, "/srv/files");
  group->mapedpath[0].access = 0x8;
  group->ipaccess[0].allow = 1;
  group->ipaccess[0].end = 235959;
  qvm::SetField(group->ipaccess[0].low[0], "10");
  qvm::SetField(group->ipaccess[0].low[1], "*");
  qvm::SetField(group->ipaccess[0].low[2], "*");
  qvm::SetField(group->ipaccess[0].low[3], "*");
  ASSERT_EQ(a_.admin->SetFtpGroup(a_.domain, 0, *group), 0u);
  auto user = NewAccount(1, "member");
  qvm::SetField(user->As<tagAccountFTPUser>()->ingroup[0], "staff");
  ASSERT_EQ(SendAccount(*a_.admin, *SheetKind(1), a_.domain, 0, user->Record()), 0u);
  const uint32_t id = a_.IdOf(1, "member");
  const std::string asGot = a_.Fetch(1, id);
  const auto* got = reinterpret_cast<const tagAccountFTPUser*>(asGot.data());
  // The daemon lends the group's folder and rule.
  bool lent = false;
  for (const tagMapedPath& m : got->mapedpath) lent |= m.name[0] == '\\';
  ASSERT_TRUE(lent);
  ASSERT_NE(got->ipaccess[0].origin, 0);

  TempFolder folder;
  ASSERT_EQ(ExportAccounts(*a_.admin, 1, a_.domain, {id}, folder.Path()).written, 1);
  std::string bytes;
  ASSERT_TRUE(ReadAccountFileBytes(folder.Path() + "/member.fcfg", &bytes));
  const auto* inFile = reinterpret_cast<const tagAccountFTPUser*>(bytes.data() + 8);
  EXPECT_STREQ(inFile->mapedpath[0].name, "pub");
  EXPECT_STREQ(inFile->mapedpath[1].name, "");
  EXPECT_TRUE(isnull_ipaccess(&inFile->ipaccess[0]));

  // B has no such group: the user arrives with its own folder and no rule.
  ASSERT_EQ(ImportAccount(*b_.admin, 1, b_.domain, bytes, {}, [](const std::string&) { return OverwriteAnswer::Cancel; }, 1).setResult,
            0u);
  const std::string onB = b_.Fetch(1, b_.IdOf(1, "member"));
  const auto* arrived = reinterpret_cast<const tagAccountFTPUser*>(onB.data());
  EXPECT_STREQ(arrived->mapedpath[0].name, "pub");
  EXPECT_STREQ(arrived->mapedpath[1].name, "");
  EXPECT_TRUE(isnull_ipaccess(&arrived->ipaccess[0]));
}

// Hostile files: each gives its message and nothing is sent.
TEST_F(AccountSheetsE2E, HostileFilesSendNothing) {
  auto made = NewAccount(3, "good");
  std::string good = BuildAccountFile(*FileKind(3), made->Record());
  std::string otherKind = good;
  otherKind[0] = 0x00;  // 1024: a system user's type word
  std::string wrongLength = good + "x";
  std::string cut = good.substr(0, good.size() - 100);
  std::string big(2u << 20, '\0');
  std::memcpy(&big[0], good.data(), 8);
  std::string data = good.substr(8);
  SetFileAccountName(*FileKind(3), &data, "../x");
  const std::string escaping = good.substr(0, 8) + data;
  std::string lengthWordLies = good;
  const uint32_t shortLength = 100;
  std::memcpy(&lengthWordLies[4], &shortLength, 4);
  lengthWordLies.resize(108);

  TempFolder folder;
  const struct {
    const char* what;
    std::string bytes;
    FileRefusal refusal;
  } cases[] = {
      {"another kind's type", otherKind, FileRefusal::DataError},
      {"a wrong length", wrongLength, FileRefusal::DataError},
      {"a cut file", cut, FileRefusal::DataError},
      {"2 MiB", big, FileRefusal::LoadError},
      {"an account named ../x", escaping, FileRefusal::DataError},
      {"a length word shorter than the record", lengthWordLies, FileRefusal::DataError},
  };
  const uint64_t sets = b_.Sent(3202);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Through the file, as the console reads it.
    const std::string path = folder.Path() + "/hostile.fscfg";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    std::string bytes;
    if (!ReadAccountFileBytes(path, &bytes)) {
      EXPECT_EQ(c.refusal, FileRefusal::LoadError);
      continue;
    }
    const ImportResult r = ImportAccount(*b_.admin, 3, 0, bytes, b_.Cache(3), [](const std::string&) { return OverwriteAnswer::Yes; }, 1);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_FALSE(r.sent);
  }
  EXPECT_EQ(b_.Sent(3202), sets);
  EXPECT_EQ(b_.IdOf(3, "../x"), 0u);
}

// A file-service account made as its sheet makes it (download only, read)
// works for a file client on the wire: logon, listing and reading its home,
// and a write refused with 209.
TEST_F(AccountSheetsE2E, FileServiceAccountServesAFileClient) {
  TempFolder home;
  std::ofstream(home.Path() + "/hello.txt") << "hello from the home folder";
  auto made = NewAccount(3, "reader");
  auto* r = made->As<tagAccountFLService>();
  CPGFlsNormalForm normal;
  normal.FromRecord(*r);
  normal.typeIndex = 0;
  normal.homePath = home.Path();
  normal.access = 0;
  normal.SetBox(0x0008, true);  // read
  normal.ToRecord(r);
  ASSERT_EQ(SendAccount(*a_.admin, *SheetKind(3), 0, 0, made->Record()), 0u);
  const std::string result = RunCommand("/usr/bin/python3 " ACCTFORMS_PYTHON_DIR "acctfiles.py fls " +
                                 std::to_string(a_.install->Port()) + " reader pw1 hello.txt");
  EXPECT_EQ(result, "content=" + Hex("hello from the home folder") + " listed=True logon=0 read=0 write=209");
}

}  // namespace
}  // namespace acctforms
