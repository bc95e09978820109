// Local pipe names of the form \\.\pipe\<path> become AF_UNIX socket paths
// <install folder>run/<path with '/'>. Clients and the server map names with the
// same function, so both meet at the same file.
#pragma once
#include <string>

// False (with a reason in error) for a remote pipe, any other form, an empty,
// "." or ".." part, or a mapped path over the socket-path limit.
bool NETPipePath(const std::string& pipeName, std::string* path, std::string* error);
