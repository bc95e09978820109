/*
 * Checks the password cipher and Base64 helpers against a Python reference built on the
 * cryptography package. A global environment gives the process an install folder whose
 * settings.ini names a cipher key. Oracle writes request lines, P for a stored password or B for a
 * raw block, each with hex bytes, runs the reference, and returns one answer per line. Tests
 * compare those answers with EncodeStoredPassword, QVISetInfo and a QVIBlowfish built on the
 * built-in key, then check that decoding restores the input.
 */
#include "qvinfoctrl/password_cipher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvinfoctrl/base64.h"
#include "qvinfoctrl/blowfish.h"

namespace {

// The process-wide cipher reads its key once, so the install folder with a
// configured key is set up before any test runs.
constexpr const char* kConfiguredKey = "T3st-Key.42";
std::string g_home;

class CipherHome : public ::testing::Environment {
 public:
  void SetUp() override {
    char folder[] = "/tmp/qvcipher.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    g_home = std::string(folder) + "/";
    ASSERT_EQ(::mkdir((g_home + "config").c_str(), 0700), 0);
    std::ofstream(g_home + "config/settings.ini") << "[cipher]\npassword_key=" << kConfiguredKey << "\n";
    ::setenv("QORSYS_HOME", g_home.c_str(), 1);
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
  }
  void TearDown() override { std::system(("rm -rf '" + g_home + "'").c_str()); }
};
// Registered during static initialisation so its SetUp runs before any test; gtest takes ownership
// of the environment.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new CipherHome);

// Two lower-case digits per byte, high nibble first: byte 0xAB gives "ab".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs the python3-cryptography reference over request lines; one answer per line.
std::vector<std::string> Oracle(const std::string& key, const std::vector<std::string>& requests) {
  std::string input = g_home + "oracle_in.txt", output = g_home + "oracle_out.txt";
  {
    std::ofstream out(input);
    for (const auto& r : requests) out << r << "\n";
  }
  // The reference gets the key as an argument and reads the request file, one line at a time.
  std::string command = "/usr/bin/python3 '" QV_BLOWFISH_ORACLE "' '" + key + "' '" + input + "' > '" + output + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> answers;
  std::ifstream in(output);
  for (std::string line; std::getline(in, line);) answers.push_back(line);
  return answers;
}

// Each byte is drawn uniformly from lo to hi inclusive.
std::string RandomBytes(std::mt19937& rng, size_t n, int lo, int hi) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(std::uniform_int_distribution<int>(lo, hi)(rng));
  return s;
}

TEST(PasswordCipher, StoredPasswordsMatchTheReference) {
  std::mt19937 rng(7);
  std::vector<std::string> passwords, requests;
  for (int i = 0; i < 1000; ++i) {
    // Any non-zero byte, GBK lead bytes included; lengths 0 to 63 all occur.
    passwords.push_back(RandomBytes(rng, i % 64, 1, 255));
    requests.push_back("P " + Hex(passwords.back()));
  }
  std::vector<std::string> expected = Oracle(kConfiguredKey, requests);
  ASSERT_EQ(expected.size(), passwords.size());
  for (size_t i = 0; i < passwords.size(); ++i) {
    // The text must equal the reference byte for byte and decode back to the same password.
    std::string text = EncodeStoredPassword(passwords[i]);
    ASSERT_EQ(text, expected[i]) << "password " << i << " of length " << passwords[i].size();
    ASSERT_EQ(DecodeStoredPassword(text), passwords[i]) << "password " << i;
  }
}

TEST(PasswordCipher, LogonBlockMatchesTheReferenceAndRoundTrips) {
  std::mt19937 rng(11);
  std::vector<std::string> blocks, requests;
  // The sizes cover multiples of 8, the non-multiples 13 and 7, and the empty block.
  for (size_t size : {184u, 184u, 13u, 7u, 0u, 16u}) {
    blocks.push_back(RandomBytes(rng, size, 0, 255));
    requests.push_back("B " + Hex(blocks.back()));
  }
  std::vector<std::string> expected = Oracle(kConfiguredKey, requests);
  ASSERT_EQ(expected.size(), blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string block = blocks[i];
    // QVISetInfo enciphers in place and QVIGetInfo reverses it, so the block must come back
    // unchanged.
    QVISetInfo(block.data(), block.size());
    EXPECT_EQ(Hex(block), expected[i]) << "block " << i;
    QVIGetInfo(block.data(), block.size());
    EXPECT_EQ(block, blocks[i]) << "block " << i;
  }
  // Only whole blocks change: 13 bytes keep their last five.
  std::string thirteen = blocks[2];
  QVISetInfo(thirteen.data(), thirteen.size());
  EXPECT_NE(thirteen.substr(0, 8), blocks[2].substr(0, 8));
  EXPECT_EQ(thirteen.substr(8), blocks[2].substr(8));
}

TEST(PasswordCipher, BuiltInKeyMatchesTheReference) {
  // A separate cipher on the built-in key, independent of the process-wide one.
  QVIBlowfish cipher(kQVIDefaultPasswordKey);
  std::string block = "abcdefgh12345678";
  std::vector<std::string> expected = Oracle(kQVIDefaultPasswordKey, {"B " + Hex(block)});
  ASSERT_EQ(expected.size(), 1u);
  cipher.EncipherBlocks(block.data(), block.size());
  EXPECT_EQ(Hex(block), expected[0]);
  // The process-wide cipher took the configured key, not the built-in one.
  std::string other = "abcdefgh12345678";
  QVISetInfo(other.data(), other.size());
  // The same plain block gives different output, so the two keys differ in use.
  EXPECT_NE(other, block);
}

// Passwords are enciphered in whole 8-byte blocks of at most 63 characters and then
// Base64-encoded. Two examples: "abc" fills one 8-byte block, giving 12 characters with one '='
// since 8 mod 3 is 2. 63 characters round up to 64 bytes, giving 88 characters with "==" since 64
// mod 3 is 1.
TEST(PasswordCipher, StoredTextShapes) {
  struct Case {
    std::string password;
    size_t textLength;
    const char* padding;
  } cases[] = {
      {"", 0, ""},
      {"abc", 12, "="},        // one block
      {"12345678", 12, "="},   // one block exactly
      {"123456789", 24, "=="}, // two blocks
      {std::string(63, 'x'), 88, "=="},  // 64 bytes
      {std::string(80, 'y'), 88, "=="},  // cut to 63
  };
  for (const Case& c : cases) {
    std::string text = EncodeStoredPassword(c.password);
    EXPECT_EQ(text.size(), c.textLength) << c.password;
    // Takes the text from its first '=', or nothing when there is none.
    std::string tail = text.substr(text.find_first_of('=') == std::string::npos ? text.size() : text.find('='));
    EXPECT_EQ(tail, c.padding) << c.password;
    // Longer passwords decode to their first 63 characters.
    EXPECT_EQ(DecodeStoredPassword(text), c.password.substr(0, 63));
  }
}

TEST(PasswordCipher, DecodingBadTextNeverFails) {
  // Hand-edited, foreign or short text gives some password, never a crash or overrun.
  const char* texts[] = {"", "=", "A", "AB", "!!!!", "QUJD", "QUJDREVGR0g=", "QUJDREVGR0g", "\xff\xfe",
                         "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3ODkrLw"
                         "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3ODkrLw"};
  // Whatever the input, the decoded password is at most 63 bytes.
  for (const char* t : texts) EXPECT_LE(DecodeStoredPassword(t).size(), 63u) << t;
  // Fewer than 8 bytes are not deciphered at all: "QUJD" is the plain "ABC".
  EXPECT_EQ(DecodeStoredPassword("QUJD"), "ABC");
  // Text enciphered under another key reads as something else.
  QVIBlowfish other("another key");
  unsigned char field[8] = {'s', 'e', 'c', 'r', 'e', 't', 0, 0};
  other.EncipherBlocks(field, sizeof(field));
  // A valid Base64 field enciphered under a different key decodes without failing, but not to the
  // original.
  EXPECT_NE(DecodeStoredPassword(QVIBase64Encode(field, sizeof(field))), "secret");
}

// Standard Base64 test vectors, plus bytes that reach the '+' and '/' characters.
TEST(Base64, EncodesAndDecodesLikeTheStandard) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff", 2), "+/8="}};
  for (const Case& c : cases) {
    EXPECT_EQ(QVIBase64Encode(c.bytes.data(), c.bytes.size()), c.text);
    char out[16] = {};
    size_t n = QVIBase64Decode(c.text, out, sizeof(out));
    EXPECT_EQ(std::string(out, n), c.bytes) << c.text;
  }
  char small[4] = {};
  // Decoding stops at the buffer size and returns the bytes written, 4 of a possible 6.
  EXPECT_EQ(QVIBase64Decode("Zm9vYmFy", small, sizeof(small)), 4u);  // never past the buffer
  EXPECT_EQ(std::string(small, 4), "foob");
  char out[8] = {};
  EXPECT_EQ(QVIBase64Decode("Zm9v*mFy", out, sizeof(out)), 6u);  // '*' counts as 'A'
  EXPECT_EQ(std::string(out, 6), std::string("foo\x02" "ar", 6));
}

}  // namespace
