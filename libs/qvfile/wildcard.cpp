/*
 * Matches a name against a mask of '*' and '?' without regard to case; "*.*" matches every name,
 * including one without a dot.
 */
#include "wildcard.h"

#include <cctype>
#include <cstring>

namespace qvfile {
namespace {

bool SameChar(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

bool MatchMask(const char* mask, const char* name) {
  if (std::strcmp(mask, "*.*") == 0) return true;
  // Greedy match with one back-track point: linear in practice, never recursive.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (*mask == '?' || (*mask && SameChar(*mask, *name))) {
      ++mask;
      ++name;
    } else if (star) {
      // On a mismatch after a star, the star absorbs one more name character and matching retries
      // just after it: "*b" on "ab" fails 'b' against 'a', resumes at "b" and matches.
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  return *mask == '\0';
}

}  // namespace qvfile
