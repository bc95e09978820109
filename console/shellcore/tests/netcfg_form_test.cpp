/*
 * Tests the network settings form. NetcfgSave either refuses a field, returning which one should
 * get focus, or fills a tagNetConnInfo record. NetcfgLoad turns a record back into the form's
 * choices and address text. ConncfgSave and ConncfgLoad do the same for the connection name and
 * user.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shellcore/netcfg_form.h"

namespace {

TEST(NetcfgForm, SaveRulesAndFocus) {
  const std::string host70(70, 'h');
  // Each case gives the form's choices and texts, the expected focus result, and for accepted
  // cases the expected record flags, port, SOAP port and host; a null host skips the host check.
  struct Case {
    const char* what;
    int transport, proxy;
    std::string tcp, soap, proxyAddress, proxyUser;
    int focus;
    const char* host;
    uint32_t port, soapPort, flags;
  } cases[] = {
      {"host alone", 0, 0, "srv", "", "", "", kNetcfgOk, "srv", 9981, 0, 0x01 | 0x10},
      {"port 0", 0, 0, "srv:0", "", "", "", kNetcfgTcp, nullptr, 0, 0, 0},
      {"port above 65535", 0, 0, "srv:99999", "", "", "", kNetcfgTcp, nullptr, 0, 0, 0},
      {"port not a number", 0, 0, "srv:12ab", "", "", "", kNetcfgTcp, nullptr, 0, 0, 0},
      {"no host", 0, 0, ":9981", "", "", "", kNetcfgTcp, nullptr, 0, 0, 0},
      // The page refuses such a host; cut here, it must not take the port with it.
      {"70-character host", 0, 0, host70 + ":1234", "", "", "", kNetcfgOk, nullptr, 1234, 0, 0x11},
      {"soap", 1, 0, "", "h:8080", "", "", kNetcfgOk, "", 9981, 8080, 0x02 | 0x10},
      {"socks5 without address", 0, 2, "srv", "", "", "", kNetcfgProxy, "srv", 9981, 0, 0},
      {"socks5 port 0", 0, 2, "srv", "", "p:0", "", kNetcfgProxy, "srv", 9981, 0, 0},
      {"web proxy", 0, 1, "srv:9982", "", "p:3128", "u", kNetcfgOk, "srv", 9982, 0, 0x01 | 0x20},
      {"host with bar", 0, 0, "a|b", "", "", "", kNetcfgTcp, nullptr, 0, 0, 0},
      {"soap host with line break", 0, 0, "srv", "x\ny", "", "", kNetcfgSoap, nullptr, 0, 0, 0},
      {"proxy user with bar", 0, 0, "srv", "", "", "u|v", kNetcfgProxyUser, nullptr, 0, 0, 0},
      {"local path not allowed", 3, 0, "srv", "", "", "", kNetcfgTcp, nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    tagNetConnInfo r{};
    CPGNetcfgForm f;
    f.transport = c.transport;
    f.proxy = c.proxy;
    f.tcpAddress = c.tcp;
    f.soapAddress = c.soap;
    f.proxyAddress = c.proxyAddress;
    f.proxyUser = c.proxyUser;
    EXPECT_EQ(NetcfgSave(f, false, &r), c.focus) << c.what;
    // A refused save leaves nothing to check in the record.
    if (c.focus != kNetcfgOk) continue;
    EXPECT_EQ(r.flags, c.flags) << c.what;
    EXPECT_EQ(r.port, c.port) << c.what;
    if (c.transport == 1) {
      EXPECT_EQ(r.soapPort, c.soapPort) << c.what;
    }
    if (c.host) {
      EXPECT_STREQ(r.host, c.host) << c.what;
    }
  }
  // The table case skips the host, so the cut to the first 63 characters is checked here on its
  // own.
  tagNetConnInfo cut{};
  CPGNetcfgForm f;
  f.tcpAddress = host70 + ":1234";
  ASSERT_EQ(NetcfgSave(f, false, &cut), kNetcfgOk);
  EXPECT_EQ(std::string(cut.host), host70.substr(0, 63));
}

TEST(NetcfgForm, LoadShowsTheRecord) {
  struct Case {
    uint32_t flags;
    uint32_t port;
    bool pathAllowed;
    int transport, proxy;
    const char* tcp;
  } cases[] = {
      {0x01 | 0x10, 9981, false, 0, 0, "srv"},  {0x01 | 0x40, 9982, false, 0, 2, "srv:9982"},
      {0x08 | 0x10, 0, false, 0, 0, "srv"},     {0x08 | 0x80, 0, true, 3, 3, "srv"},
      {0x02 | 0x20, 1, false, 1, 1, "srv:1"},   {0x04, 9981, false, 2, 0, "srv"},
  };
  // In these cases port 9981 and port 0 are left out of the address text, while other ports are
  // written after a colon.
  for (const Case& c : cases) {
    tagNetConnInfo r{};
    r.flags = c.flags;
    std::strcpy(r.host, "srv");
    r.port = c.port;
    CPGNetcfgForm f = NetcfgLoad(r, c.pathAllowed);
    EXPECT_EQ(f.transport, c.transport) << c.flags;
    EXPECT_EQ(f.proxy, c.proxy) << c.flags;
    EXPECT_EQ(f.tcpAddress, c.tcp) << c.flags;
  }
  tagNetConnInfo r{};
  // A '|' in the user name is refused, and an accepted save loads back with the same name and
  // user.
  EXPECT_EQ(ConncfgSave({"main", "ad|min", "pw"}, &r), kConncfgUser);
  EXPECT_EQ(ConncfgSave({"main", "admin", "pw"}, &r), kNetcfgOk);
  CPGConncfgForm back = ConncfgLoad(r);
  EXPECT_EQ(back.user, "admin");
  EXPECT_EQ(back.name, "main");
}

}  // namespace
