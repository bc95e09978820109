// The one reader of package file names: "<kind><8 digits>.zip" is installed,
// "<kind><8 digits>new.zip" pending; kinds compare without regard to case.
#pragma once
#include <string>

namespace qvupd {

struct PackageNameParts {
  long number = 0;         // the leading digits of the 8 characters after the kind
  bool installed = false;  // exactly kind + 8 digits + ".zip"
  bool pending = false;    // kind + 8 characters + "new.zip"
};

bool EqualsNoCase(const std::string& a, const char* b);

// False when name does not start with kind, is shorter than the kind and 12
// characters, or does not end in ".zip".
bool ReadPackageName(const std::string& name, const std::string& kind, PackageNameParts* out);

}  // namespace qvupd
