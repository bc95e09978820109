// Paths that file clients send, relative to the home folder of their account.
// A client path may only ever name the home folder or something below it, so
// every part of it must be a safe name (safe_name.h): no "." or "..", no drive
// or host prefix, no control characters. '\' separates like '/', except the
// trail byte of a GBK character, which belongs to the name. One leading and
// one trailing '/' are allowed; "" and "/" name the home folder itself.
// Thread-safe.
#pragma once
#include <cstddef>
#include <string>

// The checked path relative to the home folder, parts joined by one '/'
// without a leading or trailing one; "" for the home folder itself. False,
// *relative left alone, when the path is refused.
bool QVFClientRelativePath(const char* path, size_t size, bool subFolders, std::string* relative);

// Joins the path (at most size bytes, up to its first zero byte) to home with
// exactly one '/'; the home folder itself when the path names it. Without
// subFolders only the home folder's own entries may be named (a trailing '/'
// after the first part counts as naming a sub-folder). False, *full left
// alone, when the path is refused or home is empty.
bool QVFJoinClientPath(const std::string& home, const char* path, size_t size, bool subFolders, std::string* full);
