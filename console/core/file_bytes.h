// Whole-file reads for the console's small files (language files, launchers).
#pragma once
#include <string>

namespace concore {
// False when the file cannot be opened or read, or is larger than maxBytes.
bool ReadFileBytes(const std::string& path, std::string* out, size_t maxBytes = 16u << 20);
}  // namespace concore
