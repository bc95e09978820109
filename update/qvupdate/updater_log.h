// The updater's log: update/qvupdate.log in the install folder, and standard error.
#pragma once
#include <string>

namespace qvupdater {

void OpenLog(const std::string& base);
void Log(const std::string& line);

}  // namespace qvupdater
