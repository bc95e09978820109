/*
 * Pools zero-filled reply blocks by size class. Take rounds a size up with QVMClassCapacity,
 * reuses a free block of exactly that capacity or callocs a new one, and ties the block to the
 * pool through a shared_ptr. The block's Release calls Give, which zeroes and files it, or frees
 * it when it is above the largest class; Trim empties the free lists.
 */
#include "qvwebquery/block_pool.h"

#include <cstdlib>
#include <cstring>

#include "qvmemory/alloc.h"

namespace {

// The largest pooled class; above it QVMClassCapacity answers size + 100.
constexpr size_t kLargestClass = 16u << 20;

}  // namespace

// Releases this block first, then takes other's fields and leaves other empty so its destructor
// gives nothing back.
RelayBlock& RelayBlock::operator=(RelayBlock&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = std::move(other.pool_);
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

void RelayBlock::Release() {
  if (data_ && pool_) pool_->Give(data_, capacity_);
  pool_.reset();
  data_ = nullptr;
  size_ = capacity_ = 0;
}

std::shared_ptr<RelayBlockPool> RelayBlockPool::Create() {
  return std::shared_ptr<RelayBlockPool>(new RelayBlockPool);
}

RelayBlockPool::~RelayBlockPool() { Trim(); }

RelayBlock RelayBlockPool::Take(size_t size) {
  RelayBlock block;
  // Sizes above 32 bits get an empty block instead of a class lookup.
  if (size > UINT32_MAX) return block;
  size_t capacity = QVMClassCapacity(static_cast<unsigned long>(size));
  char* data = nullptr;
  if (capacity <= kLargestClass) {
    std::lock_guard<std::mutex> hold(lock_);
    for (FreeList& list : free_) {
      if (list.capacity == capacity && !list.blocks.empty()) {
        data = list.blocks.back();
        list.blocks.pop_back();
        break;
      }
    }
  }
  // calloc keeps new blocks zero-filled, as Give does for reused ones.
  if (!data) data = static_cast<char*>(std::calloc(1, capacity));
  if (!data) return block;
  block.pool_ = shared_from_this();
  block.data_ = data;
  block.capacity_ = capacity;
  block.size_ = size;
  return block;
}

void RelayBlockPool::Give(char* data, size_t capacity) {
  if (capacity > kLargestClass) {
    std::free(data);
    return;
  }
  // Cleared outside the lock, so every block leaves the pool zero-filled.
  std::memset(data, 0, capacity);
  std::lock_guard<std::mutex> hold(lock_);
  for (FreeList& list : free_) {
    if (list.capacity == capacity) {
      list.blocks.push_back(data);
      return;
    }
  }
  // The first block of a new capacity starts its own list.
  free_.push_back(FreeList{capacity, {data}});
}

void RelayBlockPool::Trim() {
  std::vector<FreeList> drop;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapped out under the lock and freed after it, so Take and Give are not held up.
    drop.swap(free_);
  }
  for (FreeList& list : drop)
    for (char* data : list.blocks) std::free(data);
}

size_t RelayBlockPool::FreeBlocks() const {
  std::lock_guard<std::mutex> hold(lock_);
  size_t n = 0;
  for (const FreeList& list : free_) n += list.blocks.size();
  return n;
}
