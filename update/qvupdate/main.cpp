// qvupdate kind program [service] [arguments...]: replaces the files of a
// program that cannot update itself while it runs. Nobody waits for it, so it
// always exits with 0; what it did is in update/qvupdate.log.
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/install_path.h"
#include "qvupdate2/update.h"
#include "updater.h"
#include "updater_log.h"

namespace {

void LogFromLibrary(const char* line) { qvupdater::Log(line); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string& base = qvplat::InstallFolder();
  qvplat::ChangeFolder(base.c_str());
  qvupdater::OpenLog(base);
  qvupd::SetLogSink(LogFromLibrary);
  qvupdater::UpdaterRequest request;
  std::string why;
  if (!qvupdater::ParseRequest(words, &request, &why)) {
    qvupdater::Log(why);
    return 0;
  }
  qvupdater::RunUpdater(base, request, qvupdater::BoundsFromSettings());
  return 0;
}
