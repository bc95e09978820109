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

enum class PackageCheck {
  kSigned,        // the SIGNATURE verifies
  kNoKey,         // the key file is missing or holds no Ed25519 public key: nothing can be installed
  kUnreadable,    // not (yet) a zip archive, e.g. still being written
  kBadSignature,  // a readable archive without a valid signature
};

// Checks the package's SIGNATURE against the PEM public key in keyFile; *why
// says what failed.
PackageCheck VerifyPackage(const std::string& package, const std::string& keyFile, std::string* why);

}  // namespace qvupd
