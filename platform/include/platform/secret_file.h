// A small file of random bytes whose reading proves a process's standing: the
// file's owner may read and write it, one group may read it (mode 0640),
// nobody else may do either. Its bytes are never logged.
#pragma once
#include <cstddef>
#include <string>

namespace qvplat {

// The n-byte secret at path into secret, made first of random bytes when
// nothing stands there. Each call sets the file's group (a group name; empty
// leaves the owner's) and mode 0640 again, so a changed setting takes effect.
// Never follows a link at path. False with the reason in why (the file is then
// left as it was, or not made).
bool EnsureSecretFile(const std::string& path, size_t n, const std::string& group, std::string* secret,
                      std::string* why);

// Reads the n-byte secret at path (a regular file of exactly n bytes). False
// when it cannot be read.
bool ReadSecretFile(const std::string& path, size_t n, std::string* secret);

// Whether two n-byte values are equal, in a time that does not tell where they differ.
bool EqualSecrets(const void* a, const void* b, size_t n);

}  // namespace qvplat
