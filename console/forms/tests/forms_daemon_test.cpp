// The forms that talk to a daemon, against a real qordaemon in a temporary
// install folder and the private MariaDB server: the remote folder tree
// (command 2003) and the table download form (command 3554).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "conforms/remote_dir_form.h"
#include "conforms/table_down_form.h"
#include "admin_session.h"
#include "daemon_install.h"
#include "temp_folder.h"
#include "test_server.h"

namespace {

class FormsDaemonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new DaemonInstall(CONFORMS_BIN_DIR);
    ASSERT_TRUE(daemon_->Start());
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void SetUp() override {
    LogonAdmin(&connection, daemon_->Port());
  }
  static DaemonInstall* daemon_;
  QuietOwner owner;
  CSrvConnect connection{&owner};
};
DaemonInstall* FormsDaemonTest::daemon_ = nullptr;

std::vector<std::string> Names(const CDlgRemoteDirForm& f, int item) {
  std::vector<std::string> names;
  for (int child : f.At(item).children) names.push_back(f.At(child).name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FormsDaemonTest, RemoteFolderTree) {
  TempFolder dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "data/in");
  fs::create_directories(dir / "data/empty");
  fs::create_directories(dir / "data/\xE9\x81\x8B/deep");  // 運: GBK DF 5C, a '\' trail byte
  std::ofstream(dir / "data/file.txt") << "x";
  // The start path as a Windows-minded operator types it.
  std::string start = dir / "data\\in";
  for (char& c : start)
    if (c == '/') c = '\\';
  CDlgRemoteDirForm form(&connection, start, 0);
  std::vector<int> opened;
  ASSERT_TRUE(form.Open(&opened));
  ASSERT_GE(opened.size(), 3u);
  EXPECT_EQ(form.PathText(), dir / "data/in/");
  EXPECT_EQ(form.PathOf(opened.back()), dir / "data/in/");
  const int data = form.At(opened.back()).parent;
  // Folders only (list-files word 0): the file is not listed.
  EXPECT_EQ(Names(form, data), (std::vector<std::string>{"empty", "in", "\xDF\x5C"}));
  // A folder made after the first listing shows when the folder is expanded again.
  fs::create_directories(dir / "data/later");
  const int before = form.Listings();
  form.Expand(data);
  EXPECT_EQ(form.Listings(), before + 1);
  EXPECT_EQ(Names(form, data), (std::vector<std::string>{"empty", "in", "later", "\xDF\x5C"}));
  for (int child : form.At(data).children) {
    const std::string& name = form.At(child).name;
    form.Expand(child);
    form.Select(child);
    if (name == "empty") {
      EXPECT_TRUE(form.At(child).children.empty());
    }
    if (name == "\xDF\x5C") {
      // Listed whole, and its path goes back to the daemon byte for byte.
      EXPECT_EQ(form.PathText(), dir / "data/\xDF\x5C/");
      EXPECT_EQ(Names(form, child), (std::vector<std::string>{"deep"}));
    }
  }
  // A start path that does not exist opens as deep as it matches.
  CDlgRemoteDirForm partial(&connection, dir / "data/nothere/in", 0);
  ASSERT_TRUE(partial.Open());
  EXPECT_EQ(partial.PathText(), dir / "data/");
}

TEST_F(FormsDaemonTest, NoFirstListingCancels) {
  CSrvConnect closed(&owner);  // never connected
  CDlgRemoteDirForm form(&closed, "/tmp", 0);
  EXPECT_FALSE(form.Open());
  EXPECT_EQ(form.PathText(), "/tmp");
}

TEST_F(FormsDaemonTest, TableColumnsFromTheDaemon) {
  const TestServer& server = TestServer::Get();
  server.Cli("DROP TABLE IF EXISTS c28down; CREATE TABLE c28down (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL,"
             " memo VARCHAR(80) NULL);");
  const tagDBConnInfo db = server.MysqlInfo();
  uint32_t result = 99;
  const std::vector<tagTableStru> columns = ReadTableColumns(connection.GetDbsTableStru(db, "c28down"), &result);
  // 405: the table has no stamp column, which the download dialog does not need.
  ASSERT_TRUE(result == 0 || result == 405) << result;
  ASSERT_EQ(columns.size(), 3u);
  tagDBTableRule slot{};
  for (int i = 0; i < 2; ++i) {
    slot.period[i].end = 235959;
    slot.period[i].interval = 60 * (i + 1);
  }
  const tagDBTableRule before = slot;
  CDlgTableDownForm form = CDlgTableDownForm::FromRecord(slot, "c28down", &columns, db.kind);
  ASSERT_EQ(form.rows.size(), 3u);
  EXPECT_TRUE(form.rows[0].checked && form.rows[0].required && form.rows[0].key && form.rows[0].notNull);
  EXPECT_TRUE(form.rows[1].checked && form.rows[1].required && !form.rows[1].key);
  EXPECT_FALSE(form.rows[2].checked || form.rows[2].required || form.rows[2].notNull);
  EXPECT_EQ(form.rows[0].type, "int");
  EXPECT_EQ(form.rows[1].type.substr(0, 7), "varchar");
  EXPECT_EQ(form.fieldMode, 0);
  // Field mode 1 with nothing checked is refused and the slot stays.
  CDlgTableDownForm empty = form;
  empty.fieldMode = 1;
  empty.CheckAll(false);
  EXPECT_EQ(empty.ToRecord(&slot), kTableDownNothingChosen);
  // Window edits of a cancelled dialog never reach the slot.
  empty.DeleteWindow(0);
  EXPECT_EQ(std::memcmp(&slot, &before, sizeof slot), 0);
  ASSERT_EQ(form.ToRecord(&slot), kTableDownOk);
  EXPECT_STREQ(slot.columns, ",id|");
  EXPECT_STREQ(slot.name, "c28down");
  EXPECT_EQ(+slot.period[1].interval, 120u);
  server.Cli("DROP TABLE c28down;");
}

}  // namespace
