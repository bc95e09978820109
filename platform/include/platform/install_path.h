// The install folder: where programs, libraries, config/ and run/ live.
// It is the folder of the running program unless QORSYS_HOME names another,
// which is how tests give every daemon a folder of its own. Thread-safe.
#pragma once
#include <string>

namespace qvplat {

// The install folder with a trailing '/'. Computed once per process.
const std::string& InstallFolder();

// The running program's file, "" when it cannot be read.
std::string ExecutablePath();

// Forget the cached folder so the next call looks again (tests that switch QORSYS_HOME).
void ResetInstallFolder();

}  // namespace qvplat
