// The process's file descriptors: how many it may open and how many are open.
// Thread-safe.
#pragma once
#include <cstdint>

namespace qvplat {

// The most descriptors this process may hold open (the soft limit); 0 when
// there is no limit or it cannot be read.
uint64_t DescriptorLimit();

// Descriptors open in this process now, or -1 with errno when they cannot be
// counted: the walk needs a descriptor of its own, so EMFILE or ENFILE say the
// process (or the system) has none left. Costs a walk over every open
// descriptor: callers count now and then, not per call.
long OpenDescriptors();

}  // namespace qvplat
