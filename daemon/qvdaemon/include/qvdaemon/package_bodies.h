// The package body of commands 1003 (reply) and 1004 (request): the 36-byte
// tagPackageHead {versions[4], sizes[4], total}, the packages of the kinds
// whose size is not 0 back to back in kind order, and one more byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvrecords/daemon_records.h"

inline constexpr size_t kQVDPackageBodyExtra = sizeof(tagPackageHead) + 1;

// Builds a body with versions in the head and, for each kind marked in
// include, the package of that kind and version from update/ of base (the
// pending file first; a kind without a file gets size 0). False when the
// packages cannot be read or do not fit the 32-bit sizes.
bool QVDBuildPackageBody(const std::string& base, const uint32_t versions[4], const bool include[4],
                         std::string* body);

// Checks that a body of length bytes holds what its head announces (sums in
// 64 bits, so sizes that wrap cannot pass) and gives where each kind's package
// starts. False for a body too short for its head or its sizes.
bool QVDLayOutPackageBody(const void* body, uint64_t length, tagPackageHead* head, uint64_t offsets[4]);
