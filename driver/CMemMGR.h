// The image memory manager: qx::CMemMGR, the source of every image buffer object (heap or board DMA memory).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "driver/CMemPool.h"
#include "foundation/CCompHandle.h"

class LogMsgWriter;

namespace qx {

class CBuffer;

// Decides where the memory of an image buffer comes from: the heap, or the
// board's DMA memory, handed out through the ring pool (mode "Automatic") or
// the fixed-block pool (mode "UsePool"). Embedded in the driver object, which
// owns it. Publishes "ImageMemoryManager" in "ImagingSubsystem" and the
// template list "Pool" in the invisible root list, but only once the board
// reports DMA memory (CreateBase); without it every buffer is a heap buffer.
//
// Threads: the buffer installation (acquisition thread, worker, application
// threads) calls CreateBuffer and takes pieces through AllocPiece; the change
// handler UpdateMM runs in the application thread that wrote "Mode",
// "UsedBlocks" or an entry of "Pool", and in the worker when it publishes the
// usage. Both pools lie over the same memory, so switching the active pool
// and taking a piece are serialised by the manager's pool lock: a switch
// happens only while the active pool has nothing in use, checked under that
// lock, and every piece comes from the pool active at that moment, whatever
// pool the buffer was made for. Locks in order: the handler's lock, the pool
// lock, a pool's own lock; no property is written under the pool lock.
class CMemMGR {
public:
  // Buffer kinds of CreateBuffer.
  enum TBufferKind : int { bkHeap = 0, bkPool = 1 };

  explicit CMemMGR(LogMsgWriter* pLogWriter);
  CMemMGR(const CMemMGR&) = delete;
  CMemMGR& operator=(const CMemMGR&) = delete;
  // Frees the pools' tables; deletes no published component.
  virtual ~CMemMGR();

  // Builds "Pool" in `hInvisibleRoot` and "ImageMemoryManager" in
  // `hImagingSubsystem`; returns the handle of "Pool". Errors are logged; the
  // components made so far stay.
  CCompHandle CreateBase(int hImagingSubsystem, int hInvisibleRoot);
  // Records the DMA memory and sets the limits and the default of
  // "PoolBlockSize_bytes". Library errors raise.
  void InitDMAMemory(void* pAddress, int size, int alignment, int divisor);
  // Creates "MemMGRUpdate@ii" in `hList` (the driver's "Callbacks") and
  // attaches it to "Mode", "UsedBlocks" and the derived "Pool", then runs it
  // once, so that the pool of the default mode is active from the start.
  // Library errors raise.
  void RegisterUpdateHandler(int hList);
  // A new buffer object without memory (lock count 0), owned by the caller;
  // null for a pool buffer while no pool is active, and for any other kind.
  std::unique_ptr<CBuffer> CreateBuffer(int kind, bool deleteWhenUnlocked);
  // Takes a piece of `size` bytes from the active pool under the pool lock
  // and returns that pool; throws what the pool's Alloc throws, and
  // qx::ENoBufferAvailable while no pool is active.
  CMemPool* AllocPiece(uint64_t* pHandle, uint64_t size, uint64_t* pCapacity, void** ppMemory);
  // The change handler: switches pools as "Mode" says, rebuilds the block
  // pool after a change of "Pool", shows and hides the entries. 0 or the
  // code of the exception it caught.
  int UpdateMM(int hChanged);
  // Writes "UsedDMAMemory_bytes" and "UsedBlocks" from the active pool (the
  // latter runs the change handler). Nothing while unpublished. Any thread
  // may call it. With `wait`, the values are written before it returns; a
  // call without finds another thread writing and leaves it to that thread,
  // which writes once more before it leaves (so an application thread that
  // gives memory back never waits for a publication).
  void PublishUsage(bool wait = true);

  // -------- set by the board while it sets the manager up
  void SetHeapAlignment(int alignment) { m_heapAlignment = alignment; }
  void SetPoolAlignment(int alignment) { m_poolAlignment = alignment; }
  // The capture node's request-header size, added to every block. While the
  // block size is still its default, the default is lowered so that the
  // memory keeps at least one block.
  void SetHeaderSize(int size);

  bool IsPublished() const { return m_hList.GetHandle() > 0; }
  CMemPool* GetActivePool() const { return m_pActivePool.load(); }
  CMemBlockPool& GetBlockPool() { return m_blockPool; }
  CRingPool& GetRingPool() { return m_ringPool; }
  void* GetDMAAddress() const { return m_pDMAAddress; }
  int GetDMASize() const { return m_dmaSize; }
  int GetAlignmentOffset() const { return m_alignmentOffset; }
  int GetHeapAlignment() const { return m_heapAlignment; }
  int GetPoolAlignment() const { return m_poolAlignment; }
  int GetHeaderSize() const { return m_headerSize; }
  // Bytes and pieces in use in the active pool (0 without one).
  uint64_t GetUsedMemory() const;
  int GetUsedBlocks() const;
  CCompHandle GetList() const { return m_hList; }
  LogMsgWriter* GetLogWriter() const { return m_pLogWriter; }
  CCompHandle GetPoolList() const { return m_hPoolList; }

private:
  // "PoolBlockSize_bytes" of the derived "Pool" + pool alignment + header size.
  uint64_t BlockSize() const;
  // True when the pools may be switched now; under the pool lock.
  bool SwitchAllowed() const;
  // Makes the ring the active pool when the switch is allowed.
  void ActivateRing();
  // Rebuilds the block pool when the switch is allowed; on success makes it
  // active and publishes its count.
  void InitBlockPool();
  // The default block size: the largest that leaves one whole block.
  int DefaultBlockSize() const;
  CCompHandle PoolEntry(int position) const;
  CCompHandle Entry(int position) const;

  CMemBlockPool m_blockPool;
  CRingPool m_ringPool;
  void* m_pDMAAddress = nullptr;
  int m_dmaSize = 0;
  int m_divisor = 1;
  std::atomic<CMemPool*> m_pActivePool{nullptr};
  LogMsgWriter* m_pLogWriter;
  int64_t m_lastModeStamp = 0;
  CCompHandle m_hList{0};
  CCompHandle m_hMode{0};
  CCompHandle m_hUsedBlocks{0};
  CCompHandle m_hPoolList{0};
  CCompHandle m_hState{0};
  CCompHandle m_hPoolTemplate{0};
  int m_alignmentOffset = 0;
  int m_heapAlignment = 0;
  int m_poolAlignment = 0;
  int m_headerSize = 0;
  ValueRecord m_instance;
  // Serialises switching the active pool with taking pieces from it.
  std::mutex m_poolLock;
  // Held while the usage is written; set by every PublishUsage, cleared by
  // the holder before each write.
  std::mutex m_publishLock;
  std::atomic<bool> m_publishOwed{false};
  // Serialises the change handler, which application threads and the
  // worker (publishing the usage) may run at once; the handler's own writes
  // run it again in the same thread, which then returns at once.
  std::recursive_mutex m_updateLock;
  bool m_inUpdate = false;
};

} // namespace qx
