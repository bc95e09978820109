// ftp_harness: runs the FTP domains of an install folder the way the daemon
// does, for end-to-end tests and trials.
//
//   ftp_harness <install> [domain ...]
//       Loads every domain of config/system.ini [ftpdomains] (or the ones
//       named), starts each and prints "ready <domain> <port>" per started
//       domain. Like the daemon's main loop it refreshes the clock and hands
//       it to the schedule checks every 900 ms. SIGTERM or SIGINT stops
//       every domain and ends the program (exit code 0).
//       Lines on standard input steer it while it runs:
//         clock +N | clock -N   moves the clock by N seconds (tests of idle
//                               close and day change without waiting)
//         setup <file>          applies a set-up file to the running domains
//                               (new domains are started); prints "done" or
//                               "error <text>"
//         status                prints "status <domain> sessions=<logged on>
//                               online=<record count> onlines=<module count>
//                               logons=<module logons>" per domain, then
//                               "status end"
//         flush                 writes the logs out now; prints "flushed"
//         checks                prints "checks <n>": the logons the guard
//                               against password guessing let be checked
//         close <domain> all    asks the domain to close every session (the
//                               daemon's control action 3); prints "closed"
//         close <domain> <user> asks it to close the newest session of that
//                               user by its online id (action 4); prints
//                               "closed <online id>" or "error no session"
//         stop <domain>         stops the domain as the daemon does (its
//                               listener and every session); prints
//                               "stopped" once Stop has returned
//   ftp_harness --setup <install> <file>
//       Applies a set-up file (format in ftp_setup.h) and exits: 0 on
//       success, 1 with the reason on standard error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "ftp_setup.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/stop_signal.h"
#include "platform/wall_clock.h"
#include "qvftpd/ftp_server.h"
#include "qvftpsrv/ftp_counters.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvplus/logon_guard.h"
#include "qvplus/online.h"
#include "qvtimer/clock.h"

namespace {

int64_t g_clockOffset = 0;

void ClockPass() {
  if (g_clockOffset) QVTSetClock(qvplat::WallClockSeconds() + g_clockOffset);
  QVTKeepwatch();
  QVIIsUpdate(static_cast<unsigned long>(WEEK.load()), static_cast<unsigned long>(YYYYMMDD.load()),
              static_cast<unsigned long>(HHMMSS.load()));
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool StartDomain(const std::string& name, CQVFTPService* service) {
  if (!service->Start("harness")) {
    std::fprintf(stderr, "domain %s did not start\n", name.c_str());
    return false;
  }
  std::printf("ready %s %u\n", name.c_str(), static_cast<unsigned>(service->Domain().port));
  std::fflush(stdout);
  return true;
}

void Command(const std::string& line, const std::string& install, FtpDomainMap* services) {
  if (line.rfind("clock ", 0) == 0) {
    g_clockOffset += std::strtoll(line.c_str() + 6, nullptr, 10);
    ClockPass();
    std::printf("clock %lld\n", static_cast<long long>(g_clockOffset));
  } else if (line.rfind("setup ", 0) == 0) {
    std::string error;
    if (FtpApplySetup(install, line.substr(6), services, &error)) {
      for (auto& [name, service] : *services)
        if (!service->Domain().running) StartDomain(name, service.get());
      std::printf("done\n");
    } else {
      std::printf("error %s\n", error.c_str());
    }
  } else if (line == "status") {
    int64_t onlines, logons;
    {
      std::lock_guard<std::mutex> hold(FTPCounterLock());
      onlines = ftp_onlines;
      logons = ftp_count;
    }
    for (auto& [name, service] : *services)
      std::printf("status %s sessions=%lu online=%u onlines=%lld logons=%lld\n", name.c_str(),
                  service->Online().GetCount(nullptr), service->Domain().online, static_cast<long long>(onlines),
                  static_cast<long long>(logons));
    std::printf("status end\n");
  } else if (line.rfind("close ", 0) == 0) {
    char domain[64] = {}, who[64] = {};
    auto it = std::sscanf(line.c_str() + 6, "%63s %63s", domain, who) == 2 ? services->find(domain) : services->end();
    if (it == services->end()) {
      std::printf("error unknown domain\n");
    } else if (std::strcmp(who, "all") == 0) {
      it->second->OnSrvCtrl("harness", 3, 0);
      std::printf("closed\n");
    } else {
      std::vector<tagOnlineInfo> rows(4096);
      unsigned long n = it->second->Online().GetList(rows.data(), rows.size());
      uint64_t id = 0;
      for (unsigned long i = 0; i < n && !id; ++i)
        if (strcasecmp(rows[i].user, who) == 0) id = rows[i].id;
      if (id) {
        it->second->OnSrvCtrl("harness", 4, static_cast<int64_t>(id));
        std::printf("closed %llu\n", static_cast<unsigned long long>(id));
      } else {
        std::printf("error no session\n");
      }
    }
  } else if (line.rfind("stop ", 0) == 0) {
    auto it = services->find(line.substr(5));
    if (it == services->end()) {
      std::printf("error unknown domain\n");
    } else {
      it->second->Stop("harness");
      std::printf("stopped\n");
    }
  } else if (line == "checks") {
    std::printf("checks %llu\n", static_cast<unsigned long long>(QVPLogonGuard().Checks()));
  } else if (line == "flush") {
    for (auto& [name, service] : *services) service->OwnLog().Flush();
    std::printf("flushed\n");
  } else {
    std::printf("error unknown command\n");
  }
  std::fflush(stdout);
}

int Run(const std::string& install, const std::vector<std::string>& names) {
  qvplat::BlockStopSignals();
  ClockPass();
  FTPInstallServer();
  FtpDomainMap services;
  for (auto& [name, entry] : FtpReadDomainList(install)) {
    if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
    services[name] = FtpOpenDomain(install, entry);
    StartDomain(name, services[name].get());
  }
  std::string pending;
  bool input = true;
  while (!qvplat::WaitStopSignal(0)) {
    if (input && qvplat::WaitReadable(0, 900) == qvplat::Wait::kReady) {
      char buffer[512];
      long n = qvplat::ReadFile(0, buffer, sizeof buffer);
      if (n <= 0) {
        input = false;  // no more steering; keep serving
      } else {
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
          std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (!line.empty()) Command(line, install, &services);
        }
      }
    } else if (!input && qvplat::WaitStopSignal(900)) {
      break;
    }
    ClockPass();
  }
  for (auto& [name, service] : services) service->Stop("harness");
  services.clear();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--setup") == 0) {
    std::string install = WithSlash(argv[2]);
    setenv("QORSYS_HOME", install.c_str(), 1);
    ClockPass();
    FtpDomainMap services;
    std::string error;
    if (!FtpApplySetup(install, argv[3], &services, &error)) {
      std::fprintf(stderr, "setup failed: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: ftp_harness <install> [domain ...]\n       ftp_harness --setup <install> <file>\n");
    return 2;
  }
  std::string install = WithSlash(argv[1]);
  setenv("QORSYS_HOME", install.c_str(), 1);
  std::vector<std::string> names(argv + 2, argv + argc);
  return Run(install, names);
}
