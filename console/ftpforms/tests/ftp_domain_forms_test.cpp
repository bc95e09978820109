/*
 * Tests the FTP domain forms' text parsing and record mapping without a daemon. It covers bind
 * address and port texts, and the settings page's refusal of a bad field, which returns the id of
 * the control to focus. It also covers message truncation and the domain list's change detection
 * and row texts. Each settings case starts from a fresh Sheet(), so a refused save can be checked
 * against fields that must stay untouched.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ftpforms/ftp_domain_forms.h"

namespace {

// Empty text and "*" both mean address 0, which is shown back as "*". Surrounding spaces are
// trimmed. Too few or too many parts, a part above 255, an empty part, a host name, a trailing
// letter or a sign refuse the whole text.
TEST(FtpDomainForms, BindAddressTexts) {
  const struct {
    const char* text;
    bool ok;
    uint32_t address;
  } cases[] = {
      {"*", true, 0},
      {"", true, 0},
      {"  192.168.1.5 ", true, 0xC0A80105},
      {"127.0.0.1", true, 0x7F000001},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"192.168.1", false, 0},
      {"192.168.1.256", false, 0},
      {"192.168.1.5.6", false, 0},
      {"192.168..5", false, 0},
      {"localhost", false, 0},
      {"1.2.3.4x", false, 0},
      {"-1.2.3.4", false, 0},
  };
  for (const auto& c : cases) {
    // Preset to 77 so that a successful parse must write the address, including the 0 that "*" and
    // "" give.
    uint32_t a = 77;
    EXPECT_EQ(ParseBindAddress(c.text, &a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.address) << c.text;
    }
  }
  EXPECT_EQ(BindAddressText(0xC0A80105), "192.168.1.5");
  EXPECT_EQ(BindAddressText(0x7F000001), "127.0.0.1");
  EXPECT_EQ(BindAddressText(0), "*");
}

// Ports run from 0 to 65535. 65536 overflows 16 bits and is refused rather than wrapped, the
// letter in "2l" refuses the whole text, and surrounding spaces are trimmed.
TEST(FtpDomainForms, PortTexts) {
  const struct {
    const char* text;
    bool ok;
    uint16_t port;
  } cases[] = {{"21", true, 21}, {"0", true, 0}, {"65535", true, 65535}, {"65536", false, 0},
               {"70000", false, 0}, {"", false, 0}, {"2l", false, 0}, {" 2121 ", true, 2121}};
  for (const auto& c : cases) {
    uint16_t p = 9;
    EXPECT_EQ(ParsePort(c.text, &p), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p, c.port) << c.text;
    }
  }
}

// A sheet with host addresses at hostip[0] and hostip[2]. hostip[1] is left as constructed and
// does not appear among the bind choices expected below.
FtpDomainSheetData Sheet() {
  FtpDomainSheetData d;
  std::strcpy(d.domain.name, "shop");
  d.domain.port = 2121;
  d.domain.bindAddress = 0xC0A80105;
  d.hostip[0] = 0x7F000001;
  d.hostip[2] = 0xC0A80105;
  d.config->maxonline = 5;
  d.config->active = 15;
  return d;
}

TEST(FtpDomainForms, SettingsPageRefusesAndFocuses) {
  FtpDomainSheetData d = Sheet();
  CPGFtpCfgsysForm f;
  f.FromRecord(d);
  // The choices are "*" followed by the host addresses in order, and the stored bind address
  // selects its own entry.
  EXPECT_EQ(f.bindChoices, (std::vector<std::string>{"*", "127.0.0.1", "192.168.1.5"}));
  EXPECT_EQ(f.bindText, "192.168.1.5");
  EXPECT_EQ(f.portText, "2121");
  const struct {
    const char *name, *bind, *port;
    int focus;
  } cases[] = {
      {"", "*", "21", kFtpCfgsysName},
      {"shop", "192.168.1", "21", kFtpCfgsysBind},
      {"shop", "*", "70000", kFtpCfgsysPort},
      {"shop", "*", "", kFtpCfgsysPort},
  };
  // Each case copies the loaded form and breaks exactly one field. ToRecord must return that
  // field's control id and leave the record's port and bind address as Sheet() set them.
  for (const auto& c : cases) {
    CPGFtpCfgsysForm g = f;
    g.name = c.name;
    g.bindText = c.bind;
    g.portText = c.port;
    FtpDomainSheetData before = Sheet();
    EXPECT_EQ(g.ToRecord(&before), c.focus) << c.name << c.bind << c.port;
    // The unary plus passes a copy of the field's value, so EXPECT_EQ does not bind a reference to
    // the record member.
    EXPECT_EQ(+before.domain.port, 2121);
    EXPECT_EQ(+before.domain.bindAddress, 0xC0A80105u);
  }
  f.bindText = "*";
  f.portText = "2100";
  f.maxonline = 9;
  // 70 bytes is more than the name field holds, so the stored name is cut to 63 bytes.
  f.name = std::string(70, 'n');
  ASSERT_EQ(f.ToRecord(&d), kFtpCfgsysOk);
  EXPECT_EQ(+d.domain.bindAddress, 0u);
  EXPECT_EQ(+d.domain.port, 2100);
  EXPECT_EQ(std::string(d.domain.name), std::string(63, 'n'));
  EXPECT_EQ(+d.config->maxonline, 9u);
  // An address the daemon does not list selects "*".
  d.domain.bindAddress = 0x0A000001;
  f.FromRecord(d);
  EXPECT_EQ(f.bindText, "*");
}

// A message filling 99 bytes reads back whole. 120 bytes are cut to 99, and an empty text stores a
// zero first byte.
TEST(FtpDomainForms, MessagesAreCutTo99Bytes) {
  tagFtpConfig config{};
  std::memset(config.message[3], 'x', 99);
  CPGFtpMsgcfgForm f;
  f.FromRecord(config);
  EXPECT_EQ(f.messages[3].size(), 99u);
  f.messages[0] = std::string(120, 'g');
  f.messages[3] = "";
  f.ToRecord(&config);
  EXPECT_EQ(std::string(config.message[0]), std::string(99, 'g'));
  EXPECT_EQ(+config.message[3][0], 0);
}

// TakeList answers whether the held list changed. An identical reply gives false, and a change in
// one field, such as running, gives true.
TEST(FtpDomainForms, ListRowsAndUnchangedReplies) {
  tagFtpDomain a{};
  a.id = 3;
  std::strcpy(a.name, "shop");
  a.port = 21;
  a.running = 1;
  a.online = 2;
  a.users = 4;
  a.groups = 1;
  CPGFtpdomainForm f;
  EXPECT_TRUE(f.TakeList({}));  // the first reply always fills
  EXPECT_FALSE(f.TakeList({}));
  EXPECT_TRUE(f.TakeList({a}));
  EXPECT_FALSE(f.TakeList({a}));
  // Columns are id, name, bind ("*" for address 0), port, a time, then 2, 1 and 4 as set in
  // online, groups and users, then another time. The zero-initialized times show as dashes.
  EXPECT_EQ(f.RowTexts(0), (std::vector<std::string>{"3", "shop", "*", "21", "-------- --:--:--", "2", "1", "4",
                                                     "-------- --:--:--"}));
  // Image 0 marks a running domain and image 1 a stopped one.
  EXPECT_EQ(f.RowImage(0), 0);
  a.running = 0;
  EXPECT_TRUE(f.TakeList({a}));
  EXPECT_EQ(f.RowImage(0), 1);
  EXPECT_EQ(f.DeleteQuestion(0, "Delete"), "Delete [ shop ]?");
}

}  // namespace
