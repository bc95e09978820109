/*
 * Loads the OEM resource file into fixed-size slots and answers key lookups. Load reads the whole
 * file up to a size cap and passes its bytes to LoadBytes with the configured key. LoadBytes
 * checks the header and its bounds, deciphers the body in place, inflates it under an output limit
 * and copies each record into a 1024-byte slot with forced terminators. Lookup compares keys
 * without regard to ASCII case. Every load clears the object first, so a failed load leaves no
 * records and a zeroed header.
 */
#include "qvoem/oem_res.h"

#include <zlib.h>

#include <cctype>
#include <cstring>

#include "platform/files.h"
#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvinfoctrl/blowfish.h"
#include "qvmemory/fields.h"

namespace {

// Fails when the file is over kOemMaxFileBytes, or when a read returns no bytes before the whole
// size is in.
bool ReadWholeFile(const char* path, std::vector<char>* out) {
  int fd = qvplat::OpenFile(path, qvplat::OpenMode::kReadExisting);
  if (fd < 0) return false;
  int64_t size = qvplat::FileSizeOf(fd);
  bool ok = size >= 0 && static_cast<uint64_t>(size) <= kOemMaxFileBytes;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    size_t got = 0;
    while (ok && got < out->size()) {
      long n = qvplat::ReadFile(fd, out->data() + got, out->size() - got);
      if (n <= 0) ok = false;
      else got += static_cast<size_t>(n);
    }
  }
  qvplat::CloseFile(fd);
  return ok;
}

// Inflates into at most limit bytes; false unless the stream ends within them.
bool InflateBounded(const std::vector<char>& in, size_t limit, std::vector<char>* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out->assign(limit, 0);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(limit);
  // One call with Z_FINISH and the whole limit as output space: a stream that needs more room does
  // not reach Z_STREAM_END and is refused.
  int rc = inflate(&z, Z_FINISH);
  size_t produced = limit - z.avail_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return false;
  out->resize(produced);
  return true;
}

// Only bytes below 0x80 are folded, so multi-byte (GBK) key bytes must match exactly. The strings
// are equal only when both reach a zero at the same position.
bool SameKey(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x < 0x80) x = static_cast<unsigned char>(std::tolower(x));
    if (y < 0x80) y = static_cast<unsigned char>(std::tolower(y));
    if (x != y) return false;
    if (x == 0) return true;
  }
}

}  // namespace

std::string QVOOemKey() { return qvplat::SettingText("oem", "key", kQVODefaultOemKey); }

std::string QVOOemPath() { return qvplat::InstallFolder() + "oemres/oem.res"; }

void QVOemRes::Clear() {
  header_ = tagOemHeader{};
  slots_.clear();
}

// Clear comes first, so a null path or an unreadable file also leaves the object empty.
bool QVOemRes::Load(const char* path) {
  Clear();
  std::vector<char> file;
  if (!path || !ReadWholeFile(path, &file)) return false;
  return LoadBytes(file.data(), file.size(), QVOOemKey());
}

bool QVOemRes::LoadBytes(const void* data, size_t size, const std::string& key) {
  Clear();
  qvm::BodyReader reader(data, size);
  tagOemHeader h;
  if (size > kOemMaxFileBytes || !reader.Read(&h)) return false;
  // Requiring bodyOffset below size leaves at least one body byte to decipher.
  if (h.magic != kOemMagic || h.bodyOffset == 0 || h.recordSize == 0 || h.count == 0 || h.bodyOffset >= size)
    return false;
  // Example: 1024 records of 1024 bytes make exactly 1 MiB and pass; a record size of 1025 with
  // the same count is refused.
  if (h.count > kOemMaxRecords || h.recordSize > kOemMaxRecordSize ||
      static_cast<uint64_t>(h.count) * h.recordSize > kOemMaxRecordBytes)
    return false;
  const char* bytes = static_cast<const char*>(data);
  std::vector<char> body(bytes + h.bodyOffset, bytes + size);
  QVIBlowfish(key).DecipherBlocks(body.data(), body.size());
  size_t want = static_cast<size_t>(h.count) * h.recordSize;
  std::vector<char> plain;
  // The writer's buffer was twice the records; more than that is not a file of ours.
  if (!InflateBounded(body, want * 2, &plain) || plain.size() < want) return false;

  slots_.reserve(h.count);
  for (uint32_t i = 0; i < h.count; ++i) {
    std::vector<char> slot(kOemSlotSize, 0);
    // Records longer than a slot are cut to 1024 bytes, and shorter ones are padded with zeros.
    // With recordSize 200 the value area at 256 stays zero, so its value is "".
    size_t keep = h.recordSize < kOemSlotSize ? h.recordSize : kOemSlotSize;
    std::memcpy(slot.data(), plain.data() + static_cast<size_t>(i) * h.recordSize, keep);
    // Forcing a zero at 63 limits a key to 63 characters; the zero at 1023 ends the value inside
    // its slot.
    slot[kOemKeyMax] = 0;
    slot[kOemSlotSize - 1] = 0;
    slots_.push_back(std::move(slot));
  }
  // The header is stored only after every check has passed.
  header_ = h;
  return true;
}

// A linear search in which the first matching record wins; the value runs from offset 256 up to
// its zero.
std::string QVOemRes::Lookup(const char* key, const char* def) const {
  if (key) {
    for (const std::vector<char>& slot : slots_)
      if (SameKey(slot.data(), key)) return std::string(slot.data() + kOemValueOffset);
  }
  return def ? std::string(def) : std::string();
}
