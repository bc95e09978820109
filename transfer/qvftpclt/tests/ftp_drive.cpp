// ftp_drive: one IQVFTPClient steered by lines on standard input, for the
// end-to-end tests that run it against real and hostile servers.
//
//   ftp_drive <host> <port> <user> <password> <ftptype> <timeout s>
//
// Commands (paths and names in hex, so that blanks and GBK bytes pass):
//   logon                      -> ok timeflag=N agreed=N | fail <error>
//   list <path>                -> entry <folder> <size> <date> <time> <name> and
//                                 skipped <name> ... then ok | fail
//   get <remote> <local> [<listed size>]     put <remote> <local> <seconds>
//   mkdir|rm|rmdir <path>      shutdown
//   stopafter <ms> [<limit>]   for the next command another thread writes
//                              both rate limits (when given) at ms/2 and drops
//                              the run state at ms
//   shutafter <ms>             for the next command another thread calls
//                              AbortSockets after ms
//   limit <recv> <send>        bytes per ms
// Every command prints "ok ..." or "fail <error>" and its time in ms.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "qvftpclt/ftp_client.h"

namespace {

std::string Unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Hex(const char* s) {
  std::string out;
  char b[4];
  for (; *s; ++s) {
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(*s));
    out += b;
  }
  return out;
}

void Copy(char* field, size_t size, const char* text) { std::snprintf(field, size, "%s", text); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: ftp_drive host port user password ftptype timeout\n");
    return 2;
  }
  tagNetConnInfo info{};
  Copy(info.host, sizeof info.host, argv[1]);
  info.port = static_cast<uint32_t>(std::atoi(argv[2]));
  Copy(info.user, sizeof info.user, argv[3]);
  Copy(info.password, sizeof info.password, argv[4]);
  info.connectTimeout = info.sendTimeout = info.recvTimeout = static_cast<uint32_t>(std::atoi(argv[6]));
  std::unique_ptr<IQVFTPClient> client = QVFTPCreateClient();
  client->ftptype = static_cast<uint8_t>(std::atoi(argv[5]));
  std::atomic<int> run{1};
  client->runState = &run;
  int stopAfter = -1, shutAfter = -1;
  long stopLimit = -1;
  std::printf("%s\n", client->connect(&info) ? "connected" : (std::string("fail ") + client->LastError()).c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, a, b, c;
    in >> cmd >> a >> b >> c;
    if (cmd == "stopafter" || cmd == "shutafter") {
      (cmd == "stopafter" ? stopAfter : shutAfter) = std::atoi(a.c_str());
      stopLimit = b.empty() ? -1 : std::atol(b.c_str());
      std::printf("ok\n");
      std::fflush(stdout);
      continue;
    }
    if (cmd == "limit") {
      client->recvLimit = static_cast<uint32_t>(std::atoi(a.c_str()));
      client->sendLimit = static_cast<uint32_t>(std::atoi(b.c_str()));
      std::printf("ok\n");
      std::fflush(stdout);
      continue;
    }
    run = 1;
    std::thread stopper;
    if (stopAfter >= 0) {
      stopper = std::thread([&, ms = stopAfter, limit = stopLimit] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms / 2));
        if (limit >= 0) client->recvLimit = client->sendLimit = static_cast<uint32_t>(limit);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms - ms / 2));
        run = 0;
      });
      stopAfter = -1;
    } else if (shutAfter >= 0) {
      stopper = std::thread([&, ms = shutAfter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        client->AbortSockets();
      });
      shutAfter = -1;
    }
    auto start = std::chrono::steady_clock::now();
    int ok = 0;
    std::string extra;
    if (cmd == "logon") {
      char error[kQVFtpErrorSize];
      ok = client->logon(error);
      if (ok) extra = " timeflag=" + std::to_string(client->timeFlag) + " agreed=" + std::to_string(client->Agreed());
      else extra = std::string(" ") + error;
    } else if (cmd == "list") {
      tagListInfo* list = nullptr;
      ok = client->list(Unhex(a).c_str(), list);
      for (tagListInfo* e = list; e; e = e->next) {
        if (e->skipped) std::printf("skipped %s\n", Hex(e->name).c_str());
        else
          std::printf("entry %d %llu %u %u %s\n", e->isfolder, static_cast<unsigned long long>(e->size), e->date,
                      e->time, Hex(e->name).c_str());
      }
      IQVFTPClient::release(list);
    } else if (cmd == "get") {
      ok = c.empty() ? client->download(Unhex(a).c_str(), Unhex(b).c_str())
                     : client->download(Unhex(a).c_str(), Unhex(b).c_str(), std::strtoull(c.c_str(), nullptr, 10));
    } else if (cmd == "put") {
      ok = client->upload(Unhex(a).c_str(), Unhex(b).c_str(), std::atoll(c.c_str()));
    } else if (cmd == "mkdir") {
      ok = client->mkdir(Unhex(a).c_str());
    } else if (cmd == "rm") {
      ok = client->remove(Unhex(a).c_str());
    } else if (cmd == "rmdir") {
      ok = client->rmdir(Unhex(a).c_str());
    } else if (cmd == "shutdown") {
      client->shutdown();
      ok = 1;
    } else if (cmd == "abortsockets") {
      client->AbortSockets();
      ok = 1;
    }
    if (stopper.joinable()) stopper.join();
    long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (ok) std::printf("ok ms=%ld%s\n", ms, extra.c_str());
    else std::printf("fail ms=%ld %s\n", ms, cmd == "logon" ? extra.c_str() + 1 : client->LastError());
    std::fflush(stdout);
  }
  return 0;
}
