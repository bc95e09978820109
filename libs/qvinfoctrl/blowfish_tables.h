/*
 * Declares the starting subkey and box tables that the key schedule copies.
 */
#pragma once
#include <cstdint>

namespace qvinfo {
extern const uint32_t kPiSubkeys[18];
extern const uint32_t kPiBoxes[4][256];
}  // namespace qvinfo
