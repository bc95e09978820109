#include "qvwebquery/relay_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace {

TEST(RelayConfigTest, ListenValues) {
  struct Case {
    const char* listen;
    uint16_t port;
    const char* pipe;
    bool ok;
  } cases[] = {
      {"9981|\\\\.\\pipe\\qorsys\\query", 9981, "\\\\.\\pipe\\qorsys\\query", true},
      {"0|\\\\.\\pipe\\x", 9981, "\\\\.\\pipe\\x", true},
      {"12345", 12345, "", true},
      {"", 9981, "", true},
      {"7000|", 7000, "", true},
      {"65536|p", 9981, "p", true},  // a 16-bit value: 65536 is 0, which means 9981
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen);
    RelayConfig config;
    std::string error;
    EXPECT_EQ(RelayParseListen(c.listen, &config, &error), c.ok) << error;
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.pipeName, c.pipe);
  }
  // A name of 63 characters is taken; one more and there is no pipe rather than a cut name.
  std::string longest = "\\\\.\\pipe\\" + std::string(63 - 9, 'n');
  ASSERT_EQ(longest.size(), 63u);
  RelayConfig config;
  std::string error;
  EXPECT_TRUE(RelayParseListen(("8000|" + longest).c_str(), &config, &error));
  EXPECT_EQ(config.pipeName, longest);
  EXPECT_FALSE(RelayParseListen(("8000|" + longest + "n").c_str(), &config, &error));
  EXPECT_EQ(config.pipeName, "");
  EXPECT_EQ(config.port, 8000);
}

TEST(RelayConfigTest, ReadsTheDaemonsSystemIni) {
  TempFolder home;
  std::string path = home / "system.ini";
  RelayConfig config;
  std::string error;
  // Missing file: both ways, the default port and pipe.
  ASSERT_TRUE(RelayReadConfig(path, &config, &error));
  EXPECT_EQ(config.access, 0xFFFFFFFFu);
  EXPECT_EQ(config.port, 9981);
  EXPECT_EQ(config.pipeName, "\\\\.\\pipe\\qorsys\\query");
  EXPECT_TRUE(config.TryTcp() && config.TryPipe());

  std::ofstream(path) << "[system]\r\nidmax=3\r\naccess=2\r\nlisten=0|\\\\.\\pipe\\x\r\n[accounts]\r\nx=1\r\n";
  ASSERT_TRUE(RelayReadConfig(path, &config, &error));
  EXPECT_EQ(config.access, 2u);
  EXPECT_EQ(config.port, 9981);
  EXPECT_EQ(config.pipeName, "\\\\.\\pipe\\x");
  EXPECT_FALSE(config.TryTcp());
  EXPECT_TRUE(config.TryPipe());
}

}  // namespace
