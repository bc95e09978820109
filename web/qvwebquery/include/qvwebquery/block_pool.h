// The relay's own pool of reply blocks: zero-filled blocks in the size classes
// of QVMAlloc, kept for reuse after they are given back until Trim returns them
// to the heap (the sweeper does so at every wake). Blocks above the largest
// class come from the heap and go straight back. A block is handed out as a
// RelayBlock, which gives it back to its pool when it is destroyed; the pool is
// shared, so a block may outlive the relay that made it. Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class RelayBlockPool;

// One block: capacity bytes, of which size are content; every byte past the
// content is zero. Movable, not copyable.
class RelayBlock {
 public:
  RelayBlock() = default;
  ~RelayBlock() { Release(); }
  RelayBlock(RelayBlock&& other) noexcept { *this = std::move(other); }
  RelayBlock& operator=(RelayBlock&& other) noexcept;
  RelayBlock(const RelayBlock&) = delete;
  RelayBlock& operator=(const RelayBlock&) = delete;

  char* Data() const { return data_; }
  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  bool Empty() const { return data_ == nullptr; }
  // Sets the content length (at most the capacity).
  void SetSize(size_t n) { size_ = n <= capacity_ ? n : capacity_; }
  // Gives the block back to its pool now.
  void Release();

 private:
  friend class RelayBlockPool;
  std::shared_ptr<RelayBlockPool> pool_;
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class RelayBlockPool : public std::enable_shared_from_this<RelayBlockPool> {
 public:
  static std::shared_ptr<RelayBlockPool> Create();
  ~RelayBlockPool();
  RelayBlockPool(const RelayBlockPool&) = delete;
  RelayBlockPool& operator=(const RelayBlockPool&) = delete;

  // A zero-filled block of at least size bytes with size as its content length;
  // an empty RelayBlock when no memory could be had.
  RelayBlock Take(size_t size);
  // Returns every free block to the heap.
  void Trim();
  // Free blocks held for reuse.
  size_t FreeBlocks() const;

 private:
  RelayBlockPool() = default;
  friend class RelayBlock;
  void Give(char* data, size_t capacity);

  struct FreeList {
    size_t capacity;
    std::vector<char*> blocks;
  };
  mutable std::mutex lock_;
  std::vector<FreeList> free_;
};
