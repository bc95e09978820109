/*
 * Checks the account file helpers against the record layouts of all seven kinds. It covers sizes,
 * offsets, the file checks that refuse foreign, mismatched or oversized files, reading and writing
 * the id and name in file data, matching cached accounts, renaming with a number suffix, export
 * file names, and owner-only writing.
 */
#include "acctforms/account_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "qvdbclt/db_account.h"
#include "qvdbsrv/db_records.h"
#include "qvflclt/fl_account.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvrecords/daemon_records.h"

namespace acctforms {
namespace {

// The id and name offsets against the records themselves (the database kinds
// carry the status word first).
TEST(AccountFiles, KindsMatchTheRecords) {
  // Kinds 5 and 6 add 4 to the data length and to both offsets because their file data keeps the
  // reply's status word before the record. Kinds 4 and 6 take the name from their connection info.
  struct Case {
    uint32_t kind;
    size_t record, idOffset, nameOffset, fileSize;
  } cases[] = {
      {0, sizeof(tagSysAccount), 0, offsetof(tagSysAccount, name), 1883},
      {1, sizeof(tagAccountFTPUser), offsetof(tagAccountFTPUser, id), offsetof(tagAccountFTPUser, name), 52406},
      {2, sizeof(tagAccountFTPGroup), offsetof(tagAccountFTPGroup, id), offsetof(tagAccountFTPGroup, name), 50589},
      {3, sizeof(tagAccountFLService), offsetof(tagAccountFLService, id), offsetof(tagAccountFLService, name), 6395},
      {4, sizeof(tagAccountFLTrans), offsetof(tagAccountFLTrans, id),
       offsetof(tagAccountFLTrans, connection) + offsetof(tagNetConnInfo, name), 3754},
      {5, 4 + sizeof(tagAccountDBService), 4 + offsetof(tagAccountDBService, id),
       4 + offsetof(tagAccountDBService, name), 767139},
      {6, 4 + sizeof(tagAccountDBTrans), 4 + offsetof(tagAccountDBTrans, id),
       4 + offsetof(tagAccountDBTrans, srvconn) + offsetof(tagNetConnInfo, name), 133718},
  };
  for (const Case& c : cases) {
    const AccountFileKind* kind = FileKind(c.kind);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->dataLength, c.record) << c.kind;
    EXPECT_EQ(kind->idOffset, c.idOffset) << c.kind;
    EXPECT_EQ(kind->nameOffset, c.nameOffset) << c.kind;
    std::string data(kind->dataLength, '\0');
    EXPECT_EQ(BuildAccountFile(*kind, data.data()).size(), c.fileSize) << c.kind;
  }
  EXPECT_EQ(FileKind(7), nullptr);
}

// The 8-byte file head is the type word, then the length word, both in host byte order.
std::string Head(uint32_t type, uint32_t length) {
  std::string h(8, '\0');
  std::memcpy(&h[0], &type, 4);
  std::memcpy(&h[4], &length, 4);
  return h;
}

// 1027 is kind 3's type (1024 plus the kind). The length word must equal both the kind's data
// length and the bytes that follow it. A file shorter than the head, or one of 2 MiB even with a
// consistent head, is refused as LoadError rather than DataError.
TEST(AccountFiles, ReaderRefusesWhatIsNotTheKindsFile) {
  const AccountFileKind& fls = *FileKind(3);
  const std::string good = BuildAccountFile(fls, std::string(fls.dataLength, 'x').data());
  struct Case {
    const char* what;
    std::string bytes;
    FileRefusal refusal;
  } cases[] = {
      {"whole", good, FileRefusal::None},
      {"another kind's type", Head(1024, fls.dataLength) + good.substr(8), FileRefusal::DataError},
      {"length word not the file's", Head(1027, fls.dataLength + 1) + good.substr(8), FileRefusal::DataError},
      {"cut file", good.substr(0, good.size() - 1), FileRefusal::DataError},
      {"length matches a short file", Head(1027, 100) + std::string(100, 'x'), FileRefusal::DataError},
      {"below the head", good.substr(0, 7), FileRefusal::LoadError},
      {"2 MiB", Head(1027, (2 << 20) - 8) + std::string((2 << 20) - 8, 'x'), FileRefusal::LoadError},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckAccountFile(fls, c.bytes), c.refusal) << c.what;
}

TEST(AccountFiles, IdAndNameInTheData) {
  const AccountFileKind& dbc = *FileKind(6);
  std::string data(dbc.dataLength, '\0');
  SetFileAccountId(dbc, &data, 77);
  SetFileAccountName(dbc, &data, "Peer1");
  EXPECT_EQ(FileAccountId(dbc, data), 77u);
  EXPECT_EQ(FileAccountName(dbc, data), "Peer1");
  uint32_t id;
  // The raw id sits 4 bytes into the data, past the status word, where the layout puts it.
  std::memcpy(&id, data.data() + 4 + offsetof(tagAccountDBTrans, id), 4);
  EXPECT_EQ(id, 77u);
  EXPECT_STREQ(data.data() + 4 + offsetof(tagAccountDBTrans, srvconn) + offsetof(tagNetConnInfo, name), "Peer1");
  std::memset(&data[dbc.nameOffset], 'n', 64);  // no zero inside the field
  // A name that fills its 64 bytes without a terminator reads back as 63 bytes, never past the
  // field.
  EXPECT_EQ(FileAccountName(dbc, data).size(), 63u);
}

TEST(AccountFiles, MatchByIdOrByName) {
  const std::vector<CachedAccount> cache = {{3, "alice"}, {5, "Bob"}, {9, "carol"}};
  struct Case {
    uint32_t id;
    const char* name;
    int match;
  } cases[] = {{5, "x", 1}, {42, "BOB", 1}, {9, "alice", 0}, {42, "dave", -1}};
  for (const Case& c : cases) EXPECT_EQ(FindCachedAccount(cache, c.id, c.name), c.match) << c.id << c.name;
}

// Each character appended is two bytes.
std::string Chinese(int characters) {
  std::string s;
  for (int i = 0; i < characters; ++i) s += "\xD6\xD0";
  return s;
}

// The suffix is "_" plus the number, and the name is cut so the whole stays within 63 bytes. For
// example, "_4567" takes 5 bytes and leaves 58 'a's, and "_12345" leaves 57 bytes, of which 28
// two-byte characters use 56.
TEST(AccountFiles, RenamedNameFitsItsField) {
  struct Case {
    std::string name;
    uint32_t number;
    std::string renamed;
  } cases[] = {
      {"bob", 123, "bob_123"},
      {std::string(63, 'a'), 4567, std::string(58, 'a') + "_4567"},
      // 31 two-byte characters: 57 bytes of room would end inside the 29th.
      {Chinese(31), 12345, Chinese(28) + "_12345"},
  };
  for (const Case& c : cases) {
    const std::string renamed = RenamedAccountName(c.name, c.number);
    EXPECT_EQ(renamed, c.renamed);
    EXPECT_LE(renamed.size(), 63u);
  }
}

// Accepted names map to the bytes given plus the FTP kind's ".fcfg". Empty names, dot names, path
// separators, a colon, a line break and the last byte pair are refused.
TEST(AccountFiles, ExportNames) {
  const AccountFileKind& ftp = *FileKind(1);
  struct Case {
    std::string gbk;
    const char* file;  // nullptr: not written
  } cases[] = {
      {"alice", "alice.fcfg"},
      {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87.fcfg"},
      {"\x81\x5C", "\xE4\xB9\x97.fcfg"},  // a GBK character whose trail byte is '\'
      {"", nullptr}, {".", nullptr}, {"..", nullptr}, {"../x", nullptr}, {"a\\b", nullptr},
      {"c:x", nullptr}, {"a\nb", nullptr}, {"\xFF\xFF", nullptr},
  };
  for (const Case& c : cases) {
    std::string file;
    const bool ok = ExportFileName(c.gbk, ftp, &file);
    EXPECT_EQ(ok, c.file != nullptr) << c.gbk;
    if (ok && c.file) {
      EXPECT_EQ(file, c.file);
    }
  }
}

// The file must hold exactly the built bytes with permission bits 0600, and writing into a folder
// that does not exist must fail.
TEST(AccountFiles, WrittenWholeWithOwnerOnlyMode) {
  char folder[] = "/tmp/acctfilesXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const AccountFileKind& fls = *FileKind(3);
  const std::string bytes = BuildAccountFile(fls, std::string(fls.dataLength, 'y').data());
  ASSERT_TRUE(WriteAccountFile(folder, "a.fscfg", bytes));
  const std::string path = std::string(folder) + "/a.fscfg";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_FALSE(WriteAccountFile(std::string(folder) + "/missing", "a.fscfg", bytes));
  // The file goes first, since rmdir removes only an empty folder.
  std::remove(path.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace acctforms
