// QVMData: a growable byte buffer on QVMAlloc blocks, the unit in which bodies,
// streams and listings move between libraries. Every byte past the content is
// zero, so the content always reads as terminated text. Owns its block; ownership
// moves only with Attach. Not thread-safe: one thread uses an object at a time.
// Operations that allocate return null on failure (result code 101 to callers).
#pragma once
#include <cstdint>

class QVMData {
 public:
  explicit QVMData(const char* text = nullptr);
  virtual ~QVMData();
  QVMData(const QVMData&) = delete;
  QVMData& operator=(const QVMData&) = delete;

  // Sets the length to n and returns an all-zero buffer of more than n bytes; old content is dropped.
  char* GetBuf(unsigned long n);
  void Release();
  // Length 0, every byte zero, the block kept.
  void Clear();
  char* Copy(const void* src, unsigned long n);
  // Takes over other's block, length and capacity; other is left empty.
  void Attach(QVMData* other);
  // Appends n bytes (zeros when src is null).
  char* Append(const void* src, unsigned long n);
  // Makes the capacity at least n, keeping the content.
  char* Extern(unsigned long n);
  // Shortens the content to n bytes (zeroing what is cut); a longer n changes nothing.
  void Truncate(unsigned long n);
  // Sets the length to n: the first bytes of the content stay, bytes past it are zero
  // (so a buffer about to be overwritten is reused without clearing it whole).
  char* Resize(unsigned long n);

  char* Buffer() const { return buffer_; }
  uint32_t Length() const { return length_; }
  uint32_t Capacity() const { return capacity_; }
  operator const char*() const { return buffer_; }

  QVMData& operator=(const char* text);
  QVMData& operator+=(const char* text);
  QVMData& operator+=(char c);

 private:
  char* buffer_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
};
