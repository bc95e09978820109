/*
 * Checks the two path helpers behind the file commands. FtpNormalizePath turns a client path into
 * one canonical absolute form or refuses it, and FtpJoinPath combines the current directory with
 * an argument before normalising. The cases pin down four rules: both '/' and '\' separate names,
 * only a component of exactly "." or ".." is special, any ".." that climbs above the root gives
 * kInvalid instead of being clamped, and the length limit applies to the normalised result.
 */
#include <gtest/gtest.h>

#include <string>

#include "ftp_path.h"

namespace {

// out is compared only when result is kOk.
struct PathCase {
  const char* in;
  FtpPathResult result;
  const char* out;
};

TEST(FtpPath, NormalisesAndRefusesEveryClimbAboveRoot) {
  const std::string longName(260, 'a');
  const PathCase cases[] = {
      {"/", FtpPathResult::kOk, "/"},
      {"", FtpPathResult::kOk, "/"},
      {"//pub///x//", FtpPathResult::kOk, "/pub/x"},
      {"\\pub\\x\\", FtpPathResult::kOk, "/pub/x"},
      {"/pub\\..\\x", FtpPathResult::kOk, "/x"},
      {"/pub/..", FtpPathResult::kOk, "/"},
      {"/pub/../", FtpPathResult::kOk, "/"},
      {"/a/b/../c", FtpPathResult::kOk, "/a/c"},
      {"/a/./b/.", FtpPathResult::kOk, "/a/b"},
      {"/./a", FtpPathResult::kOk, "/a"},
      {"/a./b", FtpPathResult::kOk, "/a./b"},     // a name ending in a dot is a name
      {"/x../y", FtpPathResult::kOk, "/x../y"},   // and so is one ending in two
      {"/...", FtpPathResult::kOk, "/..."},
      {"/..", FtpPathResult::kInvalid, ""},
      {"/../etc/passwd", FtpPathResult::kInvalid, ""},
      {"/a/../../x", FtpPathResult::kInvalid, ""},
      {"/a/b/../../..", FtpPathResult::kInvalid, ""},
      {"\\..\\..\\etc", FtpPathResult::kInvalid, ""},
      {"/a/..\\..", FtpPathResult::kInvalid, ""},
      {"/./..", FtpPathResult::kInvalid, ""},
  };
  for (const PathCase& c : cases) {
    std::string out;
    EXPECT_EQ(FtpNormalizePath(c.in, &out), c.result) << c.in;
    if (c.result == FtpPathResult::kOk) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
  std::string out;
  // The limit lies between 251 and 252 output characters: "/" plus 250 fits and "/" plus 251 is
  // kTooLong. A 260-character name that ".." removes again is still accepted.
  EXPECT_EQ(FtpNormalizePath("/" + std::string(250, 'a'), &out), FtpPathResult::kOk) << "251 characters fit";
  EXPECT_EQ(FtpNormalizePath("/" + std::string(251, 'a'), &out), FtpPathResult::kTooLong);
  EXPECT_EQ(FtpNormalizePath("/" + longName + "/..", &out), FtpPathResult::kOk)
      << "the length counts after normalisation";
}

TEST(FtpPath, RelativeArgumentsJoinTheCurrentDirectory) {
  EXPECT_EQ(FtpJoinPath("/pub", "x"), "/pub/x");
  // Joining onto the root gives "//x", and the doubled slash is left for FtpNormalizePath to
  // collapse.
  EXPECT_EQ(FtpJoinPath("/", "x"), "//x");
  EXPECT_EQ(FtpJoinPath("/pub", "/x"), "/x");
  // Only '/' makes an argument absolute; a backslash form is relative and
  // becomes a path below the current directory.
  EXPECT_EQ(FtpJoinPath("/pub", "\\x"), "/pub/\\x");
  std::string out;
  // A climb hidden in a relative argument is still caught once the joined path is normalised.
  ASSERT_EQ(FtpNormalizePath(FtpJoinPath("/", "a/../../x"), &out), FtpPathResult::kInvalid);
}

}  // namespace
