/*
 * Splits a package file name into a number and an installed or pending state. ReadPackageName
 * checks the kind prefix and the ".zip" ending without regard to case, then reads the 8 characters
 * after the kind with LeadingNumber and AllDigits.
 */
#include "package_name.h"

#include <cctype>

namespace qvupd {
namespace {

// Reads digits from the start and stops at the first non-digit, so "0012ab34" gives 12 and text
// that starts with a letter gives 0.
long LeadingNumber(const std::string& text) {
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool AllDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

}  // namespace

// True only when both strings end at the same index, so "new.zi" against "new.zip" fails because b
// still has a character left. Each character goes through unsigned char before tolower, which
// needs a non-negative value.
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && b[i] == 0;
}

bool ReadPackageName(const std::string& name, const std::string& kind, PackageNameParts* out) {
  // The length check keeps every substr below in range: the kind, 8 characters and at least
  // ".zip".
  if (name.size() < kind.size() + 12 || !EqualsNoCase(name.substr(0, kind.size()), kind.c_str())) return false;
  if (!EqualsNoCase(name.substr(name.size() - 4), ".zip")) return false;
  out->number = LeadingNumber(name.substr(kind.size(), 8));
  // Traced with kind "clt" and name "clt00000009NEW.ZIP": the length is 18, not 15, so installed
  // is false. The text after 11 characters is "NEW.ZIP", so pending is true, and number is 9.
  out->installed = name.size() == kind.size() + 12 && AllDigits(name.substr(kind.size(), 8));
  out->pending = EqualsNoCase(name.substr(kind.size() + 8), "new.zip");
  return true;
}

}  // namespace qvupd
