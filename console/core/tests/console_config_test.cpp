/*
 * Tests the console configuration loader against ini files written into a temporary folder. It
 * covers the clamping of stored settings, the loading and saving of server registrations with
 * their encoded passwords, the local server entry read from the daemon's own files, and the
 * language list. A Python script is a second cipher implementation, so stored passwords are
 * checked in both directions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "concore/console_config.h"
#include "qvinfoctrl/password_cipher.h"
#include "temp_folder.h"

namespace {

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the script with the given arguments and returns its output without trailing newlines. The
// exit status is not checked, so a failure shows up as a mismatched string.
std::string Python(const std::string& args) {
  const std::string cmd = "/usr/bin/python3 " CONCORE_TESTS_DIR "python/console_wire.py " + args;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class ConsoleConfigTest : public ::testing::Test {
 protected:
  TempFolder dir;
  std::string Ini(const std::string& system) {
    return "[system]\r\nrspath=qorrseng.lng\r\nrandpasswd=40|5\r\nidtree=1|2\r\nidpage=" + system + "\r\n";
  }
};

TEST_F(ConsoleConfigTest, RandomPasswordLengthIsClamped) {
  const struct {
    const char* value;
    uint32_t length;
  } cases[] = {{"40|5", 32}, {"0|5", 1}, {"-5|5", 32}, {"12|5", 12}};
  // A length of 40 or -5 becomes 32, 0 becomes 1, and 12 is kept; the value after the "|" is read
  // as the options.
  for (const auto& c : cases) {
    Write(dir / "config/qoradmin.ini", std::string("[system]\r\nrandpasswd=") + c.value + "\r\nidpage=2\r\n");
    CConsoleConfig cfg(dir.Path());
    cfg.Load();
    EXPECT_EQ(cfg.randLength, c.length) << c.value;
    EXPECT_EQ(cfg.randOptions, 5);
    EXPECT_EQ(cfg.page, 2);
  }
  Write(dir / "config/qoradmin.ini", "[system]\r\nidpage=16\r\nidtree=1|2\r\nrspath=../evil.lng\r\n");
  CConsoleConfig cfg(dir.Path());
  cfg.Load();
  // idpage 16 falls back to 0. idtree 1|2 packs the first number into the high 32 bits and the
  // second into the low 32 bits. An rspath holding "../" is not taken.
  EXPECT_EQ(cfg.page, 0);
  EXPECT_EQ(cfg.treeNode, 0x100000002ull);
  EXPECT_NE(cfg.languageFile, "../evil.lng");
}

TEST_F(ConsoleConfigTest, RegistrationsLoadSaveAndDropTheLocalCopy) {
  Write(dir / "config/system.ini", "[system]\r\naccess=1\r\nlisten=9555|\\\\.\\pipe\\qorsys\\query\r\n"
                                   "[accounts]\r\naccount0=\r\n");
  const std::string pw = EncodeStoredPassword("secret");
  const std::string localPw = EncodeStoredPassword("417263");
  Write(dir / "config/qoradmin.ini",
        "[system]\r\nrspath=qorrseng.lng\r\n"
        "[itemreg1]\r\naccount=bob|" + pw + "|Shop|Main\r\nnetwork=17|example.org|9981|soap.example|80\r\n"
        "pipe=p\r\nlocalpath=/x\r\nproxy=proxy.host|3128|puser|" + pw + "\r\ntimeout=5|6|7\r\n"
        "[itemreg2]\r\naccount=admin|" + localPw + "|local\r\nnetwork=17|127.0.0.1|9555||0\r\n"
        "[itemreg3]\r\naccount=\r\n"
        "[itemreg4]\r\naccount=late|x|never read\r\n");
  CConsoleConfig cfg(dir.Path());
  cfg.Load();
  // There are two entries. itemreg3 has an empty account, so itemreg4 is never read. itemreg2,
  // named "local", shows up as the entry at the front with its user and password, not as a
  // separate registration.
  ASSERT_EQ(cfg.registrations.size(), 2u);
  const tagNetConnInfo& local = cfg.registrations.front();
  EXPECT_STREQ(local.name, "local");
  EXPECT_STREQ(local.user, "admin");
  EXPECT_STREQ(local.password, "417263");
  EXPECT_EQ(local.flags, 0x11u);
  EXPECT_EQ(local.port, 9555u);
  const tagNetConnInfo& e = cfg.registrations.back();
  EXPECT_STREQ(e.user, "bob");
  EXPECT_STREQ(e.password, "secret");
  // The name is everything after the second "|", so it may itself hold "|".
  EXPECT_STREQ(e.name, "Shop|Main");
  EXPECT_EQ(e.flags, 17u);
  EXPECT_STREQ(e.host, "example.org");
  EXPECT_STREQ(e.soapHost, "soap.example");
  EXPECT_EQ(e.soapPort, 80u);
  EXPECT_STREQ(e.proxyPassword, "secret");
  EXPECT_EQ(e.recvTimeout, 7u);

  ASSERT_TRUE(cfg.SaveAll());
  const std::string saved = Read(cfg.IniPath());
  // The saved file holds neither the unread entry nor the local copy. It keeps bob's line exactly
  // as it was stored and is readable and writable by its owner only.
  EXPECT_EQ(saved.find("never read"), std::string::npos);
  EXPECT_EQ(saved.find("|local"), std::string::npos);
  EXPECT_NE(saved.find("account=bob|" + pw + "|Shop|Main"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat(cfg.IniPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A user holding '|' would shift every later field: refused, named.
  tagNetConnInfo bad = e;
  std::strcpy(bad.user, "a|b");
  std::string field;
  EXPECT_EQ(cfg.Append(bad, &field), nullptr);
  EXPECT_EQ(field, "user");
  EXPECT_EQ(Read(cfg.IniPath()), saved);

  // A failed save keeps the old file.
  cfg.randLength = 9;
  // (a folder where the temporary file would go: refused even to root)
  std::filesystem::create_directories(cfg.IniPath() + ".new.tmp~/x");
  EXPECT_FALSE(cfg.SaveAll());
  EXPECT_EQ(Read(cfg.IniPath()), saved);
}

TEST_F(ConsoleConfigTest, StoredPasswordsMatchAnIndependentCipher) {
  // Written by the independent cipher, read by the console.
  Write(dir / "config/qoradmin.ini", "[itemreg1]\r\naccount=u|" + Python("encode Py-Pass-0123456789") + "|Py\r\n");
  CConsoleConfig cfg(dir.Path());
  cfg.Load();
  // There are two entries because an entry for the local server comes before the Py entry, even
  // though no system.ini was written.
  ASSERT_EQ(cfg.registrations.size(), 2u);
  EXPECT_STREQ(cfg.registrations.back().password, "Py-Pass-0123456789");
  // Written by the console, read by the independent cipher.
  tagNetConnInfo e{};
  std::strcpy(e.user, "v");
  std::strcpy(e.name, "Cpp");
  std::strcpy(e.password, "Cpp-Secret");
  ASSERT_NE(cfg.Append(e), nullptr);
  const std::string saved = Read(cfg.IniPath());
  // "account=v|" is 10 characters long, so at is where the encoded password starts, and the
  // password ends at the next "|".
  const size_t at = saved.find("account=v|") + 10;
  EXPECT_EQ(Python("decode '" + saved.substr(at, saved.find('|', at) - at) + "'"), "Cpp-Secret");
}

TEST_F(ConsoleConfigTest, LocalEntryFromTheDaemonsFiles) {
  const struct {
    const char* access;
    uint32_t flags;
  } cases[] = {{"1", 0x11}, {"2", 0x04}, {"3", 0x11}, {"0", 0}};
  // access 1 and 3 give flags 0x11, 2 gives 0x04, and 0 gives no flags. The password after "0|" in
  // the account file is decoded, and the port stays 9981 when system.ini has no listen value.
  for (const auto& c : cases) {
    Write(dir / "config/system.ini", std::string("[system]\r\naccess=") + c.access + "\r\n[accounts]\r\naccount0=ops|1\r\n");
    Write(dir / "config/system/ops.ini", "[account]\r\npassword=0|" + EncodeStoredPassword("pw1") + "\r\n");
    CConsoleConfig cfg(dir.Path());
    tagNetConnInfo e{};
    cfg.ReadLocalServer(&e);
    EXPECT_EQ(e.flags, c.flags) << c.access;
    EXPECT_STREQ(e.user, "ops");
    EXPECT_STREQ(e.password, "pw1");
    EXPECT_EQ(e.port, 9981u);
  }
  // A listen value of only a port: the daemon keeps its default local socket.
  for (const char* listen : {"12345", "12345|"}) {
    Write(dir / "config/system.ini", std::string("[system]\r\naccess=1\r\nlisten=") + listen + "\r\n");
    CConsoleConfig cfg(dir.Path());
    tagNetConnInfo e{};
    cfg.ReadLocalServer(&e);
    EXPECT_EQ(e.port, 12345u) << listen;
    EXPECT_STREQ(e.pipeName, "\\\\.\\pipe\\qorsys\\query") << listen;
  }
  // Read by the daemon's own parser: an empty value is the default, and a long port wraps as its ini numbers do.
  const struct {
    const char* listen;
    uint32_t port;
    const char* pipe;
  } daemons[] = {{"", 9981, "\\\\.\\pipe\\qorsys\\query"}, {"18446744073709551617|\\\\.\\pipe\\q", 1, "\\\\.\\pipe\\q"}};
  // 2^64 is 18446744073709551616, so the listed port wraps to 1.
  for (const auto& c : daemons) {
    Write(dir / "config/system.ini", std::string("[system]\r\naccess=1\r\nlisten=") + c.listen + "\r\n");
    CConsoleConfig cfg(dir.Path());
    tagNetConnInfo e{};
    cfg.ReadLocalServer(&e);
    EXPECT_EQ(e.port, c.port) << c.listen;
    EXPECT_STREQ(e.pipeName, c.pipe) << c.listen;
  }
  // A digest is no password; a user that is no plain name reads no file.
  Write(dir / "config/system/ops.ini", "[account]\r\npassword=1|ABCDEF\r\n");
  Write(dir / "config/system.ini", "[accounts]\r\naccount0=../ops|1\r\n");
  CConsoleConfig cfg(dir.Path());
  tagNetConnInfo e{};
  cfg.ReadLocalServer(&e);
  EXPECT_STREQ(e.password, "");
  Write(dir / "config/system.ini", "[accounts]\r\naccount0=ops|1\r\n");
  cfg.ReadLocalServer(&e);
  EXPECT_STREQ(e.password, "");
}

TEST_F(ConsoleConfigTest, LanguagesInReverseNameOrder) {
  Write(dir / "language/a.lng", "  Alpha  \r\n[x]\r\n");
  Write(dir / "language/b.lng", "\r\n[x]\r\n");
  Write(dir / "language/c.lng", "Gamma\r\n");
  Write(dir / "language/d.txt", "Not a language\r\n");
  CConsoleConfig cfg(dir.Path());
  cfg.Load();
  // Only .lng files count, and b.lng is left out because its first line is empty. The rest come in
  // reverse name order, c before a, with spaces trimmed from both ends of the first line.
  ASSERT_EQ(cfg.languages.size(), 2u);
  EXPECT_EQ(cfg.languages[0].displayName, "Gamma");
  EXPECT_EQ(cfg.languages[1].displayName, "Alpha");
  EXPECT_EQ(cfg.languages[1].fileName, "a.lng");
}

// A language's name is its file's first line, cut to 62 bytes between GBK characters.
TEST_F(ConsoleConfigTest, LanguageNamesAreCutBetweenCharacters) {
  // A cut at 62 bytes would split the last two-byte character, so the name keeps 61 bytes: "A" and
  // 30 whole characters.
  std::string name = "A";
  for (int i = 0; i < 31; ++i) name += "\xD6\xD0";  // 63 bytes
  Write(dir / "language/g.lng", name + "\r\n[x]\r\n");
  CConsoleConfig cfg(dir.Path());
  cfg.Load();
  ASSERT_EQ(cfg.languages.size(), 1u);
  EXPECT_EQ(cfg.languages[0].displayName, name.substr(0, 61));
}

}  // namespace
