// Bytes from the kernel's cryptographic random source (getrandom), for values
// an outsider must not guess: session ids, nonces. Thread-safe.
#pragma once
#include <cstddef>

namespace qvplat {

// Fills n bytes; false (buf left partly filled) when the source fails.
bool RandomBytes(void* buf, size_t n);

}  // namespace qvplat
