// Local pipe names of the form \\.\pipe\<path> become AF_UNIX socket paths
// <install folder>run/<path with '/'>. Clients and the server map names with the
// same function, so both meet at the same file.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The longest pipe name kept. A longer one is cut to its first 63 characters
// wherever it is read (the daemon's listener, the relay), so both ends still
// name the same pipe.
constexpr size_t kNETPipeNameMax = 63;
std::string NETKeptPipeName(std::string_view name);

// False (with a reason in error) for a remote pipe, any other form, an empty,
// "." or ".." part, or a mapped path over the socket-path limit.
bool NETPipePath(const std::string& pipeName, std::string* path, std::string* error);
