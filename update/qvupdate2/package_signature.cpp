/*
 * Checks a package archive against an Ed25519 public key that is read from a PEM file named in
 * settings. Every entry except SIGNATURE feeds one SHA-256 digest in archive order, as a 4-byte
 * name length, the name, an 8-byte size and the data. The single 64-byte SIGNATURE entry must then
 * verify against that digest. The result tells a missing or unusable key (kNoKey) apart from an
 * unreadable archive (kUnreadable) and a failed check (kBadSignature).
 */
#include "qvupdate2/package_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/install_path.h"
#include "platform/settings.h"
#include "zip_archive.h"

namespace qvupd {
namespace {

// The size of an Ed25519 signature; any other SIGNATURE length is refused.
constexpr size_t kSignatureSize = 64;
// Key files larger than this are not read at all.
constexpr int64_t kMaxKeyFile = 64 * 1024;

// One deleter type lets each unique_ptr below free its OpenSSL object with the matching free call.
struct Freer {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  void operator()(BIO* b) const { BIO_free(b); }
};

// False when the file cannot be opened, its size is negative or above kMaxKeyFile, or fewer bytes
// than the size are read. Once the file is open, the descriptor is closed on every path.
bool ReadSmallFile(const std::string& path, std::string* out) {
  int fd = qvplat::OpenFile(path.c_str(), qvplat::OpenMode::kReadExisting);
  if (fd < 0) return false;
  int64_t size = qvplat::FileSizeOf(fd);
  bool ok = size >= 0 && size <= kMaxKeyFile;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    ok = qvplat::ReadFile(fd, out->data(), out->size()) == size;
  }
  qvplat::CloseFile(fd);
  return ok;
}

// Writes the low `bytes` bytes of v, least significant first. For example, v = 0x0102 with bytes =
// 4 gives 02 01 00 00. The fixed widths mark where each name and each body start in the digest.
void PutLe(EVP_MD_CTX* ctx, uint64_t v, int bytes) {
  unsigned char b[8];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  EVP_DigestUpdate(ctx, b, static_cast<size_t>(bytes));
}

}  // namespace

// A path starting with '/' is used as it stands; anything else is appended to the install folder.
std::string SigningKeyPath() {
  std::string p = qvplat::SettingText("update", "sign_public_key", "config/update_sign.pub");
  if (!p.empty() && p[0] == '/') return p;
  return qvplat::InstallFolder() + p;
}

PackageCheck VerifyPackage(const std::string& package, const std::string& keyFile, std::string* why) {
  std::string pem;
  if (!ReadSmallFile(keyFile, &pem)) {
    *why = "package-signing key " + keyFile + " cannot be read";
    return PackageCheck::kNoKey;
  }
  // A failed BIO leaves key null, which the check below reports as kNoKey.
  std::unique_ptr<BIO, Freer> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  std::unique_ptr<EVP_PKEY, Freer> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  // Only Ed25519 keys are accepted; any other key type counts as no key.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    *why = "package-signing key " + keyFile + " is not an Ed25519 public key";
    return PackageCheck::kNoKey;
  }

  ZipReader zip;
  if (!zip.Open(package)) {
    *why = "not a readable zip archive";
    return PackageCheck::kUnreadable;
  }
  std::unique_ptr<EVP_MD_CTX, Freer> sha(EVP_MD_CTX_new());
  // A digest that cannot be set up is reported as kNoKey, not as a bad signature.
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) {
    *why = "no SHA-256";
    return PackageCheck::kNoKey;
  }
  std::string signature;
  int signatures = 0;
  bool read = zip.ForEach([&](const ZipEntry& e) {
    // SIGNATURE's own bytes are kept but never hashed. A second SIGNATURE entry replaces the
    // first, and the count below refuses the package.
    if (e.name == kSignatureEntry) {
      ++signatures;
      signature.clear();
      return zip.ReadCurrent([&](const void* p, size_t n) {
        // Refuses the entry as soon as it would pass 64 bytes, so an oversized signature is never
        // held in full.
        if (signature.size() + n > kSignatureSize) return false;
        signature.append(static_cast<const char*>(p), n);
        return true;
      });
    }
    PutLe(sha.get(), e.name.size(), 4);
    EVP_DigestUpdate(sha.get(), e.name.data(), e.name.size());
    PutLe(sha.get(), e.size, 8);
    uint64_t seen = 0;
    bool ok = zip.ReadCurrent([&](const void* p, size_t n) {
      seen += n;
      return EVP_DigestUpdate(sha.get(), p, n) == 1;
    });
    // The size fed to the digest must be the size of the bytes that follow it.
    return ok && seen == e.size;
  });
  if (!read) {
    *why = "archive entries cannot be read";
    return PackageCheck::kBadSignature;
  }
  // Exactly one SIGNATURE entry, of exactly 64 bytes.
  if (signatures != 1 || signature.size() != kSignatureSize) {
    *why = signatures == 0 ? "no SIGNATURE entry" : "malformed SIGNATURE entry";
    return PackageCheck::kBadSignature;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digestLen = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &digestLen);

  // With a null digest type, Ed25519 signs the message as given. Here that message is the SHA-256
  // digest of the entries, not the archive bytes.
  std::unique_ptr<EVP_MD_CTX, Freer> verify(EVP_MD_CTX_new());
  if (!verify || EVP_DigestVerifyInit(verify.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestVerify(verify.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       digest, digestLen) != 1) {
    *why = "signature does not verify";
    return PackageCheck::kBadSignature;
  }
  return PackageCheck::kSigned;
}

}  // namespace qvupd
