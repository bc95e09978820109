// The OEM resource file oemres/oem.res: titles and icon names of a branded
// edition, read by the daemon and the consoles.
//
// Layout (little-endian):
//   offset  0  u32  magic 0x098AF0BD
//   offset  4  u32  not used
//   offset  8  u32  record count
//   offset 12  u32  offset of the body from the start of the file
//   offset 16  u32  record size in bytes
//   offset 20  12 bytes not used
// Body: from the body offset to the end of the file, zlib data enciphered with
// Blowfish (blowfish.h of qvinfoctrl) under the OEM key. Inflated, it holds
// count x size bytes: records back to back, the key text at byte 0 of each and
// the value text at byte 256.
//
// A file that is missing, damaged or out of bounds loads no records, and every
// lookup then gives its default. Load and Lookup must not run at once on one
// object; a loaded object may be read by any number of threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct tagOemHeader {
  uint32_t magic;       // 0
  uint32_t unused1;     // 4
  uint32_t count;       // 8
  uint32_t bodyOffset;  // 12
  uint32_t recordSize;  // 16
  uint8_t unused2[12];  // 20
};
#pragma pack(pop)
static_assert(sizeof(tagOemHeader) == 32);

inline constexpr uint32_t kOemMagic = 0x098AF0BD;
inline constexpr size_t kOemSlotSize = 1024;  // what is kept of each record
inline constexpr size_t kOemKeyMax = 63;      // characters of a key that count
inline constexpr size_t kOemValueOffset = 256;

// Bounds that keep a hostile file from costing more than a little memory.
inline constexpr size_t kOemMaxFileBytes = 1u << 20;
inline constexpr uint32_t kOemMaxRecords = 1024;
inline constexpr uint32_t kOemMaxRecordSize = 64u * 1024;
inline constexpr size_t kOemMaxRecordBytes = 1u << 20;  // count x size

// The built-in value of the setting [oem] key.
inline constexpr const char* kQVODefaultOemKey = "kt#8Rm2%Jd";

// The OEM key: settings.ini [oem] key, or the built-in value.
std::string QVOOemKey();

class QVOemRes {
 public:
  QVOemRes() = default;
  QVOemRes(const QVOemRes&) = delete;
  QVOemRes& operator=(const QVOemRes&) = delete;

  // Reads the file under the OEM key. True when it held records; false (and no
  // record held, the header zeroed) on any fault.
  bool Load(const char* path);
  // The same over the file's bytes, with the key given.
  bool LoadBytes(const void* data, size_t size, const std::string& key);

  // The value of the first record whose key equals key without regard to case
  // (ASCII letters only); otherwise def, or "" when def is null.
  std::string Lookup(const char* key, const char* def) const;

  size_t Count() const { return slots_.size(); }
  const tagOemHeader& Header() const { return header_; }

 private:
  void Clear();

  tagOemHeader header_{};
  std::vector<std::vector<char>> slots_;  // kOemSlotSize bytes each
};

// The default OEM file of this install: "<install folder>oemres/oem.res".
std::string QVOOemPath();
