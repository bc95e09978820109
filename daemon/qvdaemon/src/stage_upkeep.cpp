/*
 * Sets the upload bounds from the [files] settings, makes the run folder under the install folder
 * with mode 0700, and opens the staged journal there. Both functions log each removed stale file.
 * The minute work drops idle uploads and sweeps the stages again. QVDOpenStages has to run before
 * QVDStageMinute.
 */
#include "stage_upkeep.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/settings.h"
#include "qvfile/staged_names.h"
#include "qvfile/staged_uploads.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/install.h"

namespace {

void LogRemoved(IQVLogCtrl& log, const std::vector<std::string>& removed) {
  char text[1024];
  for (const std::string& path : removed) {
    std::snprintf(text, sizeof text, "stale staged file %s removed", path.c_str());
    log.Write(0, QV_LOG_DELETE, 0, "system", text, 1);
  }
}

// A negative setting falls back to the built-in value; 0 is taken as it stands.
size_t Bound(const char* key, int64_t builtIn) {
  const int64_t value = qvplat::SettingInt("files", key, builtIn);
  return value < 0 ? static_cast<size_t>(builtIn) : static_cast<size_t>(value);
}

}  // namespace

void QVDOpenStages(IQVLogCtrl& log) {
  QVFUploadBounds bounds;
  bounds.perConnection = Bound("pending_uploads_per_connection", 8);
  bounds.perAccount = Bound("pending_uploads_per_account", 64);
  bounds.total = Bound("pending_uploads_total", 1024);
  QVFUploads().SetBounds(bounds);
  const std::string folder = std::string(MAIN_PATH) + "run";
  qvplat::MakeFolder(folder.c_str(), 0700);
  std::vector<std::string> removed;
  // A failed open is logged, yet the files it reports as removed are still logged below.
  if (!QVFStages().Open(folder + "/staged.journal", &removed))
    log.Error(QV_LOG_SERVICE, 0, "system", "cannot write %s/staged.journal", folder.c_str());
  LogRemoved(log, removed);
}

void QVDStageMinute(IQVLogCtrl& log) {
  QVFUploads().DropIdle();
  std::vector<std::string> removed;
  QVFStages().Sweep(&removed);
  LogRemoved(log, removed);
}
