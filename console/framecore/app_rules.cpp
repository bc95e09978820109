/*
 * Start-up and About box helpers: the no-update switch test, the pending-package query, and the
 * build number and version text the About box shows.
 */
#include "framecore/app_rules.h"

#include <strings.h>

#include <cstdio>

#include "qvupdate2/update.h"

bool HasNoUpdateSwitch(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i)
    if (::strcasecmp(args[i].c_str(), "-noupdate") == 0) return true;
  return false;
}

long FindPendingUpdate(const std::string& folder, const char* kind) { return QVUPendingPackage(folder.c_str(), kind); }

long AboutBuildNumber(const std::string& folder) {
  // This is the floor when no installed package of the four kinds has a higher number.
  long build = 20080907;
  for (const char* kind : {"srv", "clt", "upd", "hlp"}) {
    const long n = QVUInstalledPackage(folder.c_str(), kind);
    if (n > build) build = n;
  }
  return build;
}

std::string AboutVersionText(const std::string& title, long build) {
  char text[320];
  // Only the last six digits are shown, so 20260314 gives "3.02.260314".
  std::snprintf(text, sizeof text, "%s 3.02.%06ld", title.c_str(), build % 1000000);
  return text;
}
