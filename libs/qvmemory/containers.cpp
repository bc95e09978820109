/*
 * Two containers on top of QVMAlloc. QVMArray stores fixed-size elements in a singly linked chain
 * of chunks. Append fills the last chunk and links a new one when it is full. GetNext copies
 * elements out through a cursor (read_, readIndex_) that persists between calls until restart
 * resets it. QVMVector hands out QVMAlloc blocks, each recorded in a node pushed onto a list, and
 * its destructor frees every block and node.
 */
#include "qvmemory/containers.h"

#include <cstring>
#include <new>

#include "qvmemory/alloc.h"

namespace {
// A chunk is a link to the next chunk followed by the 4000 element bytes.
constexpr size_t kLink = sizeof(char*);
char*& NextChunk(char* chunk) { return *reinterpret_cast<char**>(chunk); }
char* Elements(char* chunk) { return chunk + kLink; }
}  // namespace

QVMArray::QVMArray(unsigned long elementSize)
    : elementSize_(elementSize == 0 ? 1 : elementSize > kChunkBytes ? kChunkBytes : static_cast<uint32_t>(elementSize)) {}

QVMArray::~QVMArray() { Release(); }

// Walks the chain and frees each chunk, then resets the counters and the read cursor so the array
// can be refilled.
void QVMArray::Release() {
  while (first_) {
    char* next = NextChunk(first_);
    QVMFree(first_);
    first_ = next;
  }
  last_ = read_ = nullptr;
  inLast_ = readIndex_ = 0;
  total_ = 0;
}

int QVMArray::Append(const void* src, unsigned long count) {
  const char* from = static_cast<const char*>(src);
  for (unsigned long i = 0; i < count; ++i) {
    if (!last_ || inLast_ >= PerChunk()) {
      char* chunk = QVMAlloc(kLink + kChunkBytes);
      // On failure, elements already copied in this call stay, and total_ counts them.
      if (!chunk) return 0;
      if (last_) {
        NextChunk(last_) = chunk;
      } else {
        // The first chunk also becomes the read cursor, so GetNext can start without restart.
        first_ = read_ = chunk;
      }
      last_ = chunk;
      inLast_ = 0;
    }
    std::memcpy(Elements(last_) + static_cast<size_t>(inLast_) * elementSize_, from + i * elementSize_, elementSize_);
    ++inLast_;
    ++total_;
  }
  return 1;
}

unsigned long QVMArray::GetNext(void* out, int restart, unsigned long count) {
  if (restart) {
    read_ = first_;
    readIndex_ = 0;
  }
  char* to = static_cast<char*>(out);
  unsigned long copied = 0;
  while (read_ && copied < count) {
    // Every chunk before the last is full. Only the last chunk holds just inLast_ elements.
    unsigned long readable = read_ == last_ ? inLast_ : PerChunk();
    if (readIndex_ >= readable) {
      // The cursor stays at the end, so elements appended later are returned by the next call
      // without restart.
      if (read_ == last_) break;
      read_ = NextChunk(read_);
      readIndex_ = 0;
      continue;
    }
    std::memcpy(to + copied * elementSize_, Elements(read_) + static_cast<size_t>(readIndex_) * elementSize_, elementSize_);
    ++readIndex_;
    ++copied;
  }
  return copied;
}

QVMVector::~QVMVector() {
  while (head_) {
    Node* next = head_->next;
    QVMFree(head_->block);
    delete head_;
    head_ = next;
  }
}

char* QVMVector::Malloc(unsigned long size) {
  // nothrow new lets a failed node return nullptr, just like a failed block.
  Node* node = new (std::nothrow) Node{nullptr, nullptr};
  if (!node) return nullptr;
  node->block = QVMAlloc(size);
  if (!node->block) {
    delete node;
    return nullptr;
  }
  node->next = head_;
  head_ = node;
  return node->block;
}
