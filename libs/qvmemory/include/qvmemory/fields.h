// The one way to touch fixed character fields of records and to read frame
// bodies. Field writes never pass the field and always leave it terminated;
// body reads never pass the bytes that arrived.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace qvm {

// Copies text into a fixed field, cut to N - 1 bytes, the rest zero-filled.
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
  static_assert(N > 0);
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n) std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

template <size_t N>
void SetField(char (&field)[N], const char* text) {
  SetField(field, text ? std::string_view(text, ::strnlen(text, N)) : std::string_view());
}

// The text of a fixed field, up to its first zero byte or its end.
template <size_t N>
std::string GetField(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}

// Terminates a field in place at its last byte (records that arrived from outside).
template <size_t N>
void TerminateField(char (&field)[N]) {
  field[N - 1] = '\0';
}

// Reads a body that arrived from outside, never past its end. A failed read
// leaves the reader failed; every later read fails too.
class BodyReader {
 public:
  BodyReader(const void* data, size_t size) : data_(static_cast<const char*>(data)), size_(data ? size : 0) {}

  template <class T>
  bool Read(T* out) {
    static_assert(std::is_trivially_copyable_v<T>);
    return ReadBytes(out, sizeof(T));
  }

  bool ReadBytes(void* out, size_t n) {
    const char* p = Take(n);
    if (!p) return false;
    if (n) std::memcpy(out, p, n);
    return true;
  }

  // The next n bytes in place, or null when fewer remain.
  const char* Take(size_t n) {
    if (failed_ || n > size_ - offset_) {
      failed_ = true;
      return nullptr;
    }
    const char* p = data_ + offset_;
    offset_ += n;
    return p;
  }

  bool Skip(size_t n) { return Take(n) != nullptr; }
  size_t Remaining() const { return failed_ ? 0 : size_ - offset_; }
  size_t Offset() const { return offset_; }
  bool Failed() const { return failed_; }

 private:
  const char* data_;
  size_t size_;
  size_t offset_ = 0;
  bool failed_ = false;
};

}  // namespace qvm
