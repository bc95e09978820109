// QVMArray: an append-only array of fixed-size elements kept in chunks of 4000
// bytes, read back in order. QVMVector: blocks that are freed together.
// Neither is thread-safe; neither can be copied.
#pragma once
#include <cstdint>

class QVMArray {
 public:
  explicit QVMArray(unsigned long elementSize);
  ~QVMArray();
  QVMArray(const QVMArray&) = delete;
  QVMArray& operator=(const QVMArray&) = delete;

  void Release();
  // 1, or 0 when a chunk could not be had (elements copied before that stay).
  int Append(const void* src, unsigned long count);
  unsigned long GetTotal() const { return total_; }
  // Copies up to count elements from the read position (the first one when restart
  // is non-zero) and returns how many were copied; 0 at the end.
  unsigned long GetNext(void* out, int restart, unsigned long count);

  static constexpr unsigned long kChunkBytes = 4000;

 private:
  unsigned long PerChunk() const { return kChunkBytes / elementSize_; }

  char* first_ = nullptr;
  char* last_ = nullptr;
  char* read_ = nullptr;
  uint32_t elementSize_;
  uint32_t inLast_ = 0;
  uint32_t readIndex_ = 0;
  unsigned long total_ = 0;
};

class QVMVector {
 public:
  QVMVector() = default;
  virtual ~QVMVector();
  QVMVector(const QVMVector&) = delete;
  QVMVector& operator=(const QVMVector&) = delete;

  // A zero-filled block that lives until the vector is destroyed; null on failure.
  char* Malloc(unsigned long size);

 private:
  struct Node {
    char* block;
    Node* next;
  };
  Node* head_ = nullptr;
};
