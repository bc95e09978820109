// A console session of the administrator on a test daemon's TCP port.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "concore/srv_connect.h"

struct QuietOwner : SrvConnectOwner {
  void PostLostLink(uint32_t, CSrvConnect*) override {}
  void PostStatusRefresh() override {}
};

// Connects and logs on as the built-in administrator; a gtest failure otherwise.
inline void LogonAdmin(CSrvConnect* connection, int port) {
  tagNetConnInfo info{};
  info.flags = QV_CONN_TCP | QV_PROXY_NONE;
  std::strcpy(info.host, "127.0.0.1");
  info.port = static_cast<uint32_t>(port);
  info.connectTimeout = 5;
  info.sendTimeout = info.recvTimeout = 30;
  std::string err;
  ASSERT_TRUE(connection->Connect(info, &err)) << err;
  uint32_t id = 0;
  ASSERT_TRUE(connection->Login("admin", "417263", &err, &id)) << err;
}
