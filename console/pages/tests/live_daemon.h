// A private daemon for the page tests, with logged-on console connections over
// TCP or its local socket, and the exchanges a connection made per command.
#pragma once
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "concore/srv_connect.h"
#include "daemon_install.h"

struct LinkWatch : SrvConnectOwner {
  int lostLinks = 0;
  void PostLostLink(uint32_t, CSrvConnect*) override { ++lostLinks; }
  void PostStatusRefresh() override {}
};

class LiveDaemon {
 public:
  explicit LiveDaemon(const std::string& systemIni = "") : install(PAGES_BIN_DIR, systemIni) {}
  // A daemon that handed over to the updater runs on as the updater's child: end it too.
  ~LiveDaemon() { KillDaemons(); }
  bool Start() { return install.Start(); }
  // The updater beside the daemon, which restarts it after a hand-over.
  void AddUpdater() {
    std::filesystem::copy_file(std::string(PAGES_BIN_DIR) + "qvupdate", install / "qvupdate");
  }
  // Every running daemon of this install folder, by the program file it runs.
  void KillDaemons() {
    install.Kill();
    std::error_code ec;
    const std::string program = std::filesystem::canonical(install / "qordaemon", ec).string();
    DIR* proc = ::opendir("/proc");
    if (!proc || program.empty()) return;
    while (dirent* e = ::readdir(proc)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      char exe[4096];
      const ssize_t n = ::readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), exe, sizeof exe - 1);
      if (n > 0 && std::string(exe, static_cast<size_t>(n)) == program) ::kill(pid, SIGKILL);
    }
    ::closedir(proc);
  }
  tagNetConnInfo Registration(bool pipe) const {
    tagNetConnInfo info{};
    info.flags = pipe ? QV_CONN_PIPE : (QV_CONN_TCP | QV_PROXY_NONE);
    std::strcpy(info.host, "127.0.0.1");
    info.port = static_cast<uint32_t>(install.Port());
    std::strcpy(info.pipeName, "\\\\.\\pipe\\qorsys\\query");
    info.connectTimeout = 5;
    info.sendTimeout = info.recvTimeout = 20;
    return info;
  }
  // A logged-on connection, or null.
  std::unique_ptr<CSrvConnect> Logon(bool pipe = false, const char* user = "admin", const char* password = "417263") {
    auto c = std::make_unique<CSrvConnect>(&watch);
    std::string err;
    uint32_t id = 0;
    if (!c->Connect(Registration(pipe), &err) || !c->Login(user, password, &err, &id)) return nullptr;
    accountId = id;
    return c;
  }
  std::string File(const std::string& name) const { return install / name; }

  DaemonInstall install;
  LinkWatch watch;
  uint32_t accountId = 0;  // of the last logon
};

inline uint64_t Sent(const CSrvConnect& c, uint32_t code) {
  auto it = c.Exchanges().find(code);
  return it == c.Exchanges().end() ? 0 : it->second;
}
