// The console's connection class against the bare frame client on the same
// requests (3020 status, 2031 user list of an FTP domain), and the list export
// writer on generated rows. Prints one JSON object per figure.
//
//   console_bench --port P --user U --password W --domain ID --seconds S --csv PATH --rows N
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "concore/console_helpers.h"
#include "concore/srv_connect.h"
#include "platform/install_path.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Request {
  const char* name;
  uint32_t code;
  std::vector<uint32_t> words;
  uint32_t capacity;
};

// Exchanges per second of one request until the time is up; 0 on a failure.
template <typename Exchange>
double Rate(double seconds, Exchange exchange) {
  long n = 0;
  const auto start = Clock::now();
  while (Seconds(start) < seconds) {
    if (!exchange()) return 0;
    ++n;
  }
  return n / Seconds(start);
}

// The rows both CSV writers get: 8 columns with commas, quotes, line breaks and Chinese text.
std::vector<std::vector<std::string>> Rows(long count) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(count);
  char buf[8][64];
  for (long i = 0; i < count; ++i) {
    std::snprintf(buf[0], 64, "%ld", i);
    std::snprintf(buf[1], 64, "user%ld", i);
    std::snprintf(buf[2], 64, "\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d%ld", i);
    std::snprintf(buf[3], 64, "say \"hi\" %ld", i);
    std::snprintf(buf[4], 64, "a,b,%ld", i);
    std::snprintf(buf[5], 64, "2026-12-14 12:%02ld:%02ld", i / 60 % 60, i % 60);
    std::snprintf(buf[6], 64, "%ld", i * 1000);
    std::snprintf(buf[7], 64, i % 100 == 0 ? "line\r\nbreak %ld" : "memo %ld", i);
    rows.emplace_back(std::begin(buf), std::end(buf));
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  tagNetConnInfo info{};
  info.flags = 0x11;
  qvm::SetField(info.host, "127.0.0.1");
  info.connectTimeout = 10;
  info.sendTimeout = info.recvTimeout = 60;
  std::string user = "admin", password, csv;
  uint32_t domain = 1;
  double seconds = 2;
  long rowCount = 100000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string o = argv[i];
    const char* v = argv[i + 1];
    if (o == "--port") info.port = static_cast<uint32_t>(std::atoi(v));
    else if (o == "--user") user = v;
    else if (o == "--password") password = v;
    else if (o == "--domain") domain = static_cast<uint32_t>(std::atoi(v));
    else if (o == "--seconds") seconds = std::atof(v);
    else if (o == "--csv") csv = v;
    else if (o == "--rows") rowCount = std::atol(v);
  }

  CSrvConnect connection(nullptr);
  std::string err;
  uint32_t accountId = 0;
  if (!connection.Connect(info, &err) || !connection.Login(user.c_str(), password.c_str(), &err, &accountId)) {
    std::fprintf(stderr, "console_bench: %s\n", err.c_str());
    return 1;
  }
  INETClient bare(&info);
  char text[1024] = "Error";
  tagLogonBlock block{};
  qvm::SetField(block.user, user);
  qvm::SetField(block.password, password);
  QVISetInfo(&block, sizeof block);
  if (!bare.NETConnect(qvplat::InstallFolder().c_str(), text) ||
      bare.NETCommand(2041, &block, sizeof block, sizeof(tagConsoleLogonReply)) < sizeof(tagConsoleLogonReply)) {
    std::fprintf(stderr, "console_bench: the bare client did not log on\n");
    return 1;
  }

  const Request requests[] = {{"3020 status", 3020, {0}, 456}, {"2031 users", 2031, {1, domain}, 445}};
  for (const Request& r : requests) {
    // The connection class first, then the bare client, then the class again: the
    // ratio takes the mean of the two class runs, so a drift of the machine's load
    // weighs on both sides.
    auto viaClass = [&] {
      return r.code == 3020 ? connection.GetSysStatus(r.words[0]).size > 0
                            : connection.GetUserList(r.words[0], r.words[1]).size > 0;
    };
    auto viaBare = [&] {
      return bare.NETCommand(r.code, r.words.data(), r.words.size() * 4, r.capacity) > 0;
    };
    const double a = Rate(seconds, viaClass);
    const double b = Rate(seconds, viaBare);
    const double c = Rate(seconds, viaClass);
    const unsigned long bytes = bare.NETCommand(r.code, r.words.data(), r.words.size() * 4, r.capacity);
    std::printf("{\"figure\":\"%s\",\"reply_bytes\":%lu,\"class_per_s\":%.0f,\"class_runs\":[%.0f,%.0f],"
                "\"bare_per_s\":%.0f,\"ratio\":%.3f}\n",
                r.name, bytes, (a + c) / 2, a, c, b, b > 0 ? (a + c) / 2 / b : 0.0);
  }

  if (!csv.empty()) {
    const std::vector<std::string> titles = {"id", "account", "name", "remark", "rule", "modified", "bytes", "memo"};
    const auto rows = Rows(rowCount);
    double best = 1e9, text = 1e9;
    for (int run = 0; run < 3; ++run) {
      const auto build = Clock::now();
      const size_t n = ExportListText(titles, rows, true).size();
      text = std::min(text, Seconds(build));
      if (n == 0) return 1;
    }
    for (int run = 0; run < 3; ++run) {
      const auto start = Clock::now();
      if (!ExportListToFile(csv, titles, rows)) {
        std::fprintf(stderr, "console_bench: %s not written\n", csv.c_str());
        return 1;
      }
      best = std::min(best, Seconds(start));
    }
    std::printf("{\"figure\":\"csv export\",\"rows\":%ld,\"seconds\":%.4f,\"text_seconds\":%.4f}\n", rowCount,
                best, text);
  }
  std::fflush(stdout);
  return 0;
}
