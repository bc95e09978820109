// The file and the database transfer client keep their accounts in one shared
// account list; each is driven here through a small handle, with a stand-in
// worker that changes the day figures as a real transfer would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/install_path.h"
#include "qvdbclt/db_client.h"
#include "qvflclt/fl_client.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "qvplus/trans_stats.h"
#include "qvtimer/clock.h"
#include "temp_folder.h"
#include "test_clock.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

// One client opened on the install folder. days and lastaccess: of the account
// added last, as its worker sees them.
class Client {
 public:
  virtual ~Client() = default;
  virtual bool Add(const char* name) = 0;
  virtual void Minute() = 0;
  virtual long Totals(unsigned long from, unsigned long to, unsigned long max, tagTotalInfo* rows) = 0;
  // Set by the worker factory when Add creates the account's worker, and null until then, which
  // the tests check before writing through it.
  tagTransDayInfo* days = nullptr;
  // Points into the account record that the client holds, so a write through it changes what the
  // next Minute sees.
  uint32_t* lastaccess = nullptr;
};

// Start returns true and the other calls do nothing, so the day figures change only where a test
// changes them through days.
class FlWorker : public IFLTransferWorker {
 public:
  bool Start() override { return true; }
  void Stop() override {}
  uint64_t OnlineId() const override { return 0; }
  void SetSpeed(unsigned long, unsigned long) override {}
  void RunControl(bool) override {}
};

// The same for the database client; CopyTableList reports 0.
class DbWorker : public IDBTransferWorker {
 public:
  bool Start() override { return true; }
  void Stop() override {}
  uint64_t OnlineId() const override { return 0; }
  void RefreshSpeed() override {}
  void RunControl(bool) override {}
  void TableControl(unsigned long, unsigned long) override {}
  unsigned long CopyTableList(QVMData*) override { return 0; }
};

class FlClient : public Client {
 public:
  // The factory runs when SetUserInfo creates a worker. It copies the context's day figures and
  // the account's lastaccess address into this handle before returning the worker.
  FlClient() : client_(0, 0, nullptr) {
    client_.SetWorkerFactory([this](const FLWorkerContext& c) {
      days = c.days;
      lastaccess = &c.account->lastaccess;
      return std::make_unique<FlWorker>();
    });
  }
  bool Add(const char* name) override {
    tagAccountFLTrans a{};
    qvm::SetField(a.connection.name, name);
    qvm::SetField(a.homepath, "/srv/mirror");  // never empty: that would be the root of the file system
    return client_.SetUserInfo(0, &a) == 0;
  }
  void Minute() override { client_.OnMinute(); }
  // Returns the count of day rows in from..to, written to rows up to max. Both clients are asked
  // with the same first argument.
  long Totals(unsigned long from, unsigned long to, unsigned long max, tagTotalInfo* rows) override {
    return client_.GetTotalInfo(0xFFFFFFFFUL, from, to, max, rows);
  }

 private:
  CQVFLClient client_;
};

class DbClient : public Client {
 public:
  DbClient() : client_(nullptr) {
    client_.SetWorkerFactory([this](const DBWorkerContext& c) {
      days = c.days;
      lastaccess = &c.account->lastaccess;
      return std::make_unique<DbWorker>();
    });
  }
  bool Add(const char* name) override {
    auto a = std::make_unique<tagAccountDBTrans>();
    qvm::SetField(a->srvconn.name, name);
    return client_.SetUserInfo(0, a.get()) == 0;
  }
  void Minute() override { client_.OnMinute(); }
  long Totals(unsigned long from, unsigned long to, unsigned long max, tagTotalInfo* rows) override {
    return client_.GetTotalInfo(0xFFFFFFFFUL, from, to, max, rows);
  }

 private:
  CQVDBClient client_;
};

// One client kind: how to open it and where its account files and its list file lie. Each test
// runs once for every entry of kKinds.
struct Kind {
  const char* title;
  const char* accountFolder;  // under the install folder
  // Relative to the install folder as well. The list holds a line ending in "=ann|1" once ann is
  // saved.
  const char* listFile;
  std::function<std::unique_ptr<Client>()> open;
};

const Kind kKinds[] = {
    {"file transfer", "config/fltransfer/", "config/fltransfer.ini", [] { return std::make_unique<FlClient>(); }},
    {"database transfer", "config/dbtransfer/", "config/dbtransfer.ini",
     [] { return std::make_unique<DbClient>(); }},
};

class TransferAccounts : public ::testing::Test {
 protected:
  // QORSYS_HOME points at the temporary folder before the install folder is reset and
  // QVPlusInitialize runs, so both see it. The fixed clock dates today's record 20260704, the date
  // the totals test expects.
  void SetUp() override {
    ::setenv("QORSYS_HOME", tmp_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    QVPlusInitialize();
    SetTestClock(20260704, 120000);
  }
  void TearDown() override {
    QVTSetClock(0);
    ::unsetenv("QORSYS_HOME");
    // Resetting again after the variable is gone keeps a later test from inheriting the temporary
    // folder.
    qvplat::ResetInstallFolder();
  }
  TempFolder tmp_;
};

// Only dated records are days: a range from 0 lists no empty record.
TEST_F(TransferAccounts, TotalsListOnlyDatedDays) {
  // Only the 20260704 record exists. So 0..99999999 and 20260704..20260704 each give 1 row,
  // 20260705..99999999 and 0..20260703 give 0, and 0..0 gives 0 because no record is dated 0.
  const struct {
    unsigned long from, to;
    long rows;
  } cases[] = {
      {0, 0, 0}, {0, 99999999, 1}, {20260704, 20260704, 1}, {20260705, 99999999, 0}, {0, 20260703, 0},
  };
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.title);
    auto c = k.open();
    ASSERT_TRUE(c->Add("ann"));
    ASSERT_NE(c->days, nullptr);
    QVPSetTransInfo(c->days, 10, 20);  // today's record, the only one
    for (const auto& t : cases) {
      // The buffer and max exceed QVP_TRANS_DAYS by one, so the limit never caps the count being
      // checked.
      tagTotalInfo rows[QVP_TRANS_DAYS + 1];
      ASSERT_EQ(c->Totals(t.from, t.to, QVP_TRANS_DAYS + 1, rows), t.rows) << t.from << ".." << t.to;
      if (t.rows) {
        // Unary + turns the date field into a plain integer that EXPECT_EQ can take and print as a
        // number.
        EXPECT_EQ(+rows[0].day.date, 20260704u);
      }
    }
  }
}

// A minute writes an account's file, and the list file, only when it changed
// or went missing; a file that was not written keeps what another hand put in.
TEST_F(TransferAccounts, FilesAreWrittenOnlyWhenChangedOrMissing) {
  // Text that no client writes: if it is still there after a Minute, that file was not written.
  const std::string kForeign = "[account]\r\nforeign=1\r\n";
  // A file counts as written only when kForeign is gone and the saved text is present; a file with
  // neither counts as not written.
  auto written = [&](const std::string& path, const char* saved) {
    const std::string text = ReadAll(path);
    return text != kForeign && text.find(saved) != std::string::npos;
  };
  struct Case {
    const char* what;
    std::function<void(Client&, const std::string& account, const std::string& list)> change;
    bool accountWritten, listWritten;
  };
  // Only a missing list file rewrites the list. The account file is rewritten when the day figures
  // change, when lastaccess is given the current tick, or when the file itself is removed.
  const Case cases[] = {
      {"nothing changed", [](Client&, const std::string&, const std::string&) {}, false, false},
      {"day figures changed", [](Client& c, const std::string&, const std::string&) { QVPRptTranslogin(c.days); },
       true, false},
      {"run ended", [](Client& c, const std::string&, const std::string&) { *c.lastaccess = TMTick.load(); }, true,
       false},
      {"account file missing", [](Client&, const std::string& account, const std::string&) { fs::remove(account); },
       true, false},
      {"list file missing", [](Client&, const std::string&, const std::string& list) { fs::remove(list); }, false,
       true},
  };
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.title);
    auto c = k.open();
    ASSERT_TRUE(c->Add("ann"));
    // This first Minute takes care of the initial save, so what each case's Minute writes follows
    // from that case's change alone.
    c->Minute();
    const std::string account = tmp_ / (std::string(k.accountFolder) + "ann.ini");
    const std::string list = tmp_ / k.listFile;
    for (const Case& t : cases) {
      SCOPED_TRACE(t.what);
      // Both files get the foreign text before every case, so a file that the next Minute leaves
      // alone still reads kForeign afterwards.
      std::ofstream(account, std::ios::binary) << kForeign;
      std::ofstream(list, std::ios::binary) << kForeign;
      t.change(*c, account, list);
      c->Minute();
      EXPECT_EQ(written(account, "property="), t.accountWritten);
      EXPECT_EQ(written(list, "=ann|1\r\n"), t.listWritten);
    }
  }
}

}  // namespace
