// The library's one way of telling what it refused or could not do.
#pragma once
#include <string>

namespace qvupd {
void Report(const std::string& line);
}
