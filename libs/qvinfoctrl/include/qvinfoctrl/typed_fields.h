// Destinations of typed values (IQVIniCtrl::GetInfo). Each destination carries
// its kind and size, so a type letter can only fill a destination that fits it:
//   B, X  uint8_t*        W  uint16_t*       L  uint32_t* or int32_t*
//   O     uint64_t*       H  (no destination: the high half for the next O)
//   S, S<n>, P            char[N] arrays, or QVIText for a buffer and its size
// (P needs at least 64 bytes).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// A character buffer given with its size.
struct QVIText {
  char* buffer;
  size_t size;
};

namespace qvi {

struct FieldDest {
  enum Kind : uint8_t { kByte, kWord, kLong, kQuad, kText };
  Kind kind;
  void* ptr;
  size_t size;  // bytes of a text destination
};

inline FieldDest Dest(uint8_t* p) { return {FieldDest::kByte, p, 1}; }
inline FieldDest Dest(uint16_t* p) { return {FieldDest::kWord, p, 2}; }
inline FieldDest Dest(uint32_t* p) { return {FieldDest::kLong, p, 4}; }
inline FieldDest Dest(int32_t* p) { return {FieldDest::kLong, p, 4}; }
inline FieldDest Dest(uint64_t* p) { return {FieldDest::kQuad, p, 8}; }
inline FieldDest Dest(QVIText t) { return {FieldDest::kText, t.buffer, t.size}; }
template <size_t N>
FieldDest Dest(char (&text)[N]) {
  return {FieldDest::kText, text, N};
}

}  // namespace qvi
