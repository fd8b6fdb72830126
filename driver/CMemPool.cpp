// Memory pools: equal blocks in any order, and a ring of pieces given back in order.
#include "driver/CMemPool.h"

#include <stdexcept>
#include <string>

#include "foundation/CCriticalSection.h"
#include "foundation/Eqx.h"
#include "foundation/StringHelpers.h"

namespace qx {

namespace {

[[noreturn]] void RaiseTooLarge(uint64_t wanted, uint64_t have) {
  std::string message;
  StringPrintf(message, "Too much memory requested. Wanted: %llu, have: %llu", static_cast<unsigned long long>(wanted),
               static_cast<unsigned long long>(have));
  throw EMaxBufferSizeExceeded(message);
}

} // namespace

// ---------------------------------------------------------------- CMemPool

template <class T> T CMemPool::LockedRead(const T& field) const {
  // The field comes in by reference, so it is read here with the lock held and not at the call
  // site. Two such reads in a row may still see different states of the pool.
  CCriticalSectionLock lock(*m_lock);
  return field;
}

CMemPool::CMemPool() : m_lock(std::make_unique<CCriticalSection>()) {}

CMemPool::~CMemPool() = default;

void* CMemPool::GetBase() const {
  return static_cast<void*>(LockedRead(m_pBase));
}

uint64_t CMemPool::GetSize() const {
  return LockedRead(m_size);
}

uint64_t CMemPool::GetUsedBytes() const {
  return LockedRead(m_usedBytes);
}

int CMemPool::GetUsedCount() const {
  return LockedRead(m_usedCount);
}

// ---------------------------------------------------------------- CMemBlockPool

CMemBlockPool::CMemBlockPool() = default;

CMemBlockPool::~CMemBlockPool() = default;

int CMemBlockPool::Init(void* pBase, uint64_t size, uint64_t blockSize) {
  CCriticalSectionLock lock(*m_lock);
  // A handed-out block is missing from the free list but keeps its place in the map, so equal
  // sizes mean that no block is out. Before the first Init both are empty and the test passes too.
  if (m_freeList.size() != m_freeMap.size() || blockSize == 0) {
    return -1;
  }
  m_pBase = static_cast<uint8_t*>(pBase);
  m_size = size;
  m_blockSize = blockSize;
  // Division rounds down and the rest stays unused: 1000 bytes in blocks of 300 give 3 blocks and
  // leave 100 bytes.
  const uint64_t count = size / blockSize;
  m_freeMap.assign(count, true);
  m_freeList.clear();
  for (uint64_t i = 0; i < count; ++i) {
    m_freeList.push_back(i);
  }
  m_usedBytes = 0;
  m_usedCount = 0;
  return 0;
}

void CMemBlockPool::Alloc(uint64_t* pHandle, uint64_t size, uint64_t* pCapacity, void** ppMemory) {
  CCriticalSectionLock lock(*m_lock);
  if (size > m_blockSize) {
    RaiseTooLarge(size, m_blockSize);
  }
  if (m_freeList.empty()) {
    throw ENoBufferAvailable();
  }
  const uint64_t index = m_freeList.front();
  m_freeList.pop_front();
  if (!m_freeMap[index]) {
    std::string message;
    StringPrintf(message, "Internal buffer queue error. Current buffer %llu is marked as 'in use'",
                 static_cast<unsigned long long>(index));
    throw EInternalMemBlock(message);
  }
  m_freeMap[index] = false;
  *pCapacity = m_blockSize;
  *ppMemory = m_pBase + index * m_blockSize;
  *pHandle = index;
  // Usage counts whole blocks, whatever size was asked for, so Free can subtract the same amount
  // without knowing the request.
  m_usedBytes += m_blockSize;
  ++m_usedCount;
}

void CMemBlockPool::Free(uint64_t index) {
  CCriticalSectionLock lock(*m_lock);
  if (index >= m_freeMap.size()) {
    throw std::out_of_range("memory block index out of range");
  }
  // Queuing a block that is already free would list its index twice, so two callers could get the
  // same memory, and would lower the counters twice.
  if (m_freeMap[index]) {
    return;
  }
  m_freeList.push_back(index);
  m_freeMap[index] = true;
  m_usedBytes -= m_blockSize;
  --m_usedCount;
}

bool CMemBlockPool::ExceedsCapacity(uint64_t size) const {
  CCriticalSectionLock lock(*m_lock);
  return size > m_blockSize;
}

bool CMemBlockPool::CanAlloc() const {
  CCriticalSectionLock lock(*m_lock);
  return !m_freeList.empty();
}

uint64_t CMemBlockPool::GetBlockSize() const {
  return LockedRead(m_blockSize);
}

uint64_t CMemBlockPool::GetBlockCount() const {
  CCriticalSectionLock lock(*m_lock);
  return m_freeMap.size();
}

// ---------------------------------------------------------------- CRingPool

CRingPool::CRingPool() = default;

CRingPool::~CRingPool() = default;

bool CRingPool::SetMemory(void* pBase, uint64_t size) {
  CCriticalSectionLock lock(*m_lock);
  // Outstanding pieces hold offsets into the old memory. The handle counter is not reset below, so
  // handles from before are not given out again.
  if (!m_outstanding.empty()) {
    return false;
  }
  m_pBase = static_cast<uint8_t*>(pBase);
  m_size = size;
  m_head = 0;
  m_tail = 0;
  m_wrapCount = 0;
  return true;
}

bool CRingPool::Place(uint64_t size, uint64_t* pStart, uint64_t* pEnd, uint64_t* pTail, int* pWrap) const {
  uint64_t start = m_head;
  uint64_t end = m_head + size;
  uint64_t tail = m_tail;
  int wrap = m_wrapCount;
  // With a ring of 100, the head at 60 and the tail at 40, a piece of 40 would end at 100, so it
  // goes to offset 0 with wrap 1; its end, 40, does not pass the tail and it fits. A piece of 50
  // would run into bytes still in use and is refused.
  if (end >= m_size) {
    // With nothing outstanding the tail can move to 0 as well and no wrap is counted, which lets a
    // piece as large as the whole ring be placed.
    if (m_head == m_tail && m_outstanding.empty()) {
      tail = 0;
    } else {
      ++wrap;
    }
    start = 0;
    end = size;
  }
  *pStart = start;
  *pEnd = end;
  *pTail = tail;
  *pWrap = wrap;
  return wrap == 0 || (wrap == 1 && end <= tail);
}

void CRingPool::Alloc(uint64_t* pHandle, uint64_t size, uint64_t* pCapacity, void** ppMemory) {
  CCriticalSectionLock lock(*m_lock);
  if (size > m_size) {
    RaiseTooLarge(size, m_size);
  }
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t tail = 0;
  int wrap = 0;
  if (!Place(size, &start, &end, &tail, &wrap)) {
    throw ENoBufferAvailable();
  }
  if (m_usedBytes + size > m_size) {
    std::string message;
    StringPrintf(message,
                 "Internal buffer queue error. Current amount of memory used: %llu, requested block size: %llu, "
                 "total memory pool size: %llu",
                 static_cast<unsigned long long>(m_usedBytes), static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(m_size));
    throw EInternalMemBlock(message);
  }
  const uint64_t handle = m_nextHandle++;
  m_outstanding.push_back(Piece{handle, start, size, false});
  *ppMemory = m_pBase + start;
  *pCapacity = size;
  *pHandle = handle;
  m_head = end;
  m_tail = tail;
  m_wrapCount = wrap;
  m_usedBytes += size;
  m_usedCount = static_cast<int>(m_outstanding.size());
  m_lastSize = size;
}

void CRingPool::ReleaseFront() {
  // Stops at the first piece still in use. With A, B and C handed out in turn, Free of B only
  // marks it; Free of A then releases both, and the tail ends where B ended.
  while (!m_outstanding.empty() && m_outstanding.front().returned) {
    const Piece piece = m_outstanding.front();
    m_outstanding.pop_front();
    m_usedBytes -= piece.size;
    m_tail = piece.offset + piece.size;
    // The tail has followed the head back to the start of the memory, so both are on the same lap
    // again and Place may use the space up to the end.
    if (m_tail <= m_head) {
      m_wrapCount = 0;
    }
  }
  m_usedCount = static_cast<int>(m_outstanding.size());
}

void CRingPool::Free(uint64_t handle) {
  CCriticalSectionLock lock(*m_lock);
  for (Piece& piece : m_outstanding) {
    if (piece.handle == handle) {
      piece.returned = true;
      break;
    }
  }
  ReleaseFront();
}

bool CRingPool::ExceedsCapacity(uint64_t size) const {
  CCriticalSectionLock lock(*m_lock);
  return size > m_size;
}

bool CRingPool::CanAlloc() const {
  CCriticalSectionLock lock(*m_lock);
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t tail = 0;
  int wrap = 0;
  // The last size is 0 before the first Alloc and survives SetMemory, so it may exceed a smaller
  // ring assigned since; Place does not test for that itself.
  return m_size > 0 && m_lastSize <= m_size && Place(m_lastSize, &start, &end, &tail, &wrap);
}

uint64_t CRingPool::GetHead() const {
  return LockedRead(m_head);
}

uint64_t CRingPool::GetTail() const {
  return LockedRead(m_tail);
}

int CRingPool::GetWrapCount() const {
  return LockedRead(m_wrapCount);
}

} // namespace qx
