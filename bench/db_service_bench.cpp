// The database service's read paths over TCP as a database client sees them:
// consecutive stamp ranges read with 3541 (rows/s) or fingerprinted with 3525
// (chunks/s), by one or several logged-on sessions at once. run_db_service_bench
// sets the figures beside the mariadb client running the same range queries.
//
// usage: db_service_bench setup PORT STATE_FILE   (a console makes the account "bench")
//        db_service_bench read|info PORT SESSIONS LAST_STAMP RANGE
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvdbsrv/db_records.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvrecords/daemon_records.h"
#include "qvrecords/db_command_records.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kDefaultAdminPassword[] = "417263";

tagNetConnInfo Daemon(uint32_t port) {
  tagNetConnInfo net{};
  net.flags = QV_CONN_TCP;
  qvm::SetField(net.host, "127.0.0.1");
  net.port = port;
  return net;
}

// Connects, then sends logon 2041 with user, password, kind and client build date, after
// QVISetInfo has been applied to the block. Success needs a reply of at least 4 bytes whose first
// uint32 is 0.
bool Logon(INETClient& client, const char* user, const char* password, uint8_t kind) {
  char err[512];
  if (!client.NETConnect("/tmp/", err)) return false;
  tagLogonBlock block{};
  qvm::SetField(block.user, user);
  qvm::SetField(block.password, password);
  block.kind = kind;
  block.buildDate = QVD_CLIENT_BUILD;
  QVISetInfo(&block, sizeof block);
  if (client.NETCommand(2041, &block, sizeof block, 8) < 4) return false;
  uint32_t result = 0;
  std::memcpy(&result, client.GetRecv(), 4);
  return result == 0;
}

// Reads the state file as key=value lines, split at the first '='. Lines without '=' are skipped,
// and a repeated key keeps its last value. It logs on as admin and asks 3502 to create the account
// "bench" on the state file's MariaDB. The return is 0 only when the reply's result word is 0.
int Setup(uint32_t port, const char* stateFile) {
  std::map<std::string, std::string> state;
  std::ifstream in(stateFile);
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
  tagNetConnInfo net = Daemon(port);
  INETClient console(&net);
  if (!Logon(console, "admin", kDefaultAdminPassword, 0)) return 1;
  // The request is a 4-byte prefix followed by the account record. memset zeroes both the prefix
  // and every account field not set below.
  auto request = std::make_unique<uint8_t[]>(4 + sizeof(tagAccountDBService));
  std::memset(request.get(), 0, 4 + sizeof(tagAccountDBService));
  auto* a = reinterpret_cast<tagAccountDBService*>(request.get() + 4);
  qvm::SetField(a->name, "bench");
  qvm::SetField(a->password, "bench");
  a->expiry = 99991231;
  a->cardPolicy = 1;
  a->dbinfo.kind = QV_DBMS_MYSQL;
  qvm::SetField(a->dbinfo.server, "127.0.0.1:" + state["PORT"]);
  qvm::SetField(a->dbinfo.database, state["DATABASE"]);
  qvm::SetField(a->dbinfo.user, state["USER"]);
  qvm::SetField(a->dbinfo.password, state["PASSWORD"]);
  qvm::SetField(a->tables[0], "bench_rows");
  // The leading uint32 of the reply is the result; anything shorter than 4 bytes is a failure.
  if (console.NETCommand(3502, request.get(), 4 + sizeof(tagAccountDBService), 4) < 4) return 1;
  uint32_t result = 0;
  std::memcpy(&result, console.GetRecv(), 4);
  return result == 0 ? 0 : 1;
}

// The stamp column's type as the structure check gives it. The check aggregates
// the whole table, which is no part of the reads measured, so it runs before the clock.
bool StampType(uint32_t port, uint32_t* stampType) {
  tagNetConnInfo net = Daemon(port);
  INETClient client(&net);
  if (!Logon(client, "bench", "bench", QVD_CLIENT_DB)) return false;
  tagDBCheckTableRequest check{};
  qvm::SetField(check.table, "bench_rows");
  if (client.NETCommand(3551, &check, sizeof check, sizeof(tagDBCheckTableReply)) < sizeof(tagDBCheckTableReply))
    return false;
  const auto* checked = reinterpret_cast<const tagDBCheckTableReply*>(client.GetRecv());
  *stampType = static_cast<uint32_t>(checked->check.stampType);
  return true;
}

// One session's share: ranges [first, first + range - 1] taken in turn from a shared counter.
void Session(uint32_t port, uint32_t stampType, bool read, int64_t last, int64_t range, std::atomic<int64_t>& next,
             std::atomic<uint64_t>& items, std::atomic<bool>& failed) {
  // Each thread has its own connection and logon. A failed logon sets the shared flag and ends
  // only this thread, while the others keep going.
  tagNetConnInfo net = Daemon(port);
  INETClient client(&net);
  if (!Logon(client, "bench", "bench", QVD_CLIENT_DB)) {
    failed = true;
    return;
  }
  for (;;) {
    // fetch_add gives every thread a disjoint range. With range 1000 and next starting at 1, the
    // ranges are 1–1000, 1001–2000 and so on. The last range may pass last: with last 2500,
    // 2001–3000 is still requested.
    const int64_t from = next.fetch_add(range);
    if (from > last) return;
    const int64_t to = from + range - 1;
    if (read) {
      tagDBReadRequest request{};
      qvm::SetField(request.table, "bench_rows");
      qvm::SetField(request.stampColumn, "qordbmask");
      request.stampType = stampType;
      request.from = from;
      request.to = to;
      // The head must arrive whole. The row count is then taken as the int32 found 8 bytes past
      // the head.
      if (client.NETCommand(3541, &request, sizeof request, sizeof(tagDBReadHead) + 1) < sizeof(tagDBReadHead)) {
        failed = true;
        return;
      }
      tagDBReadHead head{};
      std::memcpy(&head, client.GetRecv(), sizeof head);
      int32_t rows = 0;
      std::memcpy(&rows, client.GetRecv() + sizeof head + 8, sizeof rows);
      // A non-zero result flags the run but does not stop it. The rows still count, and main then
      // discards the figures.
      if (head.result != 0) failed = true;
      items += static_cast<uint64_t>(rows);
    } else {
      tagDBRecordInfoRequest request{};
      qvm::SetField(request.table, "bench_rows");
      qvm::SetField(request.stampColumn, "qordbmask");
      request.stampType = stampType;
      request.from = from;
      request.to = to;
      if (client.NETCommand(3525, &request, sizeof request, sizeof(tagDBRecordInfoReply)) <
          sizeof(tagDBRecordInfoReply)) {
        failed = true;
        return;
      }
      tagDBRecordInfoReply reply{};
      std::memcpy(&reply, client.GetRecv(), sizeof reply);
      if (reply.result != 0) failed = true;
      // The info mode counts one fingerprinted chunk per range.
      items += 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "setup") == 0) return Setup(static_cast<uint32_t>(std::atoi(argv[2])), argv[3]);
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s setup PORT STATE | read|info PORT SESSIONS LAST_STAMP RANGE\n", argv[0]);
    return 2;
  }
  const bool read = std::strcmp(argv[1], "read") == 0;
  const uint32_t port = static_cast<uint32_t>(std::atoi(argv[2]));
  const int sessions = std::atoi(argv[3]);
  const int64_t last = std::atoll(argv[4]);
  const int64_t range = std::atoll(argv[5]);
  // Stamps are handed out from 1.
  std::atomic<int64_t> next{1};
  std::atomic<uint64_t> items{0};
  std::atomic<bool> failed{false};
  uint32_t stampType = 0;
  if (!StampType(port, &stampType)) {
    std::fprintf(stderr, "the structure check failed\n");
    return 1;
  }
  // The clock includes each session's connect and logon, since the threads do both after start.
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < sessions; ++i)
    threads.emplace_back(Session, port, stampType, read, last, range, std::ref(next), std::ref(items), std::ref(failed));
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Any failed request or logon, in any thread, leaves no figures and exits with 1.
  if (failed) {
    std::fprintf(stderr, "a request failed\n");
    return 1;
  }
  std::printf("ours %s sessions %d  %llu %s  %.2f s  %.0f %s/s\n", read ? "3541" : "3525", sessions,
              static_cast<unsigned long long>(items.load()), read ? "rows" : "chunks", seconds, items / seconds,
              read ? "rows" : "chunks");
  return 0;
}
