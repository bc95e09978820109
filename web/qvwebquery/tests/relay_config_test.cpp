#include "qvwebquery/relay_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace {

TEST(RelayConfigTest, ListenValues) {
  // A pipe name over 63 characters is cut to its first 63, as the daemon's listener cuts it.
  const std::string longest = "\\\\.\\pipe\\" + std::string(63 - 9, 'n');
  const std::string standard = "\\\\.\\pipe\\qorsys\\query";
  struct Case {
    std::string listen;
    uint16_t port;
    std::string pipe;
  } cases[] = {
      {"9981|\\\\.\\pipe\\qorsys\\query", 9981, "\\\\.\\pipe\\qorsys\\query"},
      {"0|\\\\.\\pipe\\x", 9981, "\\\\.\\pipe\\x"},
      // A value without a pipe name keeps the daemon's default pipe, as the daemon reads it.
      {"12345", 12345, standard},
      {"9981", 9981, standard},
      {"", 9981, standard},
      {"7000|", 7000, standard},
      {"7000|\\\\.\\pipe\\a|more", 7000, "\\\\.\\pipe\\a"},
      {"65536|p", 9981, "p"},  // a 16-bit value: 65536 is 0, which means 9981
      {"8000|" + longest, 8000, longest},
      {"8000|" + longest + "n", 8000, longest},
      {"8000|" + longest + std::string(40, 'x'), 8000, longest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen);
    RelayConfig config;
    RelayParseListen(c.listen.c_str(), &config);
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.pipeName, c.pipe);
  }
}

TEST(RelayConfigTest, ReadsTheDaemonsSystemIni) {
  TempFolder home;
  std::string path = home / "system.ini";
  RelayConfig config;
  // Missing file: both ways, the default port and pipe.
  RelayReadConfig(path, &config);
  EXPECT_EQ(config.access, 0xFFFFFFFFu);
  EXPECT_EQ(config.port, 9981);
  EXPECT_EQ(config.pipeName, "\\\\.\\pipe\\qorsys\\query");
  EXPECT_TRUE(config.TryTcp() && config.TryPipe());

  std::ofstream(path) << "[system]\r\nidmax=3\r\naccess=2\r\nlisten=0|\\\\.\\pipe\\x\r\n[accounts]\r\nx=1\r\n";
  RelayReadConfig(path, &config);
  EXPECT_EQ(config.access, 2u);
  EXPECT_EQ(config.port, 9981);
  EXPECT_EQ(config.pipeName, "\\\\.\\pipe\\x");
  EXPECT_FALSE(config.TryTcp());
  EXPECT_TRUE(config.TryPipe());
}

}  // namespace
