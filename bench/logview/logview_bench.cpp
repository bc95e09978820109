// The console's log view page reading the daemon's whole system log: time from
// the page's first request to its filled list, offscreen.
//
//   logview_bench --write FOLDER --entries N        the log as the daemon will find it
//   logview_bench --port P --user U --password W [--runs N]   reads it through the page N times;
//                                                             prints JSON (best and every run)
#include <QApplication>
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "concore/srv_connect.h"
#include "conpages/logview_page.h"
#include "conwidgets/report_list.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/fields.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kOwners[3] = {"alice", "Bob", "carol"};

// Entries of three owners dated now: the page asks for today's.
void WriteLog(const std::string& folder, long entries) {
  const QDateTime now = QDateTime::currentDateTime();
  QVIIsUpdate(static_cast<unsigned long>(now.date().dayOfWeek()),
              static_cast<unsigned long>(now.date().year() * 10000 + now.date().month() * 100 + now.date().day()),
              static_cast<unsigned long>(now.time().hour() * 10000 + now.time().minute() * 100 + now.time().second()));
  QVISetLogEnv(0, 1);
  std::filesystem::create_directories(folder + "/loginfo/system");
  IQVLogCtrl log(0, "%s/loginfo/system/", folder.c_str());
  for (long i = 1; i <= entries; ++i) {
    const std::string text = "bench entry " + std::to_string(i) + " of the system log";
    log.Write(static_cast<unsigned>(i % 3), static_cast<unsigned>(i % 11), static_cast<unsigned>(i % 5),
              kOwners[i % 3], text.c_str(), 1);
  }
  log.Flush();
}

}  // namespace

int main(int argc, char** argv) {
  tagNetConnInfo info{};
  info.flags = 0x11;
  qvm::SetField(info.host, "127.0.0.1");
  info.connectTimeout = 10;
  info.sendTimeout = info.recvTimeout = 60;
  std::string user = "admin", password, folder;
  long entries = 100000;
  int runCount = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string o = argv[i];
    const char* v = argv[i + 1];
    if (o == "--port") info.port = static_cast<uint32_t>(std::atoi(v));
    else if (o == "--user") user = v;
    else if (o == "--password") password = v;
    else if (o == "--write") folder = v;
    else if (o == "--entries") entries = std::atol(v);
    else if (o == "--runs") runCount = std::max(1, std::atoi(v));
  }
  if (!folder.empty()) {
    WriteLog(folder, entries);
    return 0;
  }

  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  CSrvConnect connection(nullptr);
  std::string err;
  uint32_t accountId = 0;
  if (!connection.Connect(info, &err) || !connection.Login(user.c_str(), password.c_str(), &err, &accountId)) {
    std::fprintf(stderr, "logview_bench: %s\n", err.c_str());
    return 1;
  }
  // A fresh page each run: the first request starts from sequence 0 with an empty list.
  std::string runs;
  double best = 1e9;
  int rows = 0;
  for (int run = 0; run < runCount; ++run) {
    CPGLogview page(0);
    page.resize(900, 420);
    page.show();
    QApplication::processEvents();
    page.SetConnection(&connection);
    page.SetActive(true);
    const auto start = Clock::now();
    page.RefreshData();
    while (page.MorePending()) QApplication::processEvents();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rows = page.List()->GetItemCount();
    if (rows == 0) return 1;
    best = std::min(best, seconds);
    char figure[32];
    std::snprintf(figure, sizeof figure, "%s%.4f", runs.empty() ? "" : ",", seconds);
    runs += figure;
  }
  std::printf("{\"rows\":%d,\"seconds\":%.4f,\"runs\":[%s]}\n", rows, best, runs.c_str());
  std::fflush(stdout);
  return 0;
}
