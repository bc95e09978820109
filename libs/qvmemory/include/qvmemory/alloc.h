// The process-wide block allocator. Every block is zero-filled when handed out
// and knows its capacity, so a block taken in one library may be freed in any
// other. Requests up to 16 MiB are served from 18 size classes whose free blocks
// are kept for reuse until QVMKeepwatch; larger ones go straight to the heap.
// Thread-safe.
#pragma once

// A zero-filled block of at least size bytes, or null when no memory could be had.
// capacity, when given, receives the block's usable size (its class size, or
// size + 100 above 16 MiB).
char* QVMAlloc(unsigned long size, unsigned long* capacity = nullptr);

// Returns the block to its pool (or the heap) and nulls the caller's pointer.
void QVMFree(char*& block);

// Returns every pooled free block to the heap.
void QVMKeepwatch();

// The capacity of the class that QVMAlloc(size) serves from; size + 100 when unpooled.
unsigned long QVMClassCapacity(unsigned long size);
