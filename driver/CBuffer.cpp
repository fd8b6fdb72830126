// Image buffers: alignment, growth and the four kinds of memory.
#include "driver/CBuffer.h"

#include <new>
#include <stdexcept>
#include <string>

#include "driver/CMemMGR.h"
#include "driver/CMemPool.h"
#include "foundation/Eqx.h"
#include "foundation/StringHelpers.h"

namespace qx {

namespace {

// Manages image memory through a base class that does the size and alignment arithmetic and
// derived classes that supply the memory. EnsureCapacity asks Alloc for the image plus the data
// offset and alignment slack, and GetBufferPointer later uses up that slack when it moves the
// address. Both must therefore work with the same offset and alignment values. Memory goes back
// through the virtual Free, which is why the owning classes release it in their own destructors.
bool IsPowerOfTwo(uint64_t value) {
  // value & (value - 1) clears the lowest set bit: 8 & 7 is 0, but 12 & 11 is 8. Zero would pass
  // that test too, so it is excluded first.
  return value != 0 && (value & (value - 1)) == 0;
}

void CheckAlignment(uint64_t alignment) {
  if (!IsPowerOfTwo(alignment)) {
    throw std::invalid_argument("invalid alignment");
  }
}

} // namespace

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  CheckAlignment(alignment);
  // Adding alignment - 1 and clearing the low bits rounds up: 13 with alignment 8 gives 20, then
  // 16, while 16 stays 16.
  return (value + alignment - 1) & ~(alignment - 1);
}

bool IsAligned(uint64_t value, uint64_t alignment) {
  CheckAlignment(alignment);
  return (value & (alignment - 1)) == 0;
}

// ---------------------------------------------------------------- CBuffer

CBuffer::CBuffer(int alignment, bool deleteWhenUnlocked, int alignmentOffset)
    : m_deleteWhenUnlocked(deleteWhenUnlocked), m_alignment(alignment), m_alignmentOffset(alignmentOffset) {
  if (alignment < 0 || (alignment > 0 && !IsPowerOfTwo(static_cast<uint64_t>(alignment)))) {
    throw std::invalid_argument("invalid alignment");
  }
}

// Memory cannot be released here: the derived part is already gone, and Free is pure virtual in
// this class.
CBuffer::~CBuffer() = default;

void CBuffer::ReleaseMemory() {
  // The capacity is tested too, because a virtual buffer holds a capacity with a null pointer.
  if (m_pData != nullptr || m_capacity != 0) {
    Free(m_pData);
  }
  m_pData = nullptr;
  m_capacity = 0;
}

void* CBuffer::GetBufferPointer() const {
  if (m_pData == nullptr) {
    return nullptr;
  }
  uintptr_t address = reinterpret_cast<uintptr_t>(m_pData) + static_cast<uintptr_t>(m_dataOffset);
  if (m_alignment > 0) {
    const uintptr_t offset = static_cast<uintptr_t>(static_cast<intptr_t>(m_alignmentOffset));
    // It is the address minus the offset that ends up aligned. With address 1003, offset 4 and
    // alignment 16, 999 rounds up to 1008 and the result is 1012.
    address = static_cast<uintptr_t>(AlignUp(address - offset, static_cast<uint64_t>(m_alignment))) + offset;
  }
  return reinterpret_cast<void*>(address);
}

bool CBuffer::EnsureCapacity(uint64_t size) {
  uint64_t needed = static_cast<uint64_t>(m_dataOffset) + size;
  if (m_alignment > 0) {
    // Aligning can move the start by up to alignment - 1 bytes; 1000 bytes at alignment 16
    // therefore need 1015.
    needed += static_cast<uint64_t>(m_alignment) - 1;
  }
  if (m_capacity >= needed) {
    return false;
  }
  // The old memory goes first, so the two blocks are not held together and an Alloc that throws
  // leaves the buffer empty.
  ReleaseMemory();
  uint64_t capacity = 0;
  void* pData = Alloc(needed, &capacity);
  if (capacity < needed) {
    // Never hand out memory that is smaller than the image: a refused
    // allocation leaves the buffer empty and is reported.
    if (pData != nullptr) {
      // Recorded first so that ReleaseMemory hands the short block to Free.
      m_pData = pData;
      m_capacity = capacity;
      ReleaseMemory();
    }
    throw ENoBufferAvailable();
  }
  m_pData = pData;
  m_capacity = capacity;
  return true;
}

void CBuffer::SetDataOffset(int offset) {
  if (offset < 0) {
    throw std::invalid_argument("invalid data offset");
  }
  m_dataOffset = offset;
}

int CBuffer::Unlock() {
  if (m_lockCount > 0) {
    --m_lockCount;
  }
  return m_lockCount;
}

// ---------------------------------------------------------------- CPoolBuffer

CPoolBuffer::CPoolBuffer(int alignment, bool deleteWhenUnlocked, int alignmentOffset)
    : CBuffer(alignment, deleteWhenUnlocked, alignmentOffset) {}

CPoolBuffer::~CPoolBuffer() {
  ReleaseMemory();
}

void* CPoolBuffer::Alloc(uint64_t size, uint64_t* pCapacity) {
  ReleaseMemory();
  *pCapacity = 0;
  if (size == 0) {
    return nullptr;
  }
  uint8_t* pMemory = new (std::nothrow) uint8_t[size];
  if (pMemory != nullptr) {
    *pCapacity = size;
  }
  return pMemory;
}

void CPoolBuffer::Free(void* pMemory) {
  delete[] static_cast<uint8_t*>(pMemory);
}

// ---------------------------------------------------------------- CMemBlockBuffer

CMemBlockBuffer::CMemBlockBuffer(CMemPool* pPool, int alignment, bool deleteWhenUnlocked, int alignmentOffset,
                                 CMemMGR* pManager)
    : CBuffer(alignment, deleteWhenUnlocked, alignmentOffset), m_pPool(pPool), m_pManager(pManager),
      m_isRing(pPool->IsRingPool()) {}

CMemBlockBuffer::~CMemBlockBuffer() {
  ReleaseMemory();
  // ReleaseMemory skips Free when Alloc was called directly and the base recorded nothing. This
  // call returns such a piece, and m_holdsBlock makes it harmless otherwise.
  Free(nullptr);
}

void* CMemBlockBuffer::Alloc(uint64_t size, uint64_t* pCapacity) {
  ReleaseMemory();
  Free(nullptr);
  void* pMemory = nullptr;
  uint64_t handle = 0;
  if (m_pManager) {
    // The manager may answer from another pool. m_pPool may change only after the old piece was
    // freed above, since Free returns the piece to the pool named there.
    m_pPool = m_pManager->AllocPiece(&handle, size, pCapacity, &pMemory);
    m_isRing = m_pPool->IsRingPool();
  } else {
    m_pPool->Alloc(&handle, size, pCapacity, &pMemory);
  }
  m_handle = handle;
  // Set after the pool call, so an allocation that throws leaves no piece marked as held.
  m_holdsBlock = true;
  return pMemory;
}

void CMemBlockBuffer::Free(void* /*pMemory*/) {
  if (m_holdsBlock) {
    m_holdsBlock = false;
    m_pPool->Free(m_handle);
  }
}

// ---------------------------------------------------------------- CUserSuppliedBuffer

CUserSuppliedBuffer::CUserSuppliedBuffer(void* pUserMemory, uint64_t userSize)
    : CBuffer(0, false, 0), m_pUserMemory(pUserMemory), m_userSize(userSize) {}

CUserSuppliedBuffer::~CUserSuppliedBuffer() = default;

void* CUserSuppliedBuffer::Alloc(uint64_t size, uint64_t* pCapacity) {
  // Through EnsureCapacity the size includes the data offset, but no slack, as this class is built
  // with alignment 0.
  if (size > m_userSize) {
    std::string message;
    StringPrintf(message, "Too much memory requested. Wanted: %llu, have: %llu",
                 static_cast<unsigned long long>(size), static_cast<unsigned long long>(m_userSize));
    throw EMaxBufferSizeExceeded(message);
  }
  *pCapacity = size;
  return m_pUserMemory;
}

// ---------------------------------------------------------------- CVirtualBuffer

CVirtualBuffer::CVirtualBuffer(int alignment, bool deleteWhenUnlocked, int alignmentOffset)
    : CBuffer(alignment, deleteWhenUnlocked, alignmentOffset) {}

CVirtualBuffer::~CVirtualBuffer() = default;

void* CVirtualBuffer::Alloc(uint64_t size, uint64_t* pCapacity) {
  *pCapacity = size;
  return nullptr;
}

} // namespace qx
