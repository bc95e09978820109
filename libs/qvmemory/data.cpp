/*
 * QVMData owns one QVMAlloc buffer and tracks length_ and capacity_ as 32-bit counts. Zero bytes
 * past length_ keep the contents terminated. GetBuf replaces or clears the buffer without keeping
 * its contents. Extern grows the buffer and keeps its contents. Copy, Append, Resize and the
 * operators build on these two. Attach moves ownership from another QVMData.
 */
#include "qvmemory/data.h"

#include <cstring>

#include "qvmemory/alloc.h"

namespace {
// For example, Copy asks GetBuf for n+1 and GetBuf allocates that +32, so a limit 64 below 2^32
// keeps both sums inside 32 bits.
constexpr unsigned long kMaxLength = 0xFFFFFFFFul - 64;  // lengths are 32-bit; keep room for the +32 and +1
}

QVMData::QVMData(const char* text) {
  if (text) Copy(text, std::strlen(text));
}

QVMData::~QVMData() { Release(); }

char* QVMData::GetBuf(unsigned long n) {
  if (n > kMaxLength) return nullptr;
  // Sizes at or above capacity get a fresh allocation. For example, GetBuf(100) asks QVMAlloc for
  // 132 and gets a 256-byte class, which leaves room for later calls.
  if (n >= capacity_) {
    Release();
    unsigned long cap = 0;
    buffer_ = QVMAlloc(n + 32, &cap);
    if (!buffer_) return nullptr;
    capacity_ = static_cast<uint32_t>(cap);
  } else {
    std::memset(buffer_, 0, capacity_);
  }
  // length_ becomes n even though the buffer holds only zeros, and callers fill it.
  length_ = static_cast<uint32_t>(n);
  return buffer_;
}

void QVMData::Release() {
  QVMFree(buffer_);
  length_ = 0;
  capacity_ = 0;
}

void QVMData::Clear() {
  if (buffer_) std::memset(buffer_, 0, capacity_);
  length_ = 0;
}

char* QVMData::Copy(const void* src, unsigned long n) {
  // One byte more than n is requested so the string keeps a terminator.
  if (n > kMaxLength || !GetBuf(n + 1)) return nullptr;
  if (n) std::memcpy(buffer_, src, n);
  length_ = static_cast<uint32_t>(n);
  return buffer_;
}

void QVMData::Attach(QVMData* other) {
  // Attaching to itself would release the buffer it is about to take, so it returns early.
  if (other == this) return;
  Release();
  buffer_ = other->buffer_;
  length_ = other->length_;
  capacity_ = other->capacity_;
  other->buffer_ = nullptr;
  other->length_ = 0;
  other->capacity_ = 0;
}

char* QVMData::Append(const void* src, unsigned long n) {
  if (n == 0) return buffer_;
  // Written as a subtraction, so length_ + n cannot wrap.
  if (n > kMaxLength - length_) return nullptr;
  if (!Extern(length_ + n + 1)) return nullptr;
  if (src) {
    std::memcpy(buffer_ + length_, src, n);
  } else {
    // A null source appends n zero bytes.
    std::memset(buffer_ + length_, 0, n);
  }
  length_ += static_cast<uint32_t>(n);
  return buffer_;
}

char* QVMData::Extern(unsigned long n) {
  if (n > kMaxLength) return nullptr;
  if (capacity_ >= n) return buffer_;
  unsigned long cap = 0;
  char* grown = QVMAlloc(n, &cap);
  if (!grown) return nullptr;
  // The whole old capacity is copied, including its zero tail, so the new contents stay
  // terminated.
  if (buffer_) std::memcpy(grown, buffer_, capacity_);
  QVMFree(buffer_);
  buffer_ = grown;
  capacity_ = static_cast<uint32_t>(cap);
  return buffer_;
}

void QVMData::Truncate(unsigned long n) {
  if (n >= length_) return;
  // The cut bytes are zeroed, so the string ends at n.
  std::memset(buffer_ + n, 0, length_ - n);
  length_ = static_cast<uint32_t>(n);
}

char* QVMData::Resize(unsigned long n) {
  // When growing, the new bytes past the old length are already zero, because this class zeroes
  // everything past length_.
  if (n > kMaxLength || !Extern(n + 1)) return nullptr;
  Truncate(n);
  length_ = static_cast<uint32_t>(n);
  return buffer_;
}

QVMData& QVMData::operator=(const char* text) {
  // A null text copies zero bytes and leaves an empty, terminated buffer.
  Copy(text, text ? std::strlen(text) : 0);
  return *this;
}

QVMData& QVMData::operator+=(const char* text) {
  if (text) Append(text, std::strlen(text));
  return *this;
}

QVMData& QVMData::operator+=(char c) {
  Append(&c, 1);
  return *this;
}
