// The folder picker's path rules on '/' paths: where it opens, and a chosen
// folder relative to a base folder (components compared case-sensitively).
#pragma once
#include <string>

// A start path as the picker opens it: no trailing '/', "../" resolved against
// the base folder's parent.
std::string FolderStartPath(const std::string& base, const std::string& start);
// "" for the base itself, "/" for the root, "a/b/" below it, "../x/" beside
// it, else the chosen path with a trailing '/'.
std::string FolderRelativePath(const std::string& chosen, const std::string& base);
