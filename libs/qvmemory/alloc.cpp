#include "qvmemory/alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The capacity lives in the 4 bytes just before the caller's pointer. The header is
// 16 bytes so that callers get the heap's 16-byte alignment; while a block sits on a
// free list its first 8 header bytes hold the link to the next free block.
constexpr size_t kHeader = 16;
constexpr uint32_t kUnpooledExtra = 100;

constexpr uint32_t kClasses[] = {
    256,       512,       1024,      2048,      4096,        8u << 10,  16u << 10, 32u << 10, 64u << 10,
    128u << 10, 256u << 10, 512u << 10, 1u << 20, 2u << 20, 3u << 20, 4u << 20, 8u << 20, 16u << 20,
};
constexpr int kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

int ClassOf(unsigned long size) {
  for (int i = 0; i < kClassCount; ++i)
    if (size <= kClasses[i]) return i;
  return -1;
}

int ClassOfCapacity(uint32_t capacity) {
  for (int i = 0; i < kClassCount; ++i)
    if (capacity == kClasses[i]) return i;
  return -1;
}

uint32_t& CapacityWord(char* base) { return *reinterpret_cast<uint32_t*>(base + kHeader - 4); }
char*& LinkWord(char* base) { return *reinterpret_cast<char**>(base); }

struct PoolSet {
  std::mutex lock;
  char* heads[kClassCount] = {};
  bool closed = false;  // after unload every free goes to the heap
};

// Never destroyed: blocks may still be freed by other libraries' static destructors.
PoolSet& Pools() {
  static PoolSet* pools = new PoolSet;
  return *pools;
}

// Returns the free blocks to the heap when the library is unloaded.
struct Drainer {
  ~Drainer() {
    QVMKeepwatch();
    std::lock_guard<std::mutex> hold(Pools().lock);
    Pools().closed = true;
  }
} g_drainer;

#ifdef QVM_POOLED
constexpr bool kPooled = true;
#else
constexpr bool kPooled = false;
#endif

}  // namespace

unsigned long QVMClassCapacity(unsigned long size) {
  int cls = ClassOf(size);
  return cls >= 0 ? kClasses[cls] : size + kUnpooledExtra;
}

char* QVMAlloc(unsigned long size, unsigned long* capacity) {
  if (size > UINT32_MAX - kUnpooledExtra - kHeader) return nullptr;
  int cls = ClassOf(size);
  uint32_t cap = cls >= 0 ? kClasses[cls] : static_cast<uint32_t>(size + kUnpooledExtra);
  char* base = nullptr;
  if (kPooled && cls >= 0) {
    PoolSet& pools = Pools();
    std::lock_guard<std::mutex> hold(pools.lock);
    if ((base = pools.heads[cls]) != nullptr) pools.heads[cls] = LinkWord(base);
  }
  if (base) {
    LinkWord(base) = nullptr;
  } else {
    base = static_cast<char*>(std::calloc(1, kHeader + cap));
    if (!base) return nullptr;
  }
  CapacityWord(base) = cap;
  if (capacity) *capacity = cap;
  return base + kHeader;
}

void QVMFree(char*& block) {
  if (!block) return;
  char* base = block - kHeader;
  uint32_t cap = CapacityWord(base);
  int cls = kPooled ? ClassOfCapacity(cap) : -1;
  block = nullptr;
  if (cls < 0) {
    std::free(base);
    return;
  }
  // Zeroing outside the lock is what lets every pooled block be handed out already clean.
  std::memset(base, 0, kHeader + cap);
  CapacityWord(base) = cap;
  PoolSet& pools = Pools();
  std::lock_guard<std::mutex> hold(pools.lock);
  if (pools.closed) {
    std::free(base);
    return;
  }
  LinkWord(base) = pools.heads[cls];
  pools.heads[cls] = base;
}

void QVMKeepwatch() {
  PoolSet& pools = Pools();
  std::lock_guard<std::mutex> hold(pools.lock);
  for (char*& head : pools.heads) {
    while (head) {
      char* next = LinkWord(head);
      std::free(head);
      head = next;
    }
  }
}
