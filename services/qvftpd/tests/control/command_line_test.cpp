/*
 * Tests the splitting of a control line into command and argument, and the line buffer that
 * collects control input into CR LF-ended lines. They cover the cuts at the command and argument
 * limits and the jammed state of a full buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "ftp_command_line.h"

namespace {

// One row: the input line and the expected command, argument and argument flag.
struct SplitCase {
  const char* line;
  const char* command;
  const char* argument;
  bool hasArgument;
};

TEST(FtpCommandLine, SplitsAtTheFirstBlank) {
  const SplitCase cases[] = {
      {"NOOP", "NOOP", "", false},
      {"USER alice", "USER", "alice", true},
      {"STOR my file.txt", "STOR", "my file.txt", true},
      {"CWD ", "CWD", "", false},           // an empty argument counts as none
      {"PASS  two", "PASS", " two", true},  // only the first blank separates
      {" x", "", "x", true},
  };
  for (const SplitCase& c : cases) {
    FtpCommandLine l = FtpSplitCommandLine(c.line);
    EXPECT_EQ(l.command, c.command) << c.line;
    EXPECT_EQ(l.argument, c.argument) << c.line;
    EXPECT_EQ(l.hasArgument, c.hasArgument) << c.line;
  }
}

TEST(FtpCommandLine, CutsCommandAndArgumentToTheirLimits) {
  // Both parts are longer than their limits, so each comes back cut to exactly its maximum.
  FtpCommandLine l = FtpSplitCommandLine(std::string(100, 'C') + " " + std::string(900, 'a'));
  EXPECT_EQ(l.command.size(), kFtpCommandMax);
  EXPECT_EQ(l.argument.size(), kFtpArgumentMax);
}

TEST(FtpLineBuffer, HandsOutCompleteLinesAndKeepsTheRest) {
  CFtpLineBuffer b;
  b.Append("USER a\r\n\r\nPASS b\r\nNO");
  std::string line;
  ASSERT_TRUE(b.NextLine(&line));
  EXPECT_EQ(line, "USER a");
  ASSERT_TRUE(b.NextLine(&line)) << "the empty line is dropped, not returned";
  EXPECT_EQ(line, "PASS b");
  EXPECT_FALSE(b.NextLine(&line));
  // The 2 bytes are the unfinished "NO", kept until the next Append completes the line.
  EXPECT_EQ(b.Fill(), 2u);
  b.Append("OP\r\n");
  ASSERT_TRUE(b.NextLine(&line));
  EXPECT_EQ(line, "NOOP");
  EXPECT_EQ(b.Fill(), 0u);
}

TEST(FtpLineBuffer, LoneLineFeedsDoNotEndALine) {
  CFtpLineBuffer b;
  b.Append("NOOP\nHELP\r\n");
  std::string line;
  ASSERT_TRUE(b.NextLine(&line));
  EXPECT_EQ(line, "NOOP\nHELP");
}

TEST(FtpLineBuffer, AFullBufferWithoutALineEndIsJammed) {
  CFtpLineBuffer b;
  EXPECT_EQ(b.FreeSize(), kFtpControlBuffer - 1);
  // Append takes at most the free size, one less than the buffer's capacity, and a full buffer
  // with no CR LF yields no line.
  EXPECT_EQ(b.Append(std::string(5000, 'x')), kFtpControlBuffer - 1) << "never more than 4095 bytes";
  EXPECT_TRUE(b.Jammed());
  std::string line;
  EXPECT_FALSE(b.NextLine(&line));
  b.Clear();
  EXPECT_FALSE(b.Jammed());
}

TEST(FtpLineBuffer, ALineThatFillsTheBufferExactlyStillCounts) {
  CFtpLineBuffer b;
  // "SITE MSG " (9 bytes), the m's (capacity minus 12) and CR LF (2) add up to capacity minus 1,
  // exactly the free size. The buffer is full yet holds a complete line, and taking that line ends
  // the jam.
  std::string text = "SITE MSG " + std::string(kFtpControlBuffer - 1 - 11, 'm') + "\r\n";
  ASSERT_EQ(b.Append(text), text.size());
  EXPECT_TRUE(b.Jammed());
  std::string line;
  ASSERT_TRUE(b.NextLine(&line));
  EXPECT_FALSE(b.Jammed());
}

}  // namespace
