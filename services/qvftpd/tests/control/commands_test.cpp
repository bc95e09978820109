/*
 * Tests the command table (case-free lookup, which rows are open before logon, the HELP text) and
 * the fixed-width size digits. They also cover the argument parsers and helpers of XCRC, MDTM,
 * SITE CHMOD and the password-change reply, comparing range CRCs against zlib over a temporary
 * file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <zlib.h>

#include "ftp_commands.h"
#include "ftp_ctl_site.h"
#include "qvplus/result_codes.h"
#include "platform/files.h"
#include "temp_folder.h"

namespace {

TEST(FtpCommandTable, LooksWordsUpWithoutRegardToCase) {
  EXPECT_EQ(FtpFindCommand("HELP"), 0);
  EXPECT_EQ(FtpFindCommand("rnto"), 38);
  EXPECT_EQ(FtpFindCommand("p@sw"), 13);
  // A prefix, a longer word and the empty word all give kFtpCommandCount, which also counts as not
  // open before logon.
  EXPECT_EQ(FtpFindCommand("PW"), kFtpCommandCount);
  EXPECT_EQ(FtpFindCommand("PWDX"), kFtpCommandCount);
  EXPECT_EQ(FtpFindCommand(""), kFtpCommandCount);
  EXPECT_TRUE(FtpCommandOpenBeforeLogon(FtpFindCommand("user")));
  EXPECT_TRUE(FtpCommandOpenBeforeLogon(FtpFindCommand("PASS")));
  EXPECT_FALSE(FtpCommandOpenBeforeLogon(FtpFindCommand("QUIT")));
  EXPECT_FALSE(FtpCommandOpenBeforeLogon(kFtpCommandCount));
  // MLSD answers outside the table: HELP does not know it.
  EXPECT_EQ(FtpFindCommand("mlsd"), kFtpMlsdRow);
  // The MLSD row is not open before logon, and HELP answers it as unknown.
  EXPECT_FALSE(FtpCommandOpenBeforeLogon(kFtpMlsdRow));
  EXPECT_EQ(FtpHelpText("MLSD"), "501 Unknown command : MLSD");
}

TEST(FtpCommandTable, HelpListsThirtyNineNamesSixToALine) {
  // A null topic gives the full list. Thirty-nine names at six per line leave three on the last
  // line, each followed by a tab.
  std::string help = FtpHelpText(nullptr);
  EXPECT_EQ(help,
            "214-The following commands are recognized:\r\n"
            "HELP\tQUIT\tBYE\tNOOP\tABOR\tSTAT\r\n"
            "USER\tPASS\tSYST\tPWD\tXPWD\tTYPE\r\n"
            "PASV\tP@SW\tPORT\tLIST\tNLST\tCWD\r\n"
            "XCWD\tCDUP\tMKD\tXMKD\tRMD\tXRMD\r\n"
            "DELE\tFEAT\tCLNT\tSIZE\tMDTM\tMODE\r\n"
            "SITE\tXCRC\tMLST\tRETR\tAPPE\tSTOR\r\n"
            "REST\tRNFR\tRNTO\t\r\n"
            "214 HELP command successful.");
  // The 2 bytes are the CR LF that the session appends to the reply.
  EXPECT_LT(help.size() + 2, 512u) << "the reply fits the 512-byte block";
  EXPECT_EQ(FtpHelpText("type"), "214 Set filetype: TYPE [A | I]");
  EXPECT_EQ(FtpHelpText("FOO"), "501 Unknown command : FOO");
}

TEST(FtpCommandTable, SizesAreFourteenDigits) {
  EXPECT_EQ(FtpSizeDigits(0), "00000000000000");
  EXPECT_EQ(FtpSizeDigits(1234), "00000000001234");
  // Zero-padded to 14 digits, with 64-bit sizes kept whole.
  EXPECT_EQ(FtpSizeDigits(5000000001ull), "00005000000001") << "past 4 GB";
}

struct CrcCase {
  const char* argument;
  const char* name;
  int64_t start;
  int64_t end;
};

TEST(FtpCommandArguments, XcrcIsScannedFromItsEnd) {
  const CrcCase cases[] = {
      {"file", "file", 0, 0},
      {"file 20", "file", 0, 20},
      {"file 10 20", "file", 10, 20},
      {"my file 10 20", "my file", 10, 20},
      {"f 6000000000 7000000000", "f", 6000000000ll, 7000000000ll},  // offsets past 4 GB
      {"f x y", "f", 0, 0},
      {"f 99999999999999999999999", "f", 0, INT64_MAX},
  };
  for (const CrcCase& c : cases) {
    FtpCrcArgument a = FtpParseCrcArgument(c.argument);
    EXPECT_EQ(a.name, c.name) << c.argument;
    EXPECT_EQ(a.start, c.start) << c.argument;
    EXPECT_EQ(a.end, c.end) << c.argument;
  }
}

TEST(FtpCommandArguments, CrcOfARangeMatchesZlib) {
  TempFolder dir;
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>(i * 7 + 3);
  std::ofstream(dir / "f", std::ios::binary) << data;
  int fd = qvplat::OpenFile((dir / "f").c_str(), qvplat::OpenMode::kReadExisting);
  ASSERT_GE(fd, 0);
  // The reference: zlib's crc32 over bytes [from, to) of the written data.
  auto zcrc = [&](size_t from, size_t to) {
    return static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data() + from), static_cast<uInt>(to - from)));
  };
  struct {
    int64_t start, end;
    size_t from, to;
  } ranges[] = {{0, 0, 0, 10000}, {10, 20, 10, 20}, {0, 20000, 0, 10000}, {4095, 8193, 4095, 8193},
                {9999, 0, 9999, 10000}, {20000, 0, 0, 0}};
  for (auto& r : ranges) {
    // Preset to 1 so the test sees the result written even for the empty range.
    uint32_t crc = 1;
    ASSERT_TRUE(FtpFileCrc(fd, r.start, r.end, &crc));
    EXPECT_EQ(crc, zcrc(r.from, r.to)) << r.start << ".." << r.end;
  }
  qvplat::CloseFile(fd);
}

TEST(FtpCommandArguments, MdtmNeedsATimeAndAName) {
  FtpMdtmArgument a;
  // Fourteen digits, a blank, then the name, which keeps its inner blanks.
  ASSERT_TRUE(FtpParseMdtmArgument("20240229235958 a b.txt", &a));
  EXPECT_EQ(a.year, 2024);
  EXPECT_EQ(a.month, 2);
  EXPECT_EQ(a.day, 29);
  EXPECT_EQ(a.hour, 23);
  EXPECT_EQ(a.minute, 59);
  EXPECT_EQ(a.second, 58);
  EXPECT_EQ(a.name, "a b.txt");
  // Whatever follows the 14 digits up to the separator is skipped; here the separator is ';'.
  ASSERT_TRUE(FtpParseMdtmArgument("20240101000000+0800;x", &a)) << "a zone after the 14 digits is ignored";
  EXPECT_EQ(a.name, "x");
  // Refused: no digits, too few digits, a non-digit among the 14, and the empty argument.
  for (const char* bad : {"file.txt", "2024 file", "2024010100000 f", "2024010100000x f", ""})
    EXPECT_FALSE(FtpParseMdtmArgument(bad, &a)) << bad;
}

// The mode is read as a decimal number, and only its owner-write bit 0200 decides. Up to ten
// digits are accepted, so "9999999999" passes while the 11 digits of "12345678901" fail, as do a
// letter and a sign.
TEST(FtpCommandArguments, ChmodReadsADecimalModeAsTheReadOnlyAttribute) {
  struct {
    const char* text;
    bool ok;
    bool writable;
  } cases[] = {{"420", true, true},    // 0644
               {"292", true, false},   // 0444
               {"755", true, true},    // 01363: the owner-write bit is there
               {"256", true, false},   // 0400
               {"128", true, true},    // 0200
               {"0", true, false},     {"9999999999", true, true},
               {"", false, false},     {"7a5", false, false}, {"-1", false, false}, {"12345678901", false, false}};
  for (auto& c : cases) {
    // Preset to the opposite of the expected value so the test sees the parser write it.
    bool writable = !c.writable;
    EXPECT_EQ(FtpParseChmodWritable(c.text, &writable), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(writable, c.writable) << c.text;
    }
  }
}

TEST(FtpSitePassword, EveryFailureAnswers431) {
  struct {
    uint32_t result;
    const char* reply;
  } cases[] = {{QV_SUCCESS, "230 Password changed okay."},
               {QV_ERR_PASSWORD, "431 Password not changed,no match for old password."},
               {QV_ERR_ACCOUNTNOTEXIST, "431 Password not changed."},
               {QV_ERR_DENIED, "431 Password not changed."}};
  // Each failure answers 431, and only a wrong old password gets its own wording.
  for (auto& c : cases) EXPECT_STREQ(FtpPasswordChangeReply(c.result), c.reply) << c.result;
}

TEST(FtpCommandArguments, ChmodChangesOnlyWriteBits) {
  struct {
    unsigned current;
    bool writable;
    unsigned result;
  } cases[] = {{0644, false, 0444}, {0444, true, 0644}, {0666, false, 0444}, {0755, false, 0555},
               {0600, true, 0600},  {04755, true, 04755}, {0100644, false, 0444}};
  // Only write bits change. Clearing removes all three (0666 gives 0444), setting adds only the
  // owner's (0444 gives 0644), setuid stays, and file-type bits drop out (0100644 gives 0444).
  for (auto& c : cases) EXPECT_EQ(FtpChmodResult(c.current, c.writable), c.result) << std::oct << c.current;
}

}  // namespace
