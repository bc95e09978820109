/*
 * Checks QVOScramble, which swaps paired characters of a fixed 66-character line in place. The
 * mapping must be a self-inverse permutation of its set that passes '/' through. It must stop with
 * 1 at the first character outside the set. It must also let the update query survive Blowfish,
 * Base64 and scramble, then the same steps backwards.
 */
#include "qvoem/text_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "qvinfoctrl/base64.h"
#include "qvinfoctrl/blowfish.h"

namespace {

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789=+@$";

TEST(TextScramble, IsAPairingOfItsSetAndKeepsTheSlash) {
  std::string text = kAlphabet + "/";
  ASSERT_EQ(QVOScramble(text.data()), 0);
  EXPECT_EQ(text.back(), '/');
  std::string mapped = text.substr(0, kAlphabet.size());
  // A permutation of the set...
  std::string sortedIn = kAlphabet, sortedOut = mapped;
  std::sort(sortedIn.begin(), sortedIn.end());
  std::sort(sortedOut.begin(), sortedOut.end());
  EXPECT_EQ(sortedIn, sortedOut);
  // ...that moves every character and gives the text back when applied twice.
  for (size_t i = 0; i < kAlphabet.size(); ++i) EXPECT_NE(mapped[i], kAlphabet[i]) << kAlphabet[i];
  ASSERT_EQ(QVOScramble(text.data()), 0);
  EXPECT_EQ(text, kAlphabet + "/");
}

TEST(TextScramble, StopsAtTheFirstCharacterOutsideItsSet) {
  std::string text = "AB-CD";
  EXPECT_EQ(QVOScramble(text.data()), 1);
  // Characters before the stop are already swapped when 1 comes back; those after it stay as they
  // were.
  EXPECT_NE(text.substr(0, 2), "AB");
  EXPECT_EQ(text.substr(2), "-CD");
  std::string empty;
  EXPECT_EQ(QVOScramble(empty.data()), 0);
  // An empty text and a null pointer both count as success.
  EXPECT_EQ(QVOScramble(nullptr), 0);
}

// The update query: Blowfish under the update key, Base64, scramble; and back.
TEST(TextScramble, UpdateQueryRoundTrips) {
  const std::string query = "id=00042&os=Linux 6.1 x86_64 build";
  std::string data = query;
  QVIBlowfish cipher(QVOUpdateKey());
  cipher.EncipherBlocks(data.data(), data.size());
  std::string text = QVIBase64Encode(data.data(), data.size());
  ASSERT_EQ(QVOScramble(text.data()), 0);
  EXPECT_NE(text, QVIBase64Encode(data.data(), data.size()));

  ASSERT_EQ(QVOScramble(text.data()), 0);
  // The buffer is sized to the query, and the decode must fill exactly that many bytes.
  std::string back(query.size(), '\0');
  ASSERT_EQ(QVIBase64Decode(text, back.data(), back.size()), query.size());
  cipher.DecipherBlocks(back.data(), back.size());
  EXPECT_EQ(back, query);
  // With no update setting loaded, the key is the built-in default.
  EXPECT_EQ(QVOUpdateKey(), kQVODefaultUpdateKey);
}

}  // namespace
