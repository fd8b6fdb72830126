// Memory pools over the board's DMA memory: qx::CMemPool, qx::CMemBlockPool and qx::CRingPool.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace qx {

class CCriticalSection;

// A pool hands out pieces of one block of memory it does not own (the
// board's DMA memory). Embedded in the image memory manager. Alloc, Free,
// Init and every reader take the pool's own critical section for their whole
// work, so pieces may be taken and given back from the worker, the
// acquisition thread and application threads at once; no other lock is taken
// under it. Destroying a pool neither frees its memory nor looks at pieces
// still outstanding.
class CMemPool {
public:
  CMemPool();
  CMemPool(const CMemPool&) = delete;
  CMemPool& operator=(const CMemPool&) = delete;
  virtual ~CMemPool();

  // Hands out a piece of at least `size` bytes; writes its handle, capacity
  // and address. Throws qx::EMaxBufferSizeExceeded, qx::ENoBufferAvailable or
  // qx::EInternalMemBlock; a refused Alloc leaves the pool unchanged.
  virtual void Alloc(uint64_t* pHandle, uint64_t size, uint64_t* pCapacity, void** ppMemory) = 0;
  // Takes a piece back.
  virtual void Free(uint64_t handle) = 0;
  virtual bool IsRingPool() const = 0;
  // True when no piece of `size` bytes can ever be handed out.
  virtual bool ExceedsCapacity(uint64_t size) const = 0;
  // True when Alloc would succeed now (for a ring: a piece of the last size).
  virtual bool CanAlloc() const = 0;

  void* GetBase() const;
  uint64_t GetSize() const;
  uint64_t GetUsedBytes() const;
  int GetUsedCount() const;

protected:
  // Reads one field under the pool's lock.
  template <class T> T LockedRead(const T& field) const;

  std::unique_ptr<CCriticalSection> m_lock;
  uint8_t* m_pBase = nullptr;
  uint64_t m_size = 0;
  uint64_t m_usedBytes = 0;
  int m_usedCount = 0;
};

// Equal blocks handed out in the order they were given back (first 0, 1, 2,
// ... of a fresh Init).
class CMemBlockPool : public CMemPool {
public:
  CMemBlockPool();
  ~CMemBlockPool() override;

  // (Re)builds the pool as size / blockSize blocks. 0 when built, -1 when
  // refused (a block is handed out, or the block size is 0).
  int Init(void* pBase, uint64_t size, uint64_t blockSize);
  void Alloc(uint64_t* pHandle, uint64_t size, uint64_t* pCapacity, void** ppMemory) override;
  // Gives block `index` back; a second Free of one block is ignored; an index
  // outside the pool throws std::out_of_range.
  void Free(uint64_t index) override;
  bool IsRingPool() const override { return false; }
  bool ExceedsCapacity(uint64_t size) const override;
  bool CanAlloc() const override;

  uint64_t GetBlockSize() const;
  uint64_t GetBlockCount() const;

private:
  std::deque<uint64_t> m_freeList;
  std::vector<bool> m_freeMap;
  uint64_t m_blockSize = 0;
};

// A ring that hands out pieces of any size in sequence. A piece never
// wraps: when it does not fit between the head and the end of the memory
// (also when it would end exactly there) it starts at offset 0. Pieces are
// released in the order they were handed out: a piece given back early is
// kept outstanding and released as soon as every older piece is back.
class CRingPool : public CMemPool {
public:
  CRingPool();
  ~CRingPool() override;

  // Assigns the memory; refused (false) while a piece is outstanding.
  bool SetMemory(void* pBase, uint64_t size);
  // qx::EMaxBufferSizeExceeded for a piece larger than the whole ring,
  // qx::ENoBufferAvailable when it does not fit now.
  void Alloc(uint64_t* pHandle, uint64_t size, uint64_t* pCapacity, void** ppMemory) override;
  // Gives a piece back; an unknown handle changes nothing.
  void Free(uint64_t handle) override;
  bool IsRingPool() const override { return true; }
  bool ExceedsCapacity(uint64_t size) const override;
  bool CanAlloc() const override;

  uint64_t GetHead() const;
  uint64_t GetTail() const;
  int GetWrapCount() const;

private:
  struct Piece {
    uint64_t handle;
    uint64_t offset;
    uint64_t size;
    bool returned; // given back while older pieces were still outstanding
  };
  // The placement test of Alloc, without changing the ring: true when a piece
  // of `size` fits now, with where it starts, where the head goes, and the
  // new tail and wrap count.
  bool Place(uint64_t size, uint64_t* pStart, uint64_t* pEnd, uint64_t* pTail, int* pWrap) const;
  // Removes returned pieces from the front of the outstanding list.
  void ReleaseFront();

  uint64_t m_head = 0;
  uint64_t m_tail = 0;
  int m_wrapCount = 0;
  uint64_t m_nextHandle = 0;
  uint64_t m_lastSize = 0;
  std::deque<Piece> m_outstanding;
};

} // namespace qx
