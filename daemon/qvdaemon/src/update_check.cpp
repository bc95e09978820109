/*
 * Runs the update check on a worker thread: it asks the configured server, straight or through an
 * HTTP proxy tunnel, for each package kind's newest version and size, downloads newer ones and
 * passes them to qvupd::AcceptIncomingPackage. Start and Stop share one State with the thread. Its
 * run flag ends the loop and the pause, and its socket lets Stop break a blocking receive. Restart
 * and queries carry over to the next Start. A failed pass is repeated after a pause; a finished
 * one, or one with no server configured, ends the thread.
 */
#include "qvdaemon/update_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "platform/socket.h"
#include "qvdaemon/cmd_pool.h"
#include "qvdaemon/package_versions.h"
#include "qvdaemon/system_module.h"
#include "qvdaemon/update_answer.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvnetctrl/proxy_handshake.h"
#include "qvoem/text_cipher.h"
#include "qvupdate2/packages.h"

namespace {
// Between passes; waited in steps so that a stop ends the wait.
constexpr int64_t kPassPauseMs = 60000;
// With the default pause of 60000 ms a wait is 600 steps of 100 ms, each checking the run flag.
constexpr uint32_t kPauseStepMs = 100;
constexpr int kConnectMs = 30000;
// The client's TCP rules clamp time-outs to 600..1800 s; a stop shuts the socket down.
constexpr uint32_t kSocketTimeoutMs = 600 * 1000;
constexpr uint8_t kIdentityFlag = 1;
// A head that grows past this many bytes without its blank line ends the GET as failed.
constexpr size_t kHeaderMax = 8192;

struct Route {
  std::string host;  // the update server
  uint16_t port = 80;
  std::string proxyHost;  // empty: straight
  uint16_t proxyPort = 80;
};

// Without a colon all of text is the host, and a port that is not a number in 1..65535 leaves 80:
// "proxy:8080" gives 8080, "proxy:0" gives 80.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
  const size_t colon = text.find(':');
  *host = text.substr(0, colon);
  *port = 80;
  if (colon != std::string::npos) {
    const long n = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    if (n > 0 && n < 65536) *port = static_cast<uint16_t>(n);
  }
  return !host->empty();
}

// "http://host:port/" and "host:port" alike.
std::string ProxyOfEnvironment() {
  std::string text = qvplat::EnvironmentText("http_proxy");
  if (text.empty()) text = qvplat::EnvironmentText("HTTP_PROXY");
  const size_t scheme = text.find("://");
  if (scheme != std::string::npos) text = text.substr(scheme + 3);
  const size_t slash = text.find('/');
  if (slash != std::string::npos) text.resize(slash);
  return text;
}

bool ChooseRoute(Route* route) {
  route->host = qvplat::SettingText("update", "server_host", "");
  const int64_t port = qvplat::SettingInt("update", "server_port", 80);
  route->port = port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 80;
  // No server host gives false, which RunPass takes as a finished check.
  if (route->host.empty()) return false;
  std::string proxy = qvplat::SettingText("update", "proxy", "");
  if (proxy.empty()) proxy = ProxyOfEnvironment();
  // The setting wins over the environment; a proxy text with nothing before its colon leaves
  // proxyHost empty, so the route stays straight.
  if (!proxy.empty()) SplitHostPort(proxy, &route->proxyHost, &route->proxyPort);
  return true;
}

void Note(unsigned type, const char* text) {
  if (CSystemModule* m = CSystemModule::Instance()) m->SystemLog().Write(type, QV_LOG_SERVICE, 0, "update", text, 1);
}

class Pass {
 public:
  Pass(std::shared_ptr<CUpdateCheck::State> state, const Route& route) : state_(std::move(state)), route_(route) {}

  // One GET; the answer goes to sink piece by piece after the header (whose
  // size is bounded); false when the connection, the request or a receive
  // fails, or sink refuses more.
  template <class Sink>
  bool Get(const std::string& query, Sink&& sink) {
    // Through a proxy the TCP connection goes to the proxy, and NETProxyHttpConnect then asks it
    // for a tunnel to the server.
    qvplat::UniqueFd fd = route_.proxyHost.empty()
                              ? qvplat::TcpConnect(route_.host, route_.port, kConnectMs)
                              : qvplat::TcpConnect(route_.proxyHost, route_.proxyPort, kConnectMs);
    if (!fd.Valid()) return false;
    Hold hold(*state_, fd.Get());
    // A Stop that ran before Hold registered the socket found none to shut down; checking the flag
    // after registering catches that case.
    if (!state_->run.load()) return false;
    qvplat::SetNoDelay(fd.Get());
    qvplat::SetTimeouts(fd.Get(), kSocketTimeoutMs, kSocketTimeoutMs);
    if (!route_.proxyHost.empty() && !NETProxyHttpConnect(fd.Get(), route_.host, route_.port)) return false;
    char request[2048];
    const int n = std::snprintf(request, sizeof request,
                                "GET %s HTTP/1.0\r\nHost:%s:%d\r\nAccept:*/*\r\nUser-Agent:Mozilla/4.0(compatible;"
                                "MSIE 5.0;Windows98)\r\nAccept-Language: zh-cn\r\n\r\n",
                                query.c_str(), route_.host.c_str(), route_.port);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof request || !qvplat::SendAll(fd.Get(), request, n)) return false;
    std::string head;
    bool inBody = false;
    char buffer[16384];
    for (;;) {
      const long got = qvplat::RecvSome(fd.Get(), buffer, sizeof buffer);
      if (got < 0) return false;
      // An orderly close is a success only once the header has ended; a close inside the header
      // fails.
      if (got == 0) return inBody;
      if (inBody) {
        if (!sink(buffer, static_cast<size_t>(got))) return false;
        continue;
      }
      head.append(buffer, static_cast<size_t>(got));
      std::string body;
      // The whole head is searched again after each receive, so a blank line split across two
      // receives is still found.
      if (QVDHttpBody(head, &body)) {
        inBody = true;
        if (!body.empty() && !sink(body.data(), body.size())) return false;
      } else if (head.size() > kHeaderMax) {
        return false;
      }
    }
  }

 private:
  // Makes the socket reachable for a stop while it is in use.
  struct Hold {
    Hold(CUpdateCheck::State& s, int fd) : state(s) {
      std::lock_guard<std::mutex> lock(state.socketLock);
      state.socket = fd;
    }
    ~Hold() {
      std::lock_guard<std::mutex> lock(state.socketLock);
      state.socket = -1;
    }
    CUpdateCheck::State& state;
  };

  std::shared_ptr<CUpdateCheck::State> state_;
  Route route_;
};

// Downloads one package to a temporary file; true with its path when exactly
// size bytes came.
bool Download(Pass& pass, const std::string& base, int kind, uint32_t version, uint32_t size, std::string* path) {
  char query[64];
  // The version is zero-padded to eight digits: 123 is written 00000123.
  std::snprintf(query, sizeof query, "/update3/%s%08u.zip", qvupd::kPackageKindNames[kind], version);
  *path = qvupd::IncomingPackagePath(base);
  const int fd = qvplat::OpenFile(path->c_str(), qvplat::OpenMode::kReadWriteTrunc, 0600);
  if (fd < 0) return false;
  uint64_t written = 0;
  bool ok = pass.Get(query, [&](const char* p, size_t n) {
    written += n;
    // The sink refuses once more than size bytes have come, which ends the GET as a failure.
    return written <= size && qvplat::WriteFile(fd, p, n);
  });
  qvplat::CloseFile(fd);
  ok = ok && written == size;
  // A short, long or failed download leaves no partial file behind.
  if (!ok) qvplat::RemoveFile(path->c_str());
  return ok;
}

// One pass; true when the check is over (everything in place or a restart due).
bool RunPass(const std::shared_ptr<CUpdateCheck::State>& state, const uint8_t (&cards)[8][6], const std::string& base) {
  Route route;
  if (!ChooseRoute(&route)) return true;
  Pass pass(state, route);
  uint8_t random = 0;
  qvplat::RandomBytes(&random, 1);
  const std::string key = QVOUpdateKey();
  const std::string query = QVDUpdateQuery(cards, kIdentityFlag, random, key, QVDOSVersion());
  std::string body;
  state->queries.fetch_add(1);
  const bool answered = pass.Get(query, [&](const char* p, size_t n) {
    body.append(p, n);
    // Refusing once the body exceeds kQVDUpdateBodyMax ends the GET as failed instead of letting
    // body grow.
    return body.size() <= kQVDUpdateBodyMax;
  });
  QVDUpdateRecord record;
  if (!answered || !QVDDecodeUpdateAnswer(body, key, &record)) return false;

  uint32_t local[4];
  {
    // This is the same lock held while future-dated packages are removed below.
    std::lock_guard<std::mutex> hold(qvupd::PackageFolderLock());
    qvupd::ScanPackages(base, local, nullptr);
  }
  const uint32_t latest = QVDLatestPlausibleVersion();
  bool allDone = true;
  for (int k = 0; k < qvupd::kPackageKinds && state->run.load(); ++k) {
    const bool futureDated = local[k] > latest;
    // With latest 9: local 5 and server 7 downloads; local 7 and server 7 skips; local 12 is
    // future-dated, so server 7 is fetched though 12 is larger.
    if (local[k] >= record.versions[k] && !futureDated) continue;
    if (record.versions[k] == 0 || record.sizes[k] == 0) continue;  // nothing to fetch: done for this check
    if (record.versions[k] > latest) continue;                      // the same rule as for local packages
    std::string path, why;
    char text[256];
    // A failed download or refused package leaves allDone false, so the pass is repeated, while
    // the other kinds still go on.
    if (!Download(pass, base, k, record.versions[k], record.sizes[k], &path)) {
      allDone = false;
      continue;
    }
    if (!qvupd::AcceptIncomingPackage(base, k, record.versions[k], path, &why)) {
      std::snprintf(text, sizeof text, "package %s%08u of the update server refused: %s",
                    qvupd::kPackageKindNames[k], record.versions[k], why.c_str());
      Note(QV_LOG_ERROR, text);
      allDone = false;
      continue;
    }
    if (futureDated) {
      // The future-dated file would stay the kind's largest and hide the new one.
      std::lock_guard<std::mutex> hold(qvupd::PackageFolderLock());
      qvupd::RemovePackagesAbove(base, k, record.versions[k]);
    }
    std::snprintf(text, sizeof text, "package %s%08u downloaded from the update server", qvupd::kPackageKindNames[k],
                  record.versions[k]);
    Note(0, text);
    // A new package of kind 0 marks a restart as due, which also ends the check loop.
    if (k == 0) state->restart.store(true);
  }
  QVDScanLocalPackages();
  return allDone || state->restart.load();
}
}  // namespace

bool CUpdateCheck::Start(const uint8_t (&cards)[8][6], const std::string& base) {
  Stop();
  if (qvplat::SettingText("update", "server_host", "").empty()) return false;
  // A thread that missed its stop keeps the old state; this one gets its own.
  auto fresh = std::make_shared<State>();
  // Only the two counters are carried over; run and socket start fresh.
  fresh->restart.store(state_->restart.load());
  fresh->queries.store(state_->queries.load());
  state_ = fresh;
  state_->run.store(true);
  uint8_t identity[8][6];
  // The lambda captures this array by value, so the thread does not read the caller's cards after
  // Start returns.
  std::memcpy(identity, cards, sizeof identity);
  worker_ = std::make_unique<qvplat::Worker>();
  std::shared_ptr<State> state = state_;
  // This is retry_pause_ms in steps of 100 ms, at least one: 50 ms gives 0 steps, which is raised
  // to 1.
  const int64_t pauseSteps =
      std::max<int64_t>(1, qvplat::SettingInt("update", "retry_pause_ms", kPassPauseMs) / kPauseStepMs);
  return worker_->Start([state, identity, base, pauseSteps] {
    for (bool first = true; state->run.load(); first = false) {
      // The first pass runs at once; each later one waits the pause, which a stop cuts short.
      if (!first)
        for (int64_t i = 0; i < pauseSteps && state->run.load(); ++i) qvplat::SleepMs(kPauseStepMs);
      if (!state->run.load() || RunPass(state, identity, base)) break;
    }
    // Run is cleared however the loop ended, so a finished check reads as stopped in the shared
    // state.
    state->run.store(false);
  });
}

void CUpdateCheck::Stop() {
  state_->run.store(false);
  {
    std::lock_guard<std::mutex> lock(state_->socketLock);
    // Shutting the socket down makes a receive blocked on it return instead of waiting out the 600
    // s time-out.
    if (state_->socket >= 0) qvplat::ShutdownBoth(state_->socket);
  }
  // A thread that misses the bound is detached and ends on its own; it holds only the shared state.
  if (worker_) worker_->Stop(3000);
  worker_.reset();
}

bool CUpdateCheck::Running() const { return worker_ && worker_->Running(); }
