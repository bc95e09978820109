/*
 * Checks QVPMakeMd5 and the IQVPMD5 context against known digests and md5sum, and QVPCrc32 against
 * Python's zlib, on random data of sizes chosen around block edges. Both hashes are also fed in
 * pieces to check that chained calls give the one-call result.
 */
#include "qvplus/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "temp_folder.h"
#include "test_io.h"

namespace {

std::string Md5(const std::string& s) {
  char out[33];
  // QVPMakeMd5 returns the buffer it filled, here as uppercase hex.
  return QVPMakeMd5(out, sizeof(out), s.data(), s.size());
}


TEST(Md5, RfcVectors) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5(c.in), c.want) << c.in;
  char small[32] = "untouched";
  // Thirty-two bytes cannot hold 32 hex digits and a terminator, and the test expects an empty
  // result then.
  EXPECT_STREQ(QVPMakeMd5(small, sizeof(small), "abc", 3), "");
}

TEST(Md5, EqualsMd5sumAndCrcEqualsPythonOnFiles) {
  TempFolder tmp;
  std::mt19937 rng(7);
  // 55, 56, 63, 64, 65, 119 and 120 lie on either side of MD5's 64-byte block and its padding
  // limit.
  for (size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 65536 + 17, 1 << 20}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    std::string path = tmp / ("f" + std::to_string(size));
    std::ofstream(path, std::ios::binary) << data;

    std::string sum = Shell("md5sum " + path).substr(0, 32);
    // md5sum prints lowercase hex; the digests compared are uppercase.
    for (char& c : sum) c = static_cast<char>(toupper(c));
    EXPECT_EQ(Md5(data), sum) << size;

    // Fed in uneven pieces, the context gives the same digest.
    IQVPMD5 md5;
    // Piece lengths run 1, 4, 13, 40, 24, 73, 26 and onward, so pieces straddle block edges
    // unevenly.
    for (size_t at = 0, step = 1; at < size; at += step, step = step * 3 % 97 + 1)
      md5.MD5Update(reinterpret_cast<const unsigned char*>(data.data()) + at, std::min(step, size - at));
    unsigned char digest[16];
    md5.MD5Final(digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    EXPECT_EQ(hex, sum) << size;

    unsigned long want = std::stoul(
        Shell("/usr/bin/python3 -c 'import sys,zlib; print(zlib.crc32(open(sys.argv[1],\"rb\").read()))' " + path));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    EXPECT_EQ(QVPCrc32(0, bytes, size), want) << size;
    // Split at a third of the data, the second call continues from the first call's result.
    EXPECT_EQ(QVPCrc32(QVPCrc32(0, bytes, size / 3), bytes + size / 3, size - size / 3), want) << size;
  }
}

TEST(Crc32, CheckValueInOneAndTwoCalls) {
  const auto* digits = reinterpret_cast<const unsigned char*>("123456789");
  // The well-known CRC-32 check value of the nine digits.
  EXPECT_EQ(QVPCrc32(0, digits, 9), 0xCBF43926ul);
  EXPECT_EQ(QVPCrc32(QVPCrc32(0, digits, 4), digits + 4, 5), 0xCBF43926ul);
  EXPECT_EQ(QVPCrc32(0, nullptr, 0), 0ul);
}

}  // namespace
