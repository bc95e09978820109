// The process's environment variables. Thread-safe as long as nothing in the
// process changes the environment while it runs.
#pragma once
#include <string>

namespace qvplat {

// The variable's value; empty when it is not set.
std::string EnvironmentText(const char* name);

}  // namespace qvplat
