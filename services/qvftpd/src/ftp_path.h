// Normalisation of the virtual paths that FTP clients send. A normalised path
// starts with '/', uses '/' only, holds no "." or ".." component and never
// climbs above "/". Thread-safe (pure functions).
#pragma once
#include <string>
#include <string_view>

enum class FtpPathResult {
  kOk,
  kInvalid,   // a climb above "/" or a malformed ".." form
  kTooLong,   // longer than kFtpMaxVirtualPath after normalisation
};

inline constexpr size_t kFtpMaxVirtualPath = 251;

// Normalises path (absolute, or already joined to the current directory) into
// *out. On anything but kOk, *out is unspecified.
FtpPathResult FtpNormalizePath(std::string_view path, std::string* out);

// The virtual path an argument names: itself when it begins with '/',
// else the current directory, '/' and the argument.
std::string FtpJoinPath(std::string_view currentDir, std::string_view argument);
