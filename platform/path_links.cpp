#include "platform/path_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace qvplat {
namespace {

constexpr int kMostLinks = 40;  // the kernel's own limit for one lookup

// The parts of a path between its separators, in front of what is left to walk.
void PushParts(const std::string& path, std::deque<std::string>* left) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  left->insert(left->begin(), parts.begin(), parts.end());
}

bool ReadLinkText(const std::string& path, std::string* target) {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buf.size()) {
      target->assign(buf.data(), static_cast<size_t>(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

bool ResolveLinks(const char* path, std::string* resolved) {
  std::string start = path ? path : "";
  if (start.empty() || start[0] != '/') {
    std::vector<char> here(PATH_MAX);
    if (!::getcwd(here.data(), here.size())) return false;
    start = std::string(here.data()) + "/" + start;
  }
  std::deque<std::string> left;
  PushParts(start, &left);
  // Every part of done exists as a folder or file, or was missing, and none is a link.
  std::vector<std::string> done;
  int links = 0;
  auto joined = [&done] {
    std::string text;
    for (const std::string& part : done) text += "/" + part;
    return text.empty() ? std::string("/") : text;
  };
  while (!left.empty()) {
    std::string part = std::move(left.front());
    left.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(part);
    struct stat st;
    const std::string here = joined();
    if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    std::string target;
    if (++links > kMostLinks) {
      errno = ELOOP;
      return false;
    }
    if (!ReadLinkText(here, &target)) continue;  // went away meanwhile: taken as written
    done.pop_back();
    if (!target.empty() && target[0] == '/') done.clear();
    PushParts(target, &left);
  }
  *resolved = joined();
  return true;
}

}  // namespace qvplat
