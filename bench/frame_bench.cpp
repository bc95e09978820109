// Measures the frame protocol server in process: small-request round trips (rate,
// p50, p99) at 1, 8 and 64 connections over TCP and the local socket, and MB/s for
// 1 MiB and 16 MiB bodies, compressible and random. Beside them, as ceilings from
// the same run: a raw echo through socat (when its addresses are given) and zlib
// level-9 compression of the same bodies alone.
//
// usage: frame_bench [--socat-tcp PORT] [--socat-unix PATH] [--seconds S] [--large-only 1]
//                    [--raw-only 1]
// --raw-only leaves out the compressed frames and zlib alone (for profiling the transport).
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame_test_client.h"
#include "platform/install_path.h"
#include "qvnetctrl/pool_service.h"
#include "qvnetctrl/srv_ctrl.h"
#include "test_pool.h"
#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

// When local is set, only path is used, as a local socket path. Otherwise only port is used, on
// 127.0.0.1.
struct Endpoint {
  bool local;
  uint16_t port;
  std::string path;
};

// Used for the raw socat echo and, through connects of the same kind, for the framed clients. TCP
// connects get a 2000 timeout and no-delay, so 32-byte requests are sent at once instead of being
// held back.
qvplat::UniqueFd Connect(const Endpoint& e) {
  qvplat::UniqueFd fd = e.local ? qvplat::LocalConnect(e.path) : qvplat::TcpConnect("127.0.0.1", e.port, 2000);
  if (fd.Valid() && !e.local) qvplat::SetNoDelay(fd.Get());
  // A stalled peer fails the measurement instead of hanging the run.
  if (fd.Valid()) qvplat::SetTimeouts(fd.Get(), 30000);
  return fd;
}

// ok is false if any connection failed, or if no round trip completed at all.
struct RoundTrips {
  double perSecond = 0, p50us = 0, p99us = 0;
  bool ok = true;
};

// framed: each request is one protocol frame; otherwise the bytes are echoed raw (socat).
RoundTrips MeasureRoundTrips(const Endpoint& e, int connections, double seconds, bool framed) {
  // Each thread gets its own latency vector, so no two threads share one. The vectors are merged
  // only after every join.
  std::vector<std::vector<double>> latencies(connections);
  std::vector<std::thread> threads;
  std::atomic<bool> failed{false};
  // One deadline shared by all threads. A round trip already under way when it passes still
  // completes and is counted.
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  const std::string body(32, 'r');
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      TestFrameClient client;
      qvplat::UniqueFd raw;
      // Framed runs connect through TestFrameClient over the local socket or TCP. Raw runs connect
      // through Connect. A failed connect marks the run failed, and that thread records no
      // samples.
      if (framed ? !(e.local ? client.ConnectLocal(e.path) : client.ConnectTcp(e.port)) : !(raw = Connect(e)).Valid()) {
        failed = true;
        return;
      }
      if (framed && !e.local) qvplat::SetNoDelay(client.Fd());
      char buf[64];
      while (Clock::now() < end) {
        auto t0 = Clock::now();
        bool ok;
        if (framed) {
          ok = client.Exchange(1, body, false).ok;
        } else {
          // The raw echo sends the 32-byte body and waits for the same 32 bytes back into buf.
          ok = qvplat::SendAll(raw.Get(), body.data(), body.size()) && qvplat::RecvAll(raw.Get(), buf, body.size());
        }
        if (!ok) {
          failed = true;
          return;
        }
        latencies[i].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  RoundTrips r;
  // Samples are kept even when a thread failed, so the figures print, and ok is what flags the
  // failure.
  r.ok = !failed && !all.empty();
  if (all.empty()) return r;
  std::sort(all.begin(), all.end());
  // The rate divides by the requested seconds, not the measured time.
  r.perSecond = all.size() / seconds;
  // With 1,000 samples, p50 is index 500 and p99 is index 990. With 50 samples they are 25 and 49;
  // the min keeps the p99 index inside the vector.
  r.p50us = all[all.size() / 2];
  r.p99us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return r;
}

// The random body is seeded with its size, so each size gives the same bytes on every run. It is
// filled 8 bytes at a time, and any last size % 8 bytes stay zero. The compressible body repeats
// the text without its terminating NUL.
std::string Body(size_t size, bool random) {
  std::string s(size, '\0');
  if (random) {
    std::mt19937_64 gen(size);
    for (size_t i = 0; i + 8 <= size; i += 8) {
      uint64_t v = gen();
      std::memcpy(&s[i], &v, 8);
    }
  } else {
    static const char text[] = "INSERT INTO orders VALUES (1024, 'widget', 3.50, '2026-12-14 10:00:00');\n";
    for (size_t i = 0; i < size; ++i) s[i] = text[i % (sizeof(text) - 1)];
  }
  return s;
}

// MB/s of body bytes carried one way, over full round trips of one connection.
double MeasureThroughput(const Endpoint& e, const std::string& body, bool compress, bool framed, double seconds) {
  TestFrameClient client;
  qvplat::UniqueFd raw;
  if (framed ? !(e.local ? client.ConnectLocal(e.path) : client.ConnectTcp(e.port)) : !(raw = Connect(e)).Valid())
    return -1;
  // Both measurements reuse their reply buffer, touched once before the clock starts.
  std::string back(body.size(), '\0');
  size_t moved = 0;
  auto start = Clock::now();
  auto end = start + std::chrono::duration<double>(seconds);
  do {
    // The compressed path checks that the reply body has the same size as the request. The raw
    // framed path reads into back.
    if (framed && compress) {
      TestReply r = client.Exchange(1, body, compress);
      if (!r.ok || r.body.size() != body.size()) return -1;
    } else if (framed) {
      if (!client.ExchangeRaw(1, body, &back) || back.size() != body.size()) return -1;
    } else {
      // Sending runs on its own thread while this one receives. Writing a whole 16 MiB body before
      // reading could leave both sides blocked, with the echo unable to send back what it has
      // read.
      std::thread writer([&] { qvplat::SendAll(raw.Get(), body.data(), body.size()); });
      bool ok = qvplat::RecvAll(raw.Get(), back.data(), back.size());
      writer.join();
      if (!ok) return -1;
    }
    moved += body.size();
  } while (Clock::now() < end);
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  return moved / secs / 1e6;
}

// out is sized by compressBound, so one body always fits. n is reset each round because compress2
// overwrites it with the compressed length.
double MeasureZlib(const std::string& body, double seconds) {
  std::vector<Bytef> out(compressBound(body.size()));
  size_t done = 0;
  auto start = Clock::now();
  do {
    uLongf n = out.size();
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(body.data()), body.size(), 9);
    done += body.size();
  } while (Clock::now() - start < std::chrono::duration<double>(seconds));
  return done / std::chrono::duration<double>(Clock::now() - start).count() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  bool largeOnly = false;
  bool rawOnly = false;
  // Port 0 and an empty path mean there is no socat ceiling, and those rows print 0 and "-".
  Endpoint socatTcp{false, 0, ""}, socatUnix{true, 0, ""};
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--socat-tcp") socatTcp.port = static_cast<uint16_t>(std::atoi(argv[i + 1]));
    else if (opt == "--socat-unix") socatUnix.path = argv[i + 1];
    else if (opt == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (opt == "--large-only") largeOnly = std::atoi(argv[i + 1]) != 0;
    else if (opt == "--raw-only") rawOnly = std::atoi(argv[i + 1]) != 0;
  }
  TempFolder folder;  // removed on every way out
  const std::string& home = folder.Path();
  // The home folder is set before the pool starts; the local endpoint's path below is built from
  // it as home + "run/bench".
  setenv("QORSYS_HOME", home.c_str(), 1);
  qvplat::ResetInstallFolder();

  IPoolService pool;
  pool.factory = [] { return static_cast<ISRVCtrl*>(new EchoSession); };
  pool.IOPolicy(IPoolService::kPipeName, const_cast<char*>("\\\\.\\pipe\\bench"), 0);
  char err[128];
  // Returns 0 on failure, with err filled in. That return leaves before pool.Destory is reached.
  uint32_t port = StartOnFreePort(&pool, err);
  if (!port) {
    std::fprintf(stderr, "pool: %s\n", err);
    return 1;
  }
  Endpoint tcp{false, static_cast<uint16_t>(port), ""};
  Endpoint local{true, 0, home + "run/bench"};

  std::printf("Small requests (32-byte body, raw frames), %.1f s each\n", seconds);
  std::printf("%-10s %6s %14s %10s %10s %16s %10s\n", "transport", "conns", "frames/s", "p50 us", "p99 us",
              "socat echo/s", "ratio");
  // With --large-only the bound is 0, so only the table headers print.
  for (int transport = 0; transport < (largeOnly ? 0 : 2); ++transport) {
    const Endpoint& e = transport ? local : tcp;
    const Endpoint& ceiling = transport ? socatUnix : socatTcp;
    bool haveCeiling = transport ? !socatUnix.path.empty() : socatTcp.port != 0;
    for (int conns : {1, 8, 64}) {
      RoundTrips r = MeasureRoundTrips(e, conns, seconds, true);
      // The socat ceiling is measured right after the frames, with the same connection count.
      // RoundTrips{} leaves perSecond at 0.
      RoundTrips c = haveCeiling ? MeasureRoundTrips(ceiling, conns, seconds, false) : RoundTrips{};
      std::printf("%-10s %6d %14.0f %10.1f %10.1f %16.0f %10s\n", transport ? "local" : "tcp", conns, r.perSecond,
                  r.p50us, r.p99us, c.perSecond,
                  haveCeiling && c.perSecond > 0 ? std::to_string(r.perSecond / c.perSecond).substr(0, 5).c_str() : "-");
      if (!r.ok) std::printf("  (frame client failed)\n");
    }
  }

  std::printf("\nLarge bodies, one connection, MB/s of body carried each way (%.1f s each)\n", seconds);
  std::printf("%-8s %-12s %-10s %12s %12s %14s %12s\n", "size", "body", "transport", "zlib frames", "raw frames",
              "socat echo", "zlib-9 alone");
  for (size_t size : {size_t(1) << 20, size_t(16) << 20}) {
    for (bool random : {false, true}) {
      std::string body = Body(size, random);
      // zlib is measured once per body, and that figure is shared by the tcp and local rows.
      double zlibAlone = rawOnly ? 0 : MeasureZlib(body, seconds);
      for (int transport = 0; transport < 2; ++transport) {
        const Endpoint& e = transport ? local : tcp;
        const Endpoint& ceiling = transport ? socatUnix : socatTcp;
        bool haveCeiling = transport ? !socatUnix.path.empty() : socatTcp.port != 0;
        // --raw-only leaves the compressed column at 0.
        double compressed = rawOnly ? 0 : MeasureThroughput(e, body, true, true, seconds);
        double plain = MeasureThroughput(e, body, false, true, seconds);
        double echo = haveCeiling ? MeasureThroughput(ceiling, body, false, false, seconds) : 0;
        // Only two sizes are used, so every size other than 1 MiB is labelled 16 MiB.
        std::printf("%-8s %-12s %-10s %12.1f %12.1f %14.1f %12.1f\n", size == (1u << 20) ? "1 MiB" : "16 MiB",
                    random ? "random" : "compressible", transport ? "local" : "tcp", compressed, plain, echo,
                    zlibAlone);
      }
    }
  }
  pool.Destory();
  return 0;
}
