// File-service commands spoken by a file client over TCP: the path check of
// every command in each command's refusal form, listings, pieces read and
// written, the quota, and the effects on the online registry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "handlers_test_env.h"
#include "platform/files.h"
#include "qvdaemon/command_records.h"
#include "qvfile/file_find.h"
#include "qvfile/file_time.h"
#include "qvfile/quota.h"
#include "qvflclt/fl_client.h"
#include "qvflsrv/fl_records.h"
#include "qvflsrv/fl_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvrecords/file_rules.h"

namespace {

// Reads the native-order 32-bit word at a byte offset of a reply. An offset whose four bytes would
// run past the end yields 0 instead of reading out of range.
uint32_t Word(const std::string& data, size_t offset) {
  uint32_t v = 0;
  if (offset + 4 <= data.size()) std::memcpy(&v, data.data() + offset, 4);
  return v;
}

// Every folder right these tests grant in one mask; the two hidden-entry bits are not part of it.
constexpr uint32_t kAllRights = QV_MAP_SUBFOLDERS | QV_MAP_READ | QV_MAP_WRITE | QV_MAP_DELETE |
                                QV_MAP_MAKE_FOLDER | QV_MAP_REMOVE_FOLDER;

// One file-service account as the tests describe it. AddAccount stores it, and Client logs on with
// its name, its type and the fixed password "pw". Fields are filled by position, so a brace list
// of five entries leaves user empty.
struct Account {
  const char* name;
  // Goes both into the record and into the logon block. The cases show type 1 accounts refused
  // reads even with the read bit, and type 0 accounts refused moves even with the write bit.
  uint32_t type;
  uint32_t access;
  const char* home;  // below the install folder; "" for none
  // Quota of the home in megabytes; with 1, a write announcing a 2 MiB total is refused.
  uint32_t quotaMB;
  const char* user = "";  // the operating-system user of a home on a share
};

// The result of a file command in its own reply form: a listing refusal is one
// zero byte and the code, a read answers its head and one more byte.
uint32_t ResultOf(uint32_t command, const std::optional<std::string>& reply) {
  // No reply means the daemon closed the connection, which the tests expect as kClosed.
  if (!reply) return kClosed;
  // A refused listing is exactly five bytes, a zero byte and then the code; a reply of any other
  // shape counts as 0. A five-byte reply of a zero byte followed by 209 yields 209.
  if (command == 3224) return reply->size() == 5 && (*reply)[0] == '\0' ? Word(*reply, 1) : 0;
  // A read reply carries a whole tagFileReadHead and one more byte even when refused, so anything
  // shorter is treated as a closed connection.
  if (command == 3225 && reply->size() < sizeof(tagFileReadHead) + 1) return kClosed;
  // Other commands put their result in the first word; a reply under four bytes also counts as
  // closed.
  return reply->size() >= 4 ? Word(*reply, 0) : kClosed;
}

// Fixture for file-client commands: each test gets its own data folder, adds file-service accounts
// whose homes lie in it, and talks to the daemon through Console connections on port_.
class FileCommands : public DaemonTest {
 protected:
  // Account folders lie beside the install folder, never inside it: the
  // daemon refuses those.
  std::string Path(const std::string& relative) const { return data_.Path() + relative; }
  // Relative paths here start with '/', as in "/acct/f", because Path joins them to the folder
  // without adding a separator.
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Path(relative)); }
  // Temporary folder under which each test makes every account home and test file.
  TempFolder data_;

  // Stores the account directly in the file service instead of through a console. An empty home
  // leaves homepath.path zeroed, which the homeless cases rely on.
  void AddAccount(const Account& a) {
    tagAccountFLService r{};
    qvm::SetField(r.name, a.name);
    qvm::SetField(r.password, "pw");
    r.expiry = 99991231;
    r.cardPolicy = 1;
    r.type = a.type;
    r.homepath.access = a.access;
    r.homepath.quotaMB = a.quotaMB;
    if (a.home[0]) qvm::SetField(r.homepath.path, Path(a.home));
    qvm::SetField(r.louser, a.user);
    // ASSERT inside a void helper leaves only this helper on failure; the account name tags the
    // message.
    ASSERT_EQ(sys_->FLService()->SetUserInfo(0, &r), 0u) << a.name;
  }
  // A file client logged on as the account.
  std::unique_ptr<Console> Client(const Account& a) {
    // Adds the record first, then opens a new TCP connection and logs on with command 3221 as a
    // file client.
    AddAccount(a);
    auto c = std::make_unique<Console>(port_);
    tagReqSafeLogin block{};
    qvm::SetField(block.user, a.name);
    qvm::SetField(block.password, "pw");
    block.type = static_cast<uint8_t>(a.type);
    block.kind = QVD_CLIENT_FILE;
    auto reply = c->Call(3221, block);
    // An EXPECT, not an ASSERT, so a failed logon is reported with the account name while the test
    // goes on with the connection.
    EXPECT_TRUE(reply && reply->size() == sizeof(tagFLLogonReply) && Word(*reply, 0) == 0) << a.name;
    return c;
  }
  // Sends one command in its own request form, picking the structure by command number; offset and
  // length matter only for 3225 reads.
  std::optional<std::string> Request(Console& c, uint32_t command, const char* path, uint64_t offset = 0,
                                     uint32_t length = 0) {
    if (command == 3225) {
      tagFileReadRequest r{};
      qvm::SetField(r.path, path);
      r.offset = offset;
      r.length = length;
      return c.Call(3225, r);
    }
    // A write probe goes through Write with no data and a total of 0. Where writing is allowed, it
    // leaves an empty file under the path, as /acct/n in the path-check test.
    if (command == 3226) return Write(c, path, "", 0, 0);
    tagFilePathRequest r{};
    qvm::SetField(r.path, path);
    // Listing, delete, make and the other path commands share tagFilePathRequest; its word stays 0
    // here.
    return c.Call(command, r);
  }
  // Builds a write piece: a tagFileWriteHead, the data, and one trailing zero byte. cut drops that
  // many bytes from the end, so the body is shorter than the head announces.
  std::optional<std::string> Write(Console& c, const char* path, const std::string& data, uint64_t offset,
                                   uint64_t total, uint64_t fileTime = 0, uint32_t modifyTime = 0,
                                   uint32_t attributes = 0, int cut = 0) {
    tagFileWriteHead head{};
    qvm::SetField(head.path, path);
    // total is the size of the whole file and offset where this piece goes. length comes from the
    // data, so a 3-byte piece at offset 5 with total 8 ends the file.
    head.total = total;
    head.offset = offset;
    head.length = static_cast<uint32_t>(data.size());
    head.attributes = attributes;
    head.lastWrite = fileTime;
    // The single modifyTime argument sets both the modification word and the access word; the
    // access-time test builds its own head to set them apart.
    head.modifyTime = head.accessTime = modifyTime;
    std::string body(reinterpret_cast<const char*>(&head), sizeof head);
    body += data;
    // With cut=1 this terminator is missing, and the daemon closes the connection, as
    // WritesSetTimesAndReadOnly checks.
    body += '\0';
    body.resize(body.size() - cut);
    return c.Call(3226, body.data(), body.size());
  }
  void Put(const std::string& relative, const std::string& content) {
    // Creates the parent folders first, so Put("/acct/sub/f", ...) works on a fresh data folder.
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    std::ofstream(Path(relative), std::ios::binary) << content;
  }
  std::string Content(const std::string& relative) {
    // A missing file opens as a failed stream and reads back as "" without throwing.
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names of a listing reply, walking GBK characters for the '\' that ends each.
  static std::vector<std::string> Names(const std::string& listing) {
    // Each entry is a 24-byte head followed by the name and a '\'. The loop stops once no more
    // than a head's worth of bytes remains, so the listing's closing zero byte is never taken as
    // an entry. A single entry "ab" gives 24+3+1 = 28 bytes: the name ends at 26, at becomes 27,
    // and 27+24 is not below 28.
    std::vector<std::string> names;
    size_t at = 0;
    while (at + sizeof(tagQVPListHeadBytes) < listing.size()) {
      size_t i = at + sizeof(tagQVPListHeadBytes);
      std::string name;
      while (i < listing.size() && listing[i] != '\\') {
        const unsigned char lead = static_cast<unsigned char>(listing[i]);
        // A GBK lead byte (0x81 to 0xFE) takes its trail byte with it, so a trail byte of 0x5C
        // stays in the name instead of ending it. A lead byte in the last position is taken alone.
        const size_t step = lead >= 0x81 && lead <= 0xFE && i + 1 < listing.size() ? 2 : 1;
        name.append(listing, i, step);
        i += step;
      }
      names.push_back(name);
      // Steps past the '\' that ended the name.
      at = i + 1;
    }
    return names;
  }
  // Gives Names the 24-byte size of each listing entry's head; member function bodies see it
  // although it is declared below them.
  struct tagQVPListHeadBytes {
    char bytes[24];
  };
};

TEST_F(FileCommands, PathsOutsideWhatTheAccountMayUseAreRefusedInEachReplyForm) {
  // Reads only, in the home folder itself. "f" and "/f" both reach /acct/f, while sub-folder
  // paths, "..", drive letters, host names and control characters answer 209.
  const Account reader{"reader", 0, QV_MAP_READ, "/acct", 0};
  // Type 1 with every right but QV_MAP_SUBFOLDERS: it may write "n" but not "sub/n", and its read
  // of "f" is refused.
  const Account writer{"writer", 1, kAllRights & ~QV_MAP_SUBFOLDERS, "/acct", 0};
  // Every right, so sub-folder writes and listings pass. Even so, its read of sub\f is refused,
  // and "sub/../.." still cannot climb out.
  const Account deep{"deep", 1, kAllRights | QV_MAP_READ, "/acct", 0};
  // No home folder at all, so even the listing of "" is refused.
  const Account homeless{"homeless", 0, kAllRights, "", 0};
  Put("/acct/f", "data");
  Put("/acct/sub/f", "data");
  struct Case {
    const Account* account;
    uint32_t command;
    const char* path;
    uint32_t result;
  } cases[] = {
      {&reader, 3225, "f", 0},           {&reader, 3225, "/f", 0},          {&reader, 3225, "..", 209},
      {&reader, 3225, "../acct/f", 209}, {&reader, 3225, "\\..\\f", 209},   {&reader, 3225, "C:", 209},
      {&reader, 3225, "C:\\f", 209},     {&reader, 3225, "//host/f", 209},  {&reader, 3225, "f\x01", 209},
      {&reader, 3225, "sub/f", 209},     {&reader, 3225, "sub\\f", 209},    {&reader, 3224, "sub/", 209},
      {&reader, 3224, "", 0},            {&reader, 3224, "..", 209},        {&reader, 3226, "n", 209},
      {&writer, 3226, "n", 0},           {&writer, 3226, "sub/n", 209},     {&writer, 3225, "f", 209},
      {&deep, 3226, "sub/n", 0},         {&deep, 3225, "sub\\f", 209},      {&deep, 3224, "sub/", 0},
      {&deep, 3224, "sub/../..", 209},   {&homeless, 3224, "", 209},        {&homeless, 3225, "f", 209},
  };
  // One logged-on client per account, opened before any case runs and shared by all of that
  // account's cases.
  std::map<const Account*, std::unique_ptr<Console>> clients;
  for (const Account* a : {&reader, &writer, &deep, &homeless}) clients[a] = Client(*a);
  for (const auto& c : cases) {
    auto reply = Request(*clients[c.account], c.command, c.path);
    EXPECT_EQ(ResultOf(c.command, reply), c.result) << c.account->name << " " << c.command << " " << c.path;
    // A refused read keeps the full read form, a head plus one byte.
    if (c.command == 3225 && reply) {
      EXPECT_GE(reply->size(), sizeof(tagFileReadHead) + 1);
    }
  }
  // A path without a leading '/' names its entry inside the home folder, never a sibling.
  EXPECT_TRUE(Exists("/acct/n"));
  // Made by deep's "sub/n" write, after writer's attempt at the same path was refused.
  EXPECT_TRUE(Exists("/acct/sub/n"));
  // This would exist if the home path and "n" were joined without a separator.
  EXPECT_FALSE(Exists("/acctn"));
}

// Neither a connection that never logged on nor a logged-on console is a file client, so both get
// each command's refusal in its own reply form.
TEST_F(FileCommands, OthersThanFileClientsGetTheRefusalForms) {
  Console anonymous(port_);
  auto admin = Admin();
  for (Console* c : {&anonymous, admin.get()}) {
    auto listing = Request(*c, 3224, "");
    ASSERT_TRUE(listing);
    // The listing refusal: a zero byte followed by the code, five bytes in all.
    EXPECT_EQ(*listing, std::string("\0\xd1\0\0\0", 5));
    auto read = Request(*c, 3225, "f");
    ASSERT_TRUE(read);
    // A refused read is still a full head and one byte, with the code in its first word.
    EXPECT_EQ(read->size(), sizeof(tagFileReadHead) + 1);
    EXPECT_EQ(Word(*read, 0), 209u);
    EXPECT_EQ(ResultOf(3226, Request(*c, 3226, "f")), 209u);
  }
}

// Type 0 with sub-folder and read rights, so "gone" can be listed before it is removed.
TEST_F(FileCommands, MissingFolderAndNonRegularFilesAnswer301) {
  auto c = Client({"deep", 0, QV_MAP_SUBFOLDERS | QV_MAP_READ, "/acct", 0});
  Put("/acct/gone/f", "x");
  // The first listing must succeed, so the 301 below comes from the removal and not from a
  // refusal.
  ASSERT_EQ(ResultOf(3224, Request(*c, 3224, "gone")), 0u);
  std::filesystem::remove_all(Path("/acct/gone"));
  EXPECT_EQ(ResultOf(3224, Request(*c, 3224, "gone")), 301u);
  // A FIFO is not a regular file: both the read and the write on it answer 301.
  ASSERT_EQ(mkfifo(Path("/acct/pipe").c_str(), 0644), 0);
  EXPECT_EQ(ResultOf(3225, Request(*c, 3225, "pipe", 0, 10)), 301u);
  // A second account, of type 1 with every right, makes the write attempt.
  auto w = Client({"w", 1, kAllRights, "/acct", 0});
  EXPECT_EQ(ResultOf(3226, Write(*w, "pipe", "x", 0, 1)), 301u);
  EXPECT_EQ(ResultOf(3225, Request(*c, 3225, "missing", 0, 10)), 301u);
}

TEST_F(FileCommands, AHomeOnAShareIsUsedOnlyWhileMounted) {
  Put("/acct/f", "x");
  // The sixth field sets an operating-system user, which marks the home as lying on a share.
  auto c = Client({"shared", 0, QV_MAP_READ, "/acct", 0, "alice"});
  // The home folder lies on the file system of '/': the share is not mounted.
  EXPECT_EQ(*Request(*c, 3224, ""), std::string("\0\x2d\x01\0\0", 5));
  // Reads are refused with 301 as well while the share is not mounted.
  EXPECT_EQ(ResultOf(3225, Request(*c, 3225, "f", 0, 1)), 301u);
  // A home on a file system of its own is served.
  const std::string mounted = "/dev/shm/qvshare" + std::to_string(getpid());
  // Without a separate /dev/shm mount the rest cannot run, so the test ends here as skipped.
  if (!qvplat::IsOnOwnMount("/dev/shm")) GTEST_SKIP() << "/dev/shm is not a mount of its own";
  std::filesystem::create_directories(mounted);
  std::ofstream(mounted + "/f") << "x";
  tagUserList rows[2]{};
  // The store holds only the account "shared", read back so that its home can be moved to the
  // mounted folder.
  ASSERT_EQ(sys_->FLService()->GetUserList(rows, nullptr, 2), 1u);
  tagAccountFLService account{};
  uint32_t version = 0;
  ASSERT_EQ(sys_->FLService()->GetAccountInfo(rows[0].id, &account, version), 0u);
  qvm::SetField(account.homepath.path, mounted);
  // The client c stays logged on without reconnecting; the next two requests show it is already
  // served from the new home.
  ASSERT_EQ(sys_->FLService()->SetUserInfo(account.id, &account), 0u);
  EXPECT_EQ(ResultOf(3225, Request(*c, 3225, "f", 0, 1)), 0u);
  EXPECT_EQ(ResultOf(3224, Request(*c, 3224, "")), 0u);
  // Removed explicitly, since this folder lies outside data_.
  std::filesystem::remove_all(mounted);
}

TEST_F(FileCommands, ListingFollowsMasksAndVisibilityBits) {
  Put("/acct/plain", "1");
  Put("/acct/.hidden", "1");
  Put("/acct/\xe9\x81\x8b", "1");  // on disk in UTF-8; in GBK DF 5C, whose trail byte is '\'
  // A name containing a backslash on disk; neither listing below contains it.
  Put("/acct/back\\slash", "1");
  std::filesystem::create_directories(Path("/acct/.hdir"));
  auto plain = Client({"plain", 0, QV_MAP_READ, "/acct", 0});
  // The two hidden-entry bits let this account see dot-named files and folders.
  auto shows = Client({"shows", 0, QV_MAP_READ | QV_MAP_HIDDEN_FILES | QV_MAP_HIDDEN_FOLDERS, "/acct", 0});
  auto a = Request(*plain, 3224, "");
  // "/" and "" both list the home folder.
  auto b = Request(*shows, 3224, "/");
  ASSERT_TRUE(a && b);
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // The UTF-8 name on disk comes back in GBK, and Names keeps its 0x5C trail byte inside the name.
  EXPECT_EQ(sorted(Names(*a)), (std::vector<std::string>{"plain", "\xdf\x5c"}));
  EXPECT_EQ(sorted(Names(*b)), (std::vector<std::string>{".hdir", ".hidden", "plain", "\xdf\x5c"}));
  // Whatever its entries, a listing reply ends with a zero byte.
  EXPECT_EQ(a->back(), '\0');
  // The name listed reaches the same file.
  EXPECT_EQ(ResultOf(3225, Request(*plain, 3225, "\xdf\x5c", 0, 10)), 0u);
}

TEST_F(FileCommands, PiecesReadBackWithTheTimeOnlyOnTheLast) {
  // 3 MiB and 17 bytes, or 3145745 bytes. With pieces of at most 1046528 bytes this takes three
  // full pieces (3139584 bytes) and a last one of 6161.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // A byte pattern that changes along the file, so a piece read from the wrong offset would not
  // match.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 1000);
  Put("/acct/big", content);
  const time_t when = 1797206400;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  // Sets both file times to a known value, so the time in the last read head can be compared.
  ASSERT_EQ(utimensat(AT_FDCWD, Path("/acct/big").c_str(), times, 0), 0);
  auto c = Client({"reader", 0, QV_MAP_READ, "/acct", 0});
  std::string got;
  tagFileReadHead head{};
  while (true) {
    // Asks for 2000000 bytes each time, starting at the offset read so far; the daemon returns
    // fewer.
    auto reply = Request(*c, 3225, "big", got.size(), 2000000);
    ASSERT_TRUE(reply);
    std::memcpy(&head, reply->data(), sizeof head);
    ASSERT_EQ(head.result, 0u);
    // The reply is the head, exactly head.n data bytes and one trailing byte.
    ASSERT_EQ(reply->size(), sizeof head + head.n + 1);
    EXPECT_LE(head.n, 1046528u);
    got.append(*reply, sizeof head, head.n);
    if (got.size() == content.size()) break;
    // Only the last piece may be shorter; every earlier one is exactly 1046528 bytes.
    EXPECT_EQ(head.n, 1046528u);
    // On pieces before the last, the 16 head bytes from offset 8 are zero.
    EXPECT_EQ(std::string(reply->data() + 8, 16), std::string(16, '\0'));
  }
  EXPECT_TRUE(got == content);
  EXPECT_EQ(head.lastWrite, QVFFileTimeFromSeconds(when));
  // On the last piece both packed words are all ones.
  EXPECT_EQ(head.packed[0], 0xFFFFFFFFu);
  EXPECT_EQ(head.packed[1], 0xFFFFFFFFu);
  // A read starting exactly at the end answers 0 with no data and still carries the time.
  auto atEnd = Request(*c, 3225, "big", content.size(), 10);
  ASSERT_TRUE(atEnd);
  std::memcpy(&head, atEnd->data(), sizeof head);
  EXPECT_EQ(head.result, 0u);
  EXPECT_EQ(head.n, 0u);
  EXPECT_EQ(head.lastWrite, QVFFileTimeFromSeconds(when));
  // A read starting one byte past the end answers 302.
  EXPECT_EQ(ResultOf(3225, Request(*c, 3225, "big", content.size() + 1, 10)), 302u);
  // One download counted in the registry.
  tagOnlineInfo info{};
  ASSERT_EQ(sys_->FLService()->Online().GetList(&info, 1), 1u);
  EXPECT_EQ(info.count2, 2u);
  // The download amount equals the file's size, although the read at the end was sent as well.
  EXPECT_EQ(info.amount2, content.size());
  EXPECT_EQ(info.status, 3u);
}

TEST_F(FileCommands, WritesSetTimesAndReadOnly) {
  auto c = Client({"writer", 1, kAllRights, "/acct", 0});
  // A write with no data and a total of 0 still creates the file, empty.
  EXPECT_EQ(ResultOf(3226, Write(*c, "empty", "", 0, 0)), 0u);
  EXPECT_TRUE(Exists("/acct/empty"));
  EXPECT_EQ(Content("/acct/empty"), "");
  // A body one byte short closes the connection.
  EXPECT_EQ(ResultOf(3226, Write(*c, "short", "abc", 0, 3, 0, 0, 0, 1)), kClosed);
  // The cut piece left nothing under the name.
  EXPECT_FALSE(Exists("/acct/short"));

  // A new client is needed, because the cut piece closed the first one's connection.
  auto w = Client({"writer2", 1, kAllRights, "/acct", 0});
  const int64_t t1 = 1797206400, t2 = 1700000000;
  // First of two pieces of an 8-byte file: "hello" at offset 0, then "abc" at offset 5.
  ASSERT_EQ(ResultOf(3226, Write(*w, "a", "hello", 0, 8, QVFFileTimeFromSeconds(t1), 0, QVF_READONLY)), 0u);
  ASSERT_EQ(ResultOf(3226, Write(*w, "a", "abc", 5, 8, QVFFileTimeFromSeconds(t1), 0, QVF_READONLY)), 0u);
  EXPECT_EQ(Content("/acct/a"), "helloabc");
  struct stat st {};
  ASSERT_EQ(stat(Path("/acct/a").c_str(), &st), 0);
  // The modification time comes from the lastWrite file time sent with the pieces.
  EXPECT_EQ(st.st_mtime, t1);
  // QVF_READONLY clears every write bit of the mode.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // With lastWrite 0, the modifyTime word (t2, in seconds) sets the time instead.
  ASSERT_EQ(ResultOf(3226, Write(*w, "b", "x", 0, 1, 0, static_cast<uint32_t>(t2))), 0u);
  ASSERT_EQ(stat(Path("/acct/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, t2);
  // Without the read-only attribute the owner write bit stays set.
  EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST_F(FileCommands, QuotaHoldsForEveryPiece) {
  // A quota of 1 MB for the home.
  auto c = Client({"quota", 1, kAllRights, "/acct", 1});
  // A total of 2 MiB exceeds the quota, so even the first 1-byte piece is refused and nothing is
  // created.
  EXPECT_EQ(ResultOf(3226, Write(*c, "big", "x", 0, 2 * 1048576)), 305u);
  EXPECT_FALSE(Exists("/acct/big"));
  // The first half of a 1000-byte file, well inside the quota.
  ASSERT_EQ(ResultOf(3226, Write(*c, "f", std::string(500, 'a'), 0, 1000)), 0u);
  // Beyond its own total, and a changed total checked as a first piece.
  EXPECT_EQ(ResultOf(3226, Write(*c, "f", std::string(600, 'b'), 500, 1000)), 305u);
  EXPECT_EQ(ResultOf(3226, Write(*c, "f", std::string(100, 'b'), 500, 2 * 1048576)), 305u);
  // The file stands under its name only once whole.
  EXPECT_FALSE(Exists("/acct/f"));
  // The last 500 bytes complete the file, which then appears with all 1000 bytes.
  EXPECT_EQ(ResultOf(3226, Write(*c, "f", std::string(500, 'b'), 500, 1000)), 0u);
  EXPECT_EQ(std::filesystem::file_size(Path("/acct/f")), 1000u);
}

// Totals and offsets chosen so that a sum wraps past 2^64; a home that holds
// most of its quota already before its first check; pieces written into a
// sub-folder, which moves no time of the home folder itself.
TEST_F(FileCommands, QuotaArithmeticAndTheFigureHold) {
  // 900 KiB is already held before the client logs on with a quota of 2 MB.
  Put("/acct/held", std::string(900 * 1024, 'h'));
  auto c = Client({"quota", 1, kAllRights, "/acct", 2});
  // With 900 KiB held, "near" asks for 900+1200 = 2100 KiB and is refused. "fits" brings the home
  // to 1900 KiB and is accepted, after which "more" would reach 2200 KiB and is refused. Both wrap
  // cases must be refused although their sums overflow to small numbers.
  struct Case {
    const char* what;
    const char* path;
    uint64_t offset, total;
    uint32_t length, result;
  } cases[] = {
      {"a total near the quota left", "near", 0, 1200 * 1024, 10, 305},
      {"a total that fits", "fits", 0, 1000 * 1024, 1000 * 1024, 0},
      {"the home is full now", "more", 0, 300 * 1024, 10, 305},
      {"a total of 2^64-1 on what is held", "wrap", 0, UINT64_MAX, 10, 305},
      {"an offset that wraps", "wrap", UINT64_MAX, 10, 1, 305},
  };
  // Shortens the quota pass pause for these cases; it is set back to 3000 after them.
  QVFQuotaSetPassPause(20);
  for (const Case& k : cases) {
    // What the home holds is known before a total is added to it.
    for (int waited = 0; QVFQuotaSize(Path("/acct").c_str()) == 0 && waited < 30000; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A piece of length bytes at the case's offset; for "fits" this piece is the whole file.
    const std::string data(k.length, 'd');
    EXPECT_EQ(ResultOf(3226, Write(*c, k.path, data, k.offset, k.total)), k.result) << k.what;
  }
  QVFQuotaSetPassPause(3000);
  // Neither wrap case left a file behind.
  EXPECT_FALSE(Exists("/acct/wrap"));
  // Pieces into a sub-folder count at once, before any scan sees them.
  std::filesystem::remove(Path("/acct/fits"));
  std::filesystem::remove(Path("/acct/held"));
  // A second home, with its sub-folder made before the client logs on.
  std::filesystem::create_directories(Path("/acct2/sub"));
  // Quota 1 MB: 600 KiB in sub/a is accepted, and another 600 KiB total in sub/b is refused.
  auto d = Client({"deep", 1, kAllRights, "/acct2", 1});
  ASSERT_EQ(ResultOf(3226, Write(*d, "sub/a", std::string(600 * 1024, 'a'), 0, 600 * 1024)), 0u);
  EXPECT_EQ(ResultOf(3226, Write(*d, "sub/b", std::string(10, 'b'), 0, 600 * 1024)), 305u);
}

}  // namespace

namespace {

// Adds helpers for the path commands that carry a word, and for 3229, which moves an entry or sets
// its times.
class FileChanges : public FileCommands {
 protected:
  std::optional<std::string> Flagged(Console& c, uint32_t command, const char* path, uint32_t word) {
    tagFilePathRequest r{};
    qvm::SetField(r.path, path);
    // For 3227 a nonzero word deletes a folder and 0 deletes a file; 3228 is sent with 0.
    r.word = word;
    return c.Call(command, r);
  }
  std::optional<std::string> Move(Console& c, const char* from, const char* to, uint64_t fileTime = 0,
                                  uint32_t modifyTime = 0) {
    // An empty newPath leaves the entry where it is, so only its times are applied.
    tagFileMoveRequest r{};
    qvm::SetField(r.oldPath, from);
    qvm::SetField(r.newPath, to);
    r.lastWrite = fileTime;
    r.modifyTime = modifyTime;
    return c.Call(3229, r);
  }
};

TEST_F(FileChanges, DeleteAndMakeAnswerRealResults) {
  auto c = Client({"all", 1, kAllRights, "/acct", 0});
  Put("/acct/f", "x");
  Put("/acct/d/inner", "x");
  struct Case {
    uint32_t command;
    const char* path;
    uint32_t word;  // 3227: is a folder
    uint32_t result;
    bool existsAfter;
  } cases[] = {
      {3227, "f", 1, 304, true},      // a file removed as a folder
      {3227, "d", 0, 304, true},      // a folder removed as a file
      {3228, "f", 0, 304, true},      // a folder made where a file stands
      {3227, "f", 0, 0, false},       {3227, "f", 0, 0, false},  // what is gone answers 0 again
      {3227, "d", 1, 0, false},       {3227, "d", 1, 0, false},
      {3228, "n", 0, 0, true},        {3228, "n", 0, 0, true},   // a folder that exists answers 0
      {3227, "..", 1, 209, false},
  };
  // The cases run in order, so each one sees what the earlier ones left on disk.
  for (const auto& k : cases) {
    EXPECT_EQ(ResultOf(k.command, Flagged(*c, k.command, k.path, k.word)), k.result) << k.command << " " << k.path;
    // The existence check is skipped for the refused "..", since /acct/.. names the data folder,
    // which exists.
    if (k.result != 209) {
      EXPECT_EQ(Exists(std::string("/acct/") + k.path), k.existsAfter) << k.command << " " << k.path;
    }
  }
  // "n" was made as a folder, not a file.
  EXPECT_TRUE(std::filesystem::is_directory(Path("/acct/n")));
}

TEST_F(FileChanges, MovesNeedWriteAndDeleteRights) {
  // Every right except delete.
  auto noDelete = Client({"nodel", 1, kAllRights & ~QV_MAP_DELETE, "/acct", 0});
  auto all = Client({"all", 1, kAllRights, "/acct", 0});
  auto reader = Client({"reader", 0, QV_MAP_READ | QV_MAP_WRITE, "/acct", 0});
  auto typeTwo = Client({"two", 2, kAllRights, "/acct", 0});
  auto homeless = Client({"homeless", 1, kAllRights, "", 0});
  Put("/acct/a", "a");
  Put("/acct/b", "b");
  Put("/acctx", "sibling");
  // A type 0 account is refused moves even with the write bit.
  EXPECT_EQ(ResultOf(3229, Move(*reader, "a", "c")), 209u);
  EXPECT_EQ(ResultOf(3229, Move(*reader, "a", "", 0, 1600000000)), 209u);  // times need the write right too
  EXPECT_EQ(ResultOf(3229, Move(*typeTwo, "a", "c")), 209u);
  EXPECT_EQ(ResultOf(3229, Move(*homeless, "a", "c")), 209u);
  // Moves that reach the sibling /acctx through ".." are refused in either direction.
  EXPECT_EQ(ResultOf(3229, Move(*all, "a", "../acctx")), 209u);
  EXPECT_EQ(ResultOf(3229, Move(*all, "../acctx", "a")), 209u);
  // Moving onto an existing name replaces it, which needs the delete right; b keeps its content.
  EXPECT_EQ(ResultOf(3229, Move(*noDelete, "a", "b")), 209u);
  EXPECT_EQ(Content("/acct/b"), "b");
  EXPECT_EQ(ResultOf(3229, Move(*all, "missing", "c")), 301u);
  EXPECT_FALSE(Exists("/acct/missing"));
  // A move to a new name needs no delete right. The file time sets c's modification time, which
  // the later rename onto b keeps.
  EXPECT_EQ(ResultOf(3229, Move(*noDelete, "a", "c", QVFFileTimeFromSeconds(1700000000))), 0u);
  EXPECT_EQ(Content("/acct/c"), "a");
  // all has the delete right, so c replaces b.
  EXPECT_EQ(ResultOf(3229, Move(*all, "c", "b")), 0u);
  EXPECT_EQ(Content("/acct/b"), "a");
  EXPECT_FALSE(Exists("/acct/c"));
  struct stat st {};
  ASSERT_EQ(stat(Path("/acct/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000000);
  // With an empty target, only the modifyTime word is applied, in seconds.
  EXPECT_EQ(ResultOf(3229, Move(*all, "b", "", 0, 1600000000)), 0u);
  ASSERT_EQ(stat(Path("/acct/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);
  EXPECT_EQ(Content("/acctx"), "sibling");
}

TEST_F(FileChanges, FingerprintFollowsTheFolder) {
  auto c = Client({"reader", 0, QV_MAP_READ, "/acct", 0});
  Put("/acct/f", "x");
  Put("/acct/d/g", "y");
  // Sends 3230 for a path and returns the reply record, zeroed if the reply has another size.
  auto check = [&](const char* path) {
    tagDirCheckRequest r{};
    qvm::SetField(r.path, path);
    auto reply = c->Call(3230, r);
    tagDirCheckReply out{};
    EXPECT_TRUE(reply && reply->size() == sizeof out);
    if (reply && reply->size() == sizeof out) std::memcpy(&out, reply->data(), sizeof out);
    return out;
  };
  const tagDirCheckReply first = check("");
  EXPECT_EQ(first.made, 1u);
  // f, d, and d's file g make three, so the count reaches into sub-folders.
  EXPECT_EQ(first.count, 3u);
  // The digest is a 32-character string.
  EXPECT_EQ(std::strlen(first.digest), 32u);
  Put("/acct/d/g", "yy");
  const tagDirCheckReply second = check("/");
  EXPECT_EQ(second.made, 1u);
  // Changing a file one level down changes the home's digest.
  EXPECT_STRNE(first.digest, second.digest);
  // A missing folder answers made 0.
  EXPECT_EQ(check("missing").made, 0u);
  EXPECT_EQ(check("..").made, 209u);  // the refusal's code stands where "made" does
}

}  // namespace

namespace {

using FlsSet = tagAccountSetRequest<tagAccountFLService>;
using FlcSet = tagAccountSetRequest<tagAccountFLTrans>;
using FlsGet = tagAccountGetReply<tagAccountFLService>;
using FlcGet = tagAccountGetReply<tagAccountFLTrans>;

// Fixture for console commands that read and write file-service and file-client account records.
class FileAccounts : public FileCommands {
 protected:
  // The id of the only account of a store.
  template <class Store>
  uint32_t OnlyId(Store& store) {
    // Room for two rows, so a second account would show as a count of 2 and fail the check.
    tagUserList rows[2]{};
    EXPECT_EQ(store.GetUserList(rows, nullptr, 2), 1u);
    return rows[0].id;
  }
};

TEST_F(FileAccounts, ConsolesWriteAndReadBackBothKinds) {
  auto admin = Admin();
  // Built zeroed on the heap and filled field by field.
  auto fls = std::make_unique<FlsSet>();
  std::memset(fls.get(), 0, sizeof *fls);
  qvm::SetField(fls->account.name, "filer");
  qvm::SetField(fls->account.password, "pw");
  qvm::SetField(fls->account.homepath.path, Path("/acct"));
  fls->account.expiry = 99991231;
  fls->account.cardPolicy = 1;
  // Texts that arrive without their end are ended within their fields.
  std::memset(fls->account.homepath.masks[7].pattern, 'A', sizeof fls->account.homepath.masks[7].pattern);
  std::memset(fls->account.ipaccess[3].high[2], '7', sizeof fls->account.ipaccess[3].high[2]);
  // 3202 writes a file-service account. With the zeroed id it stores a new record, which OnlyId
  // then finds.
  ASSERT_EQ(admin->Code(3202, *fls), 0u);
  const uint32_t id = OnlyId(*sys_->FLService());
  // 3201 takes the account id and answers a result word followed by the record.
  auto read = admin->Call(3201, uint32_t{id});
  ASSERT_TRUE(read && read->size() == sizeof(FlsGet));
  auto got = std::make_unique<FlsGet>();
  std::memcpy(got.get(), read->data(), sizeof *got);
  EXPECT_EQ(got->result, 0u);
  EXPECT_STREQ(got->account.name, "filer");
  EXPECT_EQ(qvm::GetField(got->account.homepath.path), Path("/acct"));
  EXPECT_EQ(std::string(got->account.homepath.masks[7].pattern),
            std::string(sizeof got->account.homepath.masks[7].pattern - 1, 'A'));
  // The unterminated address text comes back as three '7's, its field's size less one.
  EXPECT_EQ(std::string(got->account.ipaccess[3].high[2]), "777");
  // A missing account: 202 and a zero record.
  auto missing = admin->Call(3201, uint32_t{id + 100});
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::string("\xca\0\0\0", 4) + std::string(sizeof(tagAccountFLService), '\0'));

  auto flc = std::make_unique<FlcSet>();
  std::memset(flc.get(), 0, sizeof *flc);
  qvm::SetField(flc->account.connection.name, "mirror");
  qvm::SetField(flc->account.homepath, "/tmp/mirror");
  // 3302 writes a file-client account and answers two words.
  auto set = admin->Call(3302, *flc);
  ASSERT_TRUE(set);
  const uint32_t setResult = Word(*set, 4);
  // The whole 8-byte reply is zero except the result word at offset 4.
  EXPECT_EQ(*set, std::string(8, '\0').replace(4, 4, reinterpret_cast<const char*>(&setResult), 4));
  EXPECT_EQ(setResult, 0u);
  const uint32_t flcId = OnlyId(*sys_->FLClient());
  // 3301 reads a file-client account back by its id.
  auto flcRead = admin->Call(3301, uint32_t{flcId});
  ASSERT_TRUE(flcRead && flcRead->size() == sizeof(FlcGet));
  auto flcGot = std::make_unique<FlcGet>();
  std::memcpy(flcGot.get(), flcRead->data(), sizeof *flcGot);
  EXPECT_EQ(flcGot->result, 0u);
  EXPECT_STREQ(flcGot->account.connection.name, "mirror");
  EXPECT_STREQ(flcGot->account.homepath, "/tmp/mirror");
}

// A value the account files cannot keep ('|' inside a '|' list, a lone line
// break) refuses the whole record: nothing is added, nothing reverts later.
TEST_F(FileAccounts, RecordsTheFilesCannotKeepAreRefusedWhole) {
  auto admin = Admin();
  struct Case {
    const char* what;
    void (*spoil)(tagAccountFLService&);
  } serviceCases[] = {
      {"mask pattern with '|'", [](tagAccountFLService& a) { qvm::SetField(a.homepath.masks[0].pattern, "*.jpg|*.png"); }},
      {"name with '|'", [](tagAccountFLService& a) { qvm::SetField(a.name, "fi|ler"); }},
      {"memo with a lone LF", [](tagAccountFLService& a) { qvm::SetField(a.memo, "one\ntwo"); }},
  };
  // Each spoiled record starts from a valid one, so the single spoiled field alone causes the
  // refusal.
  for (const Case& c : serviceCases) {
    auto fls = std::make_unique<FlsSet>();
    std::memset(fls.get(), 0, sizeof *fls);
    qvm::SetField(fls->account.name, "filer");
    qvm::SetField(fls->account.password, "pw");
    qvm::SetField(fls->account.homepath.path, Path("/acct"));
    fls->account.expiry = 99991231;
    c.spoil(fls->account);
    EXPECT_EQ(admin->Code(3202, *fls), 209u) << c.what;
    // The store must still hold no account after the refusal.
    EXPECT_EQ(sys_->FLService()->GetUserList(nullptr, nullptr, 0), 0u) << c.what;
  }
  struct TransCase {
    const char* what;
    void (*spoil)(tagAccountFLTrans&);
  } transCases[] = {
      {"file mask with '|'", [](tagAccountFLTrans& a) { qvm::SetField(a.filemask[0].pattern, "*.a|*.b"); }},
      {"account name with '|'", [](tagAccountFLTrans& a) { qvm::SetField(a.connection.name, "mir|ror"); }},
      {"home folder with a lone CR at its end", [](tagAccountFLTrans& a) { qvm::SetField(a.homepath, "/tmp/m\r"); }},
  };
  for (const TransCase& c : transCases) {
    auto flc = std::make_unique<FlcSet>();
    std::memset(flc.get(), 0, sizeof *flc);
    flc->id = 0;
    qvm::SetField(flc->account.connection.name, "mirror");
    qvm::SetField(flc->account.homepath, "/tmp/mirror");
    c.spoil(flc->account);
    auto set = admin->Call(3302, *flc);
    ASSERT_TRUE(set) << c.what;
    // The file-client reply carries its result in its second word.
    EXPECT_EQ(Word(*set, 4), 209u) << c.what;
    EXPECT_EQ(sys_->FLClient()->GetUserList(nullptr, nullptr, 0), 0u) << c.what;
  }
}

TEST_F(FileAccounts, AConsoleWithoutTheAccountsRightGetsTheRefusalForms) {
  auto admin = Admin();
  tagAccountMessage viewer{};
  qvm::SetField(viewer.account.name, "viewer");
  qvm::SetField(viewer.account.password, "v");
  qvm::SetField(viewer.account.user, "viewer");
  viewer.account.expiry = 99991231;
  viewer.account.cardPolicy = 1;
  // Only the daemon status right, with no accounts right.
  QVDSetRights(viewer.account.rights, QVD_RIGHTS_DAEMON, QVD_DAEMON_STATUS);
  ASSERT_EQ(admin->Code(3005, viewer), 0u);
  auto console = LoggedOn("viewer", "v");
  // Both reads answer the refusal code followed by a zeroed record of full size, so the reply
  // keeps its form.
  EXPECT_EQ(*console->Call(3201, uint32_t{1}), std::string("\xd1\0\0\0", 4) + std::string(sizeof(tagAccountFLService), '\0'));
  EXPECT_EQ(*console->Call(3301, uint32_t{1}), std::string("\xd1\0\0\0", 4) + std::string(sizeof(tagAccountFLTrans), '\0'));
  auto flc = std::make_unique<FlcSet>();
  std::memset(flc.get(), 0, sizeof *flc);
  flc->id = 77;
  // The set reply keeps its two-word form even when refused.
  EXPECT_EQ(*console->Call(3302, *flc), std::string("M\0\0\0\xd1\0\0\0", 8));
  auto fls = std::make_unique<FlsSet>();
  std::memset(fls.get(), 0, sizeof *fls);
  qvm::SetField(fls->account.name, "sneaky");
  // Refused the same way when only the result word is read.
  EXPECT_EQ(console->Code(3202, *fls), 209u);
}

TEST_F(FileAccounts, DisablingAnAccountClosesItsClientAtOnce) {
  auto admin = Admin();
  auto client = Client({"filer", 0, QV_MAP_READ, "/acct", 0});
  // A successful listing first, so the closed connection below follows from the change.
  ASSERT_EQ(ResultOf(3224, Request(*client, 3224, "")), 0u);
  const uint32_t id = OnlyId(*sys_->FLService());
  auto fls = std::make_unique<FlsSet>();
  uint32_t version = 0;
  // Reads the stored record so that only disabled differs from it.
  ASSERT_EQ(sys_->FLService()->GetAccountInfo(id, &fls->account, version), 0u);
  // The record's id makes 3202 change this account; the records sent in the earlier tests carry id
  // 0.
  fls->id = id;
  fls->account.disabled = 1;
  ASSERT_EQ(admin->Code(3202, *fls), 0u);
  // The client's next request finds its connection closed, without any log-off.
  EXPECT_EQ(ResultOf(3224, Request(*client, 3224, "")), kClosed);
}

// Two clients read and write one file while a console changes both accounts,
// so every change sweeps the sessions as they serve pieces (run under TSan).
TEST_F(FileAccounts, TwoClientsShareAFileWhileAConsoleSweeps) {
  // A 64 KiB file, written in two 32 KiB pieces.
  constexpr size_t kSize = 64 * 1024;
  Put("/acct/shared", std::string(kSize, 'a'));
  auto admin = Admin();
  auto writer = Client({"writer", 1, kAllRights, "/acct", 0});
  auto reader = Client({"reader", 0, kAllRights, "/acct", 0});
  std::atomic<bool> done{false};
  std::atomic<int> writes{0}, reads{0};
  std::atomic<uint32_t> writeFailure{0}, readFailure{0};
  std::thread writing([&] {
    // Cycles the fill letter from a to z, so consecutive writes differ.
    for (char fill = 'a'; !done; fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1)) {
      const std::string half(kSize / 2, fill);
      const uint32_t first = ResultOf(3226, Write(*writer, "shared", half, 0, kSize));
      // The second piece is sent only if the first succeeded; otherwise the first failure is kept.
      const uint32_t second = first ? first : ResultOf(3226, Write(*writer, "shared", half, kSize / 2, kSize));
      if (second != 0u) return writeFailure.store(second);
      ++writes;
    }
  });
  std::thread reading([&] {
    while (!done) {
      // Reads the whole file in one request.
      auto reply = Request(*reader, 3225, "shared", 0, kSize);
      // A read that meets the writer's first piece, which cuts the file, fails as a read.
      if (ResultOf(3225, reply) == QV_ERR_FILEREAD) continue;
      if (ResultOf(3225, reply) != 0u) return readFailure.store(ResultOf(3225, reply));
      tagFileReadHead head{};
      std::memcpy(&head, reply->data(), sizeof head);
      // A reply longer than the file, or one whose size disagrees with head.n, counts as failure
      // 1.
      if (head.n > kSize || reply->size() != sizeof head + head.n + 1) return readFailure.store(1);
      ++reads;
    }
  });
  const char* names[] = {"writer", "reader"};
  std::map<std::string, uint32_t> ids;
  tagUserList rows[2]{};
  // Both accounts are listed and mapped by name to their ids.
  ASSERT_EQ(sys_->FLService()->GetUserList(rows, nullptr, 2), 2u);
  for (const auto& row : rows) ids[row.account] = row.id;
  auto fls = std::make_unique<FlsSet>();
  // 40 rounds alternate the two accounts. round%4<2 gives quota 0 in rounds 0, 1, 4, 5 and 4096 in
  // rounds 2, 3, 6, 7, so the writer (even rounds) gets 0, 4096, 0, ... and each change flips its
  // quota.
  for (int round = 0; round < 40; ++round) {
    const char* name = names[round % 2];
    uint32_t version = 0;
    // Reads the current record each round, so only the quota changes.
    ASSERT_EQ(sys_->FLService()->GetAccountInfo(ids[name], &fls->account, version), 0u);
    fls->id = ids[name];
    fls->account.homepath.quotaMB = round % 4 < 2 ? 0 : 4096;  // a change every client must pick up
    ASSERT_EQ(admin->Code(3202, *fls), 0u) << round;
  }
  // Both clients keep working through every sweep.
  const int writesBefore = writes, readsBefore = reads;
  // Waits until both threads have completed two more operations after the last change, or one has
  // failed.
  while ((writes < writesBefore + 2 || reads < readsBefore + 2) && !writeFailure && !readFailure)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Stops both loops; each finishes its current operation before its join returns.
  done = true;
  writing.join();
  reading.join();
  EXPECT_EQ(writeFailure, 0u);
  EXPECT_EQ(readFailure, 0u);
  EXPECT_EQ(ResultOf(3225, Request(*reader, 3225, "shared", 0, 10)), 0u);
  // A new first piece with a total of 1 replaces the content, leaving only "x".
  EXPECT_EQ(ResultOf(3226, Write(*writer, "shared", "x", 0, 1)), 0u);
  EXPECT_EQ(Content("/acct/shared"), "x");
}

}  // namespace

namespace {

TEST_F(FileChanges, TheRegistryAndTheLogFollowTheClient) {
  // Sets the log environment from the daemon's keep setting before any client acts.
  QVISetLogEnv(static_cast<long>(sys_->GetSettings().logKeep), 1);
  auto w = Client({"writer", 1, kAllRights, "/acct", 0});
  auto r = Client({"reader", 0, QV_MAP_READ, "/acct", 0});
  // Finds a user's registry row among up to four; a missing user fails the test and yields a
  // zeroed row.
  auto entryOf = [&](const char* user) {
    tagOnlineInfo rows[4]{};
    const unsigned long n = sys_->FLService()->Online().GetList(rows, 4);
    for (unsigned long i = 0; i < n; ++i)
      if (std::strcmp(rows[i].user, user) == 0) return rows[i];
    ADD_FAILURE() << user;
    return tagOnlineInfo{};
  };
  ASSERT_EQ(ResultOf(3226, Write(*w, "f", "hello", 0, 5)), 0u);
  tagOnlineInfo e = entryOf("writer");
  // After its write, the writer's row names the file and counts one 5-byte upload in amount1 and
  // count1.
  EXPECT_EQ(e.status, 4u);
  EXPECT_STREQ(e.current, "f");
  EXPECT_EQ(e.amount1, 5u);
  EXPECT_EQ(e.count1, 1u);
  ASSERT_EQ(ResultOf(3225, Request(*r, 3225, "f", 0, 10)), 0u);
  e = entryOf("reader");
  // The reader's row counts the same 5 bytes in amount2 and count2.
  EXPECT_EQ(e.status, 3u);
  EXPECT_EQ(e.amount2, 5u);
  EXPECT_EQ(e.count2, 1u);
  ASSERT_EQ(ResultOf(3227, Flagged(*w, 3227, "f", 1)), 304u);  // a file removed as a folder
  ASSERT_EQ(ResultOf(3227, Flagged(*w, 3227, "f", 0)), 0u);
  EXPECT_EQ(entryOf("writer").status, 2u);
  ASSERT_EQ(ResultOf(3228, Flagged(*w, 3228, "d", 0)), 0u);
  // Flushes buffered log lines so that Read sees them.
  sys_->FLService()->Log().Flush();
  std::vector<tagQvpLogInfo> lines(32);
  // Read fills up to 32 lines and returns how many it read; the vector is cut to that count.
  lines.resize(sys_->FLService()->Log().Read(0, 99991231, 0, lines.size(), lines.data()));
  std::vector<std::string> seen;
  // Only download, upload, delete and make-folder events are compared, each as type, event, user
  // and text.
  for (const auto& l : lines)
    if (l.event == QV_LOG_DOWNLOAD || l.event == QV_LOG_UPLOAD || l.event == QV_LOG_DELETE || l.event == QV_LOG_MKDIR)
      seen.push_back(std::to_string(l.type) + " " + std::to_string(l.event) + " " + l.who + " " + l.text);
  // The refused delete is logged too, with type 2, before the successful one with type 0.
  EXPECT_EQ(seen, (std::vector<std::string>{"0 5 writer [ 5 B ]f", "0 4 reader [ 5 B ]f", "2 8 writer f", "0 8 writer f", "0 6 writer d"}));
}

}  // namespace

namespace {

// Links planted inside a home by anyone who may write there: to a system
// file, to a file only root may read, to a folder outside; and links that
// stay inside, which keep working.
class PlantedLinks : public FileChanges {
 protected:
  void SetUp() override {
    FileChanges::SetUp();
    // The outside file and folder lie beside /acct in the data folder.
    Put("/outside/secret", "outside");
    ::chmod(Path("/outside/secret").c_str(), 0600);
    Put("/acct/sub/f", "inside");
    // Absolute and relative links that lead out of the home, and two links that stay inside it.
    const std::pair<const char*, std::string> links[] = {
        {"passwd", "/etc/passwd"},     {"secret", Path("/outside/secret")}, {"rel", "../outside/secret"},
        {"outdir", Path("/outside")},  {"inside", "sub/f"},                 {"indir", "sub"},
    };
    for (const auto& [name, target] : links) ASSERT_EQ(::symlink(target.c_str(), Path("/acct/" + std::string(name)).c_str()), 0);
    // Records the outside file's state so TearDown can show that no command changed it.
    ASSERT_EQ(::stat(Path("/outside/secret").c_str(), &secret_), 0);
  }
  // Runs after every PlantedLinks test. It checks that the secret's content, time and mode are
  // unchanged and that /outside still holds only that file.
  void TearDown() override {
    struct stat now {};
    EXPECT_EQ(::stat(Path("/outside/secret").c_str(), &now), 0);
    EXPECT_EQ(Content("/outside/secret"), "outside");
    EXPECT_EQ(now.st_mtime, secret_.st_mtime);
    EXPECT_EQ(now.st_mode, secret_.st_mode);
    EXPECT_EQ(std::filesystem::directory_iterator(Path("/outside")) == std::filesystem::directory_iterator(), false);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Path("/outside"))) ++entries;
    EXPECT_EQ(entries, 1u);  // nothing made or moved in there
    FileChanges::TearDown();
  }
  // A 3229 request with no new path, carrying only the two time words.
  std::optional<std::string> Times(Console& c, const char* path, uint32_t modifyTime, uint32_t accessTime) {
    tagFileMoveRequest r{};
    qvm::SetField(r.oldPath, path);
    r.modifyTime = modifyTime;
    r.accessTime = accessTime;
    return c.Call(3229, r);
  }
  // A raw 3230 request; its reply is read by words.
  std::optional<std::string> DirCheck(Console& c, const char* path) {
    tagDirCheckRequest r{};
    qvm::SetField(r.path, path);
    return c.Call(3230, r);
  }
  // The outside file's stat, taken in SetUp.
  struct stat secret_ {};
};

TEST_F(PlantedLinks, NoCommandFollowsALinkOut) {
  // The reader has sub-folder rights, so "outdir/secret" is refused because of the link and not
  // for a missing right.
  auto reader = Client({"reader", 0, QV_MAP_READ | QV_MAP_SUBFOLDERS, "/acct", 0});
  auto writer = Client({"writer", 1, kAllRights, "/acct", 0});
  struct Case {
    const char* what;
    std::function<std::optional<std::string>()> send;
    uint32_t command, result;
  } cases[] = {
      {"read /etc/passwd", [&] { return Request(*reader, 3225, "passwd", 0, 100); }, 3225, 301},
      {"read a 0600 file", [&] { return Request(*reader, 3225, "secret", 0, 100); }, 3225, 301},
      {"read by a relative link", [&] { return Request(*reader, 3225, "rel", 0, 100); }, 3225, 301},
      {"read in a linked folder", [&] { return Request(*reader, 3225, "outdir/secret", 0, 100); }, 3225, 301},
      {"list a linked folder", [&] { return Request(*reader, 3224, "outdir"); }, 3224, 301},
      {"overwrite by a link", [&] { return Write(*writer, "secret", "planted", 0, 7); }, 3226, 301},
      {"overwrite in a linked folder", [&] { return Write(*writer, "outdir/secret", "planted", 0, 7); }, 3226, 301},
      {"create in a linked folder", [&] { return Write(*writer, "outdir/new", "planted", 0, 7); }, 3226, 301},
      {"make a folder in a linked folder", [&] { return Flagged(*writer, 3228, "outdir/made", 0); }, 3228, 304},
      {"move an outside file in", [&] { return Move(*writer, "outdir/secret", "taken"); }, 3229, 304},
      {"move a file out", [&] { return Move(*writer, "sub/f", "outdir/planted"); }, 3229, 304},
      {"time an outside file", [&] { return Times(*writer, "secret", 1000000, 0); }, 3229, 304},
      {"chmod an outside file", [&] { return Move(*writer, "rel", ""); }, 3229, 304},
      {"delete in a linked folder", [&] { return Flagged(*writer, 3227, "outdir/secret", 0); }, 3227, 304},
      {"delete a linked folder's tree", [&] { return Flagged(*writer, 3227, "outdir", 1); }, 3227, 304},
  };
  // Reads, listings and writes through outward links answer 301; make, move, time and delete
  // answer 304.
  for (const Case& k : cases) EXPECT_EQ(ResultOf(k.command, k.send()), k.result) << k.what;
  // A fingerprint never walks the outside folder.
  auto check = DirCheck(*reader, "outdir");
  ASSERT_TRUE(check && check->size() == sizeof(tagDirCheckReply));
  // The fingerprint of the linked folder answers made 0.
  EXPECT_EQ(Word(*check, 0), 0u);
  // The refused move made nothing.
  EXPECT_FALSE(Exists("/acct/taken"));
  // A link leading out is still a name inside: deleting it takes the link alone.
  EXPECT_EQ(ResultOf(3227, Flagged(*writer, 3227, "secret", 0)), 0u);
  // Only the link is gone; TearDown then checks that its target is unchanged.
  EXPECT_FALSE(std::filesystem::is_symlink(Path("/acct/secret")));
}

TEST_F(PlantedLinks, LinksThatStayInsideKeepWorking) {
  auto reader = Client({"reader", 0, QV_MAP_READ | QV_MAP_SUBFOLDERS, "/acct", 0});
  auto writer = Client({"writer", 1, kAllRights, "/acct", 0});
  // "inside" leads to sub/f.
  auto read = Request(*reader, 3225, "inside", 0, 100);
  ASSERT_EQ(ResultOf(3225, read), 0u);
  EXPECT_EQ(read->substr(sizeof(tagFileReadHead), 6), "inside");
  // The folder link lists the content of sub.
  EXPECT_EQ(Names(*Request(*reader, 3224, "indir")), std::vector<std::string>{"f"});
  EXPECT_EQ(ResultOf(3226, Write(*writer, "indir/new", "new", 0, 3)), 0u);
  EXPECT_EQ(Content("/acct/sub/new"), "new");
  // Writing through a file link changes its target and keeps the link.
  EXPECT_EQ(ResultOf(3226, Write(*writer, "inside", "written", 0, 7)), 0u);
  EXPECT_EQ(Content("/acct/sub/f"), "written");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("/acct/inside")));
  // Times set through a link land on its target.
  EXPECT_EQ(ResultOf(3229, Times(*writer, "inside", 1000000, 0)), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(Path("/acct/sub/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000);
  EXPECT_EQ(ResultOf(3228, Flagged(*writer, 3228, "indir/made", 0)), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(Path("/acct/sub/made")));
  // A file reached through a folder link can be moved into the home itself.
  EXPECT_EQ(ResultOf(3229, Move(*writer, "indir/new", "moved")), 0u);
  EXPECT_EQ(Content("/acct/moved"), "new");
}

TEST_F(FileChanges, TheHomeItselfIsNoTargetAndLongNamesAreNeverCut) {
  auto c = Client({"all", 1, kAllRights, "/acct", 0});
  Put("/acct/keep", "x");
  struct Case {
    const char* what;
    std::function<std::optional<std::string>()> send;
    uint32_t command;
  } cases[] = {
      {"delete \"\" as a folder", [&] { return Flagged(*c, 3227, "", 1); }, 3227},
      {"delete / as a folder", [&] { return Flagged(*c, 3227, "/", 1); }, 3227},
      {"delete \\ as a file", [&] { return Flagged(*c, 3227, "\\", 0); }, 3227},
      {"move the home", [&] { return Move(*c, "", "moved"); }, 3229},
      {"move / away", [&] { return Move(*c, "/", "moved"); }, 3229},
      {"time the home", [&] { return Move(*c, "/", "", 0, 1000000); }, 3229},
      {"move onto the home", [&] { return Move(*c, "keep", "/"); }, 3229},
  };
  // Every case aims at the home folder itself, spelled "", "/" or "\", and answers 209.
  for (const Case& k : cases) EXPECT_EQ(ResultOf(k.command, k.send()), 209u) << k.what;
  EXPECT_EQ(Content("/acct/keep"), "x");
  EXPECT_FALSE(Exists("/acct/moved"));
  // 259 bytes: with the home folder's path the joined name passes 260.
  const std::string part(80, 'p');
  const std::string deep = part + "/" + part + "/" + part + "/d10";
  // Three 80-byte parts, two separators and "/d10" make 80*3+2+4 = 246 bytes.
  ASSERT_EQ(deep.size(), 246u);
  // One make request creates all four folders of the path.
  EXPECT_EQ(ResultOf(3228, Flagged(*c, 3228, deep.c_str(), 0)), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(Path("/acct/" + deep)));
  std::vector<std::string> made;
  for (const auto& e : std::filesystem::directory_iterator(Path("/acct/" + part + "/" + part)))
    made.push_back(e.path().filename());
  // The second level holds only the third part.
  EXPECT_EQ(made, std::vector<std::string>{part});  // no folder under a cut name beside it
}

// The access-time word is applied; a request that carries only it leaves the
// modification time as it was, never 1970.
TEST_F(FileChanges, AccessTimesApplyAndAloneLeaveTheModificationTime) {
  auto c = Client({"all", 1, kAllRights, "/acct", 0});
  const uint32_t t1 = 1700000000, t2 = 1600000000;
  // Builds its own one-byte write piece, so the access and modify words can differ.
  auto write = [&](const char* path, uint32_t access, uint32_t modify) {
    tagFileWriteHead head{};
    qvm::SetField(head.path, path);
    head.total = head.length = 1;
    head.accessTime = access;
    head.modifyTime = modify;
    std::string body(reinterpret_cast<const char*>(&head), sizeof head);
    body += "x";
    body += '\0';
    return c->Call(3226, body.data(), body.size());
  };
  auto move = [&](const char* path, uint32_t access, uint32_t modify) {
    tagFileMoveRequest r{};
    qvm::SetField(r.oldPath, path);
    r.accessTime = access;
    r.modifyTime = modify;
    return c->Call(3229, r);
  };
  // Five seconds before now: a lower bound for a modification time that the request leaves alone.
  const time_t before = ::time(nullptr) - 5;
  struct Case {
    const char* path;
    uint32_t command, access, modify;
    int64_t wantAccess, wantModify;  // -1: the time it had (at least 'before')
  } cases[] = {
      {"w-both", 3226, t2, t1, t2, t1},
      {"w-access", 3226, t2, 0, t2, -1},
      {"m-both", 3229, t2, t1, t2, t1},
      {"m-access", 3229, t2, 0, t2, -1},
  };
  for (const Case& k : cases) {
    // A move needs an existing file, so one is first written with both time words 0.
    if (k.command == 3229) {
      ASSERT_EQ(ResultOf(3226, write(k.path, 0, 0)), 0u) << k.path;
    }
    auto reply = k.command == 3226 ? write(k.path, k.access, k.modify) : move(k.path, k.access, k.modify);
    ASSERT_EQ(ResultOf(k.command, reply), 0u) << k.path;
    struct stat st {};
    ASSERT_EQ(::stat(Path(std::string("/acct/") + k.path).c_str(), &st), 0);
    // The access word is applied in every case.
    EXPECT_EQ(st.st_atime, k.wantAccess) << k.path;
    if (k.wantModify >= 0) {
      EXPECT_EQ(st.st_mtime, k.wantModify) << k.path;
    } else {
      // With only an access word, the modification time stays at the time the file was written,
      // not 0.
      EXPECT_GE(st.st_mtime, before) << k.path;
    }
  }
}

}  // namespace
