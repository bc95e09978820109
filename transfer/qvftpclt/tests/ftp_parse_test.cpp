// Replies and listing lines as real servers write them, and the ones a
// hostile server could send.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ftp_list_parse.h"
#include "ftp_reply.h"
#include "ftp_time.h"

namespace {

// One wire string and what a fresh reader must return for it. The code is checked only when a
// reply is returned.
struct ReplyCase {
  const char* wire;
  FtpReplyReader::State state;
  int code;
};

TEST(FtpReplyReader, TakesWholeRepliesAndRefusesOverlongOnes) {
  // "220 " plus kFtpMaxLine letters is longer than a line may be, so the reader refuses it before
  // the CRLF arrives.
  std::string longLine = "220 " + std::string(kFtpMaxLine, 'a') + "\r\n";
  // Short lines that grow to twice kFtpMaxReply: here it is the reply total, not any one line,
  // that must be refused.
  std::string longReply = "211-x\r\n";
  while (longReply.size() <= 2 * kFtpMaxReply) longReply += " feature line\r\n";
  // The third case keeps its reply open through " MDTM", "MODE Z" and "211-not the end", and
  // closes only at "211 End". The fourth has no newline after "211 End", so it still needs more.
  const ReplyCase cases[] = {
      {"220 ready\r\n", FtpReplyReader::State::kReply, 220},
      {"220\r\n", FtpReplyReader::State::kReply, 220},
      {"211-Features\r\n MDTM\r\nMODE Z\r\n211-not the end\r\n211 End\r\n", FtpReplyReader::State::kReply, 211},
      {"211-Features\r\n211 End", FtpReplyReader::State::kNeedMore, 0},
      {"hello\r\n", FtpReplyReader::State::kBad, 0},
      {longLine.c_str(), FtpReplyReader::State::kBad, 0},
      {longReply.c_str(), FtpReplyReader::State::kBad, 0},
  };
  for (const ReplyCase& c : cases) {
    FtpReplyReader reader;
    std::string wire = c.wire;
    size_t used = 0;
    // The whole wire is fed in one call.
    FtpReplyReader::State s = reader.Feed(wire.data(), wire.size(), &used);
    EXPECT_EQ(s, c.state) << c.wire;
    if (s == FtpReplyReader::State::kReply) {
      EXPECT_EQ(reader.Take().code, c.code) << c.wire;
    }
  }
}

TEST(FtpReplyReader, StopsAfterEachReply) {
  FtpReplyReader reader;
  std::string wire = "150 go\r\n226 done\r\n";
  size_t used = 0;
  ASSERT_EQ(reader.Feed(wire.data(), wire.size(), &used), FtpReplyReader::State::kReply);
  EXPECT_EQ(reader.Take().code, 150);
  // The first call stopped after "150 go\r\n" (used = 8), so the second call starts at "226".
  ASSERT_EQ(reader.Feed(wire.data() + used, wire.size() - used, &used), FtpReplyReader::State::kReply);
  EXPECT_EQ(reader.Take().code, 226);
}

// Expected ports: 4*256+1 = 1025. With no parentheses, the numbers after "227 =" give 200*256+10 =
// 51210. A sixth number of 256, only five numbers, or a port of 0 all fail.
TEST(FtpPassivePorts, ReadsOnlyThePort) {
  struct Case {
    const char* text;
    bool pasv;
    bool ok;
    uint16_t port;
  } cases[] = {
      {"227 Entering Passive Mode (10,9,8,7,4,1).", true, true, 1025},
      {"227 =127,0,0,1,200,10", true, true, 51210},
      {"227 Entering Passive Mode (1,2,3,4,256,1)", true, false, 0},
      {"227 Entering Passive Mode (1,2,3,4,5)", true, false, 0},
      {"227 Entering Passive Mode (1,2,3,4,0,0)", true, false, 0},
      {"229 Entering Extended Passive Mode (|||6446|)", false, true, 6446},
      {"229 (!!!65535!)", false, true, 65535},
      {"229 (|||65536|)", false, false, 0},
      {"229 (||6446|)", false, false, 0},
      {"229 (|||6446", false, false, 0},
  };
  for (const Case& c : cases) {
    uint16_t port = 0;
    bool ok = c.pasv ? FtpParsePasvPort(c.text, &port) : FtpParseEpsvPort(c.text, &port);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

// The expected kind of a listing line. The name is checked for kSkip and kEntry, and the other
// fields only for kEntry.
struct LineCase {
  const char* line;
  FtpLineKind kind;
  bool folder;
  uint64_t size;
  uint32_t date, time;
  const char* name;
};

TEST(FtpListLines, UnixAndDosForms) {
  // The lines that give no year are dated from this day. "Mar 11" (a day later) stays in 2026,
  // while "Dec 24" goes to 2025.
  FtpListClock now{2026, 3, 10};
  // DOS lines: a two-digit year "99" gives 1999 and "23" gives 2023. "12:05AM" is 000500, and
  // "13:05PM" is refused. A device line with "1, 3" in the size column is still skipped by name.
  const LineCase cases[] = {
      {"total 12", FtpLineKind::kIgnore, false, 0, 0, 0, ""},
      {"", FtpLineKind::kIgnore, false, 0, 0, 0, ""},
      {"drwxr-xr-x    2 0        0            4096 Mar 09 12:30 dir one", FtpLineKind::kEntry, true, 0, 20260309,
       123000, "dir one"},
      {"-rw-rw-rw- 1 user group 12345678901234 Jan 02 2001 huge", FtpLineKind::kEntry, false, 12345678901234ull,
       20010102, 0, "huge"},
      {"-rw-rw-rw- 1 user group 00000000000005 Dec 24 08:00 last year", FtpLineKind::kEntry, false, 5, 20251224,
       80000, "last year"},
      {"-rw-r--r-- 1 ftp ftp 7 Mar 11 23:59  lead blank", FtpLineKind::kEntry, false, 7, 20260311, 235900,
       " lead blank"},
      {"-rw-r--r-- 1 7 Mar 11 2020 no owner", FtpLineKind::kEntry, false, 7, 20200311, 0, "no owner"},
      {"drwxr-xr-x 2 u g 4096 Mar 09 12:30 ..", FtpLineKind::kIgnore, false, 0, 0, 0, ""},
      // Not transferred, but named, so that a mirror leaves a local entry of the name alone.
      {"lrwxrwxrwx 1 u g 4 Mar 09 12:30 link -> x", FtpLineKind::kSkip, false, 0, 0, 0, "link"},
      {"lrwxrwxrwx 1 u g 4 Mar 09 12:30 two words -> a -> b", FtpLineKind::kSkip, false, 0, 0, 0, "two words"},
      {"prw-r--r-- 1 u g 0 Mar 09 12:30 fifo", FtpLineKind::kSkip, false, 0, 0, 0, "fifo"},
      {"crw-rw-rw- 1 u g 1, 3 Mar 09 12:30 null", FtpLineKind::kSkip, false, 0, 0, 0, "null"},
      {"srwxr-xr-x 1 u g 0 Mar 09 12:30 sock", FtpLineKind::kSkip, false, 0, 0, 0, "sock"},
      {"-rw-r--r-- 1 u g 7 Feb 30 2020 bad day", FtpLineKind::kBad, false, 0, 0, 0, ""},
      {"-rw-r--r-- 1 u g 7 Mar 11 25:00 bad hour", FtpLineKind::kBad, false, 0, 0, 0, ""},
      {"-rw-r--r-- 1 u g 7 Mar 11 2020", FtpLineKind::kBad, false, 0, 0, 0, ""},
      {"this is no listing line", FtpLineKind::kBad, false, 0, 0, 0, ""},
      {"total lots", FtpLineKind::kBad, false, 0, 0, 0, ""},
      {"01-02-23  10:30AM       <DIR>          Folder", FtpLineKind::kEntry, true, 0, 20230102, 103000, "Folder"},
      {"12-31-1999  12:05PM              1234 a b.txt", FtpLineKind::kEntry, false, 1234, 19991231, 120500,
       "a b.txt"},
      {"12-31-99  12:05AM              1234 midnight", FtpLineKind::kEntry, false, 1234, 19991231, 500, "midnight"},
      {"12-31-99  13:05PM              1234 x", FtpLineKind::kBad, false, 0, 0, 0, ""},
  };
  for (const LineCase& c : cases) {
    FtpListEntry e;
    FtpLineKind k = FtpParseListLine(c.line, now, &e);
    EXPECT_EQ(k, c.kind) << c.line;
    // The name is compared only when both kinds are kSkip, so a wrong kind is reported once, by
    // the check above.
    if (k == FtpLineKind::kSkip && c.kind == FtpLineKind::kSkip) {
      EXPECT_EQ(e.name, c.name) << c.line;
    }
    // The fields are compared only when the expected and the returned kind are both kEntry.
    if (k != FtpLineKind::kEntry || c.kind != FtpLineKind::kEntry) continue;
    EXPECT_EQ(e.folder, c.folder) << c.line;
    EXPECT_EQ(e.size, c.size) << c.line;
    EXPECT_EQ(e.date, c.date) << c.line;
    EXPECT_EQ(e.time, c.time) << c.line;
    EXPECT_EQ(e.name, c.name) << c.line;
  }
}

TEST(FtpListLines, MlsdFactsInLocalTime) {
  // Fixes local time at UTC+8 for the whole process: modify 20201231170000 UTC becomes 20210101
  // 010000 local, and 20200101000000 becomes 080000.
  setenv("TZ", "Asia/Shanghai", 1);
  // Fact names match in any case ("Type", "Modify"), and a fractional ".123" is accepted. A
  // missing size, a short modify, an unknown type or an empty name is bad.
  const LineCase cases[] = {
      {"type=file;size=12;modify=20201231170000; a file", FtpLineKind::kEntry, false, 12, 20210101, 10000, "a file"},
      {"Type=dir;Modify=20200101000000.123;perm=el; sub", FtpLineKind::kEntry, true, 0, 20200101, 80000, "sub"},
      {"type=cdir;modify=20200101000000; .", FtpLineKind::kIgnore, false, 0, 0, 0, ""},
      {"type=OS.unix=slink:/x;modify=20200101000000; l", FtpLineKind::kSkip, false, 0, 0, 0, "l"},
      {"type=OS.unix=chr-1/3; dev", FtpLineKind::kSkip, false, 0, 0, 0, "dev"},
      {"type=file;modify=20200101000000; no size", FtpLineKind::kBad, false, 0, 0, 0, ""},
      {"type=file;size=1;modify=2020; short time", FtpLineKind::kBad, false, 0, 0, 0, ""},
      {"type=weird;size=1;modify=20200101000000; x", FtpLineKind::kBad, false, 0, 0, 0, ""},
      {"type=file;size=1;modify=20200101000000;", FtpLineKind::kBad, false, 0, 0, 0, ""},
  };
  for (const LineCase& c : cases) {
    FtpListEntry e;
    FtpLineKind k = FtpParseMlsdLine(c.line, &e);
    EXPECT_EQ(k, c.kind) << c.line;
    if (k == FtpLineKind::kSkip && c.kind == FtpLineKind::kSkip) {
      EXPECT_EQ(e.name, c.name) << c.line;
    }
    if (k != FtpLineKind::kEntry || c.kind != FtpLineKind::kEntry) continue;
    EXPECT_EQ(e.folder, c.folder) << c.line;
    EXPECT_EQ(e.size, c.size) << c.line;
    EXPECT_EQ(e.date, c.date) << c.line;
    EXPECT_EQ(e.time, c.time) << c.line;
    EXPECT_EQ(e.name, c.name) << c.line;
  }
}

TEST(FtpTime, UtcFieldsRoundTrip) {
  // 2020-09-13 12:26:40 UTC is 1600000000 (date +%s -d @1600000000 -u).
  FtpCivilTime t = FtpUtcFields(1600000000);
  // Packs the fields as yyyymmdd and hhmmss, the same form FtpListEntry uses.
  EXPECT_EQ(t.year * 10000 + t.month * 100 + t.day, 20200913);
  EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 122640);
  // Each second count must come back unchanged after going to fields and back.
  for (int64_t s : {0LL, 951782400LL, 4102444799LL, 1600000000LL}) EXPECT_EQ(FtpUtcSeconds(FtpUtcFields(s)), s);
}

}  // namespace
