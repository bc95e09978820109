// Signatures of update packages.
//
// A signed package holds one entry named "SIGNATURE": the 64-byte Ed25519
// signature of the SHA-256 digest of every other entry, in archive order, each
// fed to the digest as
//   u32 little-endian length of the stored name, the name's bytes,
//   u64 little-endian length of the content, the content's bytes.
// scripts/sign-package makes keys and signs packages. The public key is a PEM
// file named by settings.ini [update] sign_public_key (relative to the install
// folder unless it starts with '/'; built-in "config/update_sign.pub").
#pragma once
#include <string>

namespace qvupd {

inline constexpr const char kSignatureEntry[] = "SIGNATURE";

// The key file that the settings name, as a full path.
std::string SigningKeyPath();

// True when the package's SIGNATURE verifies with the PEM public key in keyFile.
// Otherwise *why says what failed.
bool VerifyPackage(const std::string& package, const std::string& keyFile, std::string* why);

}  // namespace qvupd
