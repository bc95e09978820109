// The process's file descriptors: how many it may open and how many are open.
// Thread-safe.
#pragma once
#include <cstdint>

namespace qvplat {

// The most descriptors this process may hold open (the soft limit); 0 when
// there is no limit or it cannot be read.
uint64_t DescriptorLimit();

// Descriptors open in this process now, -1 when they cannot be counted. Costs
// a walk over every open descriptor: callers count now and then, not per call.
long OpenDescriptors();

}  // namespace qvplat
