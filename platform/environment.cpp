/*
 * Reads an environment variable, with an empty string when it is unset.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace qvplat {

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace qvplat
