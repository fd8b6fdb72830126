// Image buffers: qx::CBuffer and its heap, pool, user-supplied and board-memory kinds; alignment helpers.
#pragma once

#include <cstdint>

namespace qx {

class CMemMGR;
class CMemPool;

// Rounds `value` up to a multiple of `alignment`; throws std::invalid_argument
// "invalid alignment" unless the alignment is a power of two (0 included).
uint64_t AlignUp(uint64_t value, uint64_t alignment);
// True when `value` is a multiple of `alignment`; same check as AlignUp.
bool IsAligned(uint64_t value, uint64_t alignment);

// A block of image memory: where it starts, how much was obtained, the data
// offset and alignment of the first image byte, and a lock count that tells
// when it may be destroyed. Owned by the layout it is attached to. A buffer
// has no lock of its own: its lock count and memory are changed by the
// request engine, the buffer installation and the chain as a request passes
// through them, one thread at a time.
class CBuffer {
public:
  // `alignment`: 0 (none) or a power of two, else std::invalid_argument.
  CBuffer(int alignment, bool deleteWhenUnlocked, int alignmentOffset);
  CBuffer(const CBuffer&) = delete;
  CBuffer& operator=(const CBuffer&) = delete;
  // Every derived destructor gives its memory back as its Free does.
  virtual ~CBuffer();

  // Obtains memory for at least `size` bytes and writes the usable capacity.
  virtual void* Alloc(uint64_t size, uint64_t* pCapacity) = 0;
  // Gives memory obtained by Alloc back.
  virtual void Free(void* pMemory) = 0;
  // True when the memory is a piece of a ring pool (the chain's tail then
  // copies the image out before the request goes to the application).
  virtual bool IsPoolMemory() const { return false; }

  // data + data offset, moved up to the alignment (relative to the alignment
  // offset); null while the buffer holds no memory.
  void* GetBufferPointer() const;
  // Makes room for `size` bytes behind the data offset (plus alignment slack).
  // True when memory was (re)allocated; old contents are not kept, memory
  // never shrinks. Throws what Alloc throws, and qx::ENoBufferAvailable when
  // Alloc obtained less than was needed (the buffer then holds no memory).
  bool EnsureCapacity(uint64_t size);

  void* GetData() const { return m_pData; }
  uint64_t GetCapacity() const { return m_capacity; }
  int GetDataOffset() const { return m_dataOffset; }
  // A negative offset throws std::invalid_argument.
  void SetDataOffset(int offset);
  int GetAlignment() const { return m_alignment; }
  int GetAlignmentOffset() const { return m_alignmentOffset; }
  void SetAlignmentOffset(int offset) { m_alignmentOffset = offset; }
  bool GetDeleteWhenUnlocked() const { return m_deleteWhenUnlocked; }
  void SetDeleteWhenUnlocked(bool on) { m_deleteWhenUnlocked = on; }

  int GetLockCount() const { return m_lockCount; }
  // Raises the lock count by one; returns the new count.
  int Lock() { return ++m_lockCount; }
  // Lowers the lock count by one when it is above 0; returns the new count.
  int Unlock();

protected:
  // Gives the held memory back through Free and forgets it; derived
  // destructors call it so that their own Free runs.
  void ReleaseMemory();

private:
  bool m_deleteWhenUnlocked;
  void* m_pData = nullptr;
  uint64_t m_capacity = 0;
  int m_dataOffset = 0;
  int m_alignment;
  int m_alignmentOffset;
  int m_lockCount = 0;
};

// Heap memory.
class CPoolBuffer : public CBuffer {
public:
  CPoolBuffer(int alignment, bool deleteWhenUnlocked, int alignmentOffset);
  ~CPoolBuffer() override;
  // Frees memory held before; a refusing heap gives null with capacity 0.
  void* Alloc(uint64_t size, uint64_t* pCapacity) override;
  void Free(void* pMemory) override;
};

// A piece of a memory pool of the image memory manager. The pool (and the
// manager) are not owned and must outlive the buffer. A buffer made by the
// manager takes every piece through it, from whichever pool is active then
// (so the pool it names may change); one made on a bare pool uses that pool.
class CMemBlockBuffer : public CBuffer {
public:
  CMemBlockBuffer(CMemPool* pPool, int alignment, bool deleteWhenUnlocked, int alignmentOffset,
                  CMemMGR* pManager = nullptr);
  ~CMemBlockBuffer() override;
  // Takes a piece from the pool (giving back one held before); throws what
  // the pool's Alloc throws.
  void* Alloc(uint64_t size, uint64_t* pCapacity) override;
  // Gives the held piece back to the pool (the argument is not used).
  void Free(void* pMemory) override;
  bool IsPoolMemory() const override { return m_isRing; }

  bool HoldsBlock() const { return m_holdsBlock; }
  CMemPool* GetPool() const { return m_pPool; }
  uint64_t GetBlockHandle() const { return m_handle; }

private:
  CMemPool* m_pPool;
  CMemMGR* m_pManager;
  uint64_t m_handle = 0;
  bool m_holdsBlock = false;
  bool m_isRing;
};

// Memory the application handed in for one request; never freed here.
class CUserSuppliedBuffer : public CBuffer {
public:
  CUserSuppliedBuffer(void* pUserMemory, uint64_t userSize);
  ~CUserSuppliedBuffer() override;
  // The user memory with capacity `size`; qx::EMaxBufferSizeExceeded when
  // `size` exceeds the user size.
  void* Alloc(uint64_t size, uint64_t* pCapacity) override;
  void Free(void*) override {}
  void* GetUserMemory() const { return m_pUserMemory; }
  uint64_t GetUserSize() const { return m_userSize; }

private:
  void* m_pUserMemory;
  uint64_t m_userSize;
};

// Board DMA memory: records a capacity and never owns memory.
class CVirtualBuffer : public CBuffer {
public:
  CVirtualBuffer(int alignment, bool deleteWhenUnlocked, int alignmentOffset);
  ~CVirtualBuffer() override;
  // No memory (null), capacity = `size`.
  void* Alloc(uint64_t size, uint64_t* pCapacity) override;
  void Free(void*) override {}
};

} // namespace qx
