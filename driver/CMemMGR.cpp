// The image memory manager: published lists, DMA memory, pool switching and buffer objects.
#include "driver/CMemMGR.h"

#include <algorithm>

#include "driver/CBuffer.h"
#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/ObjectHandlerCall.h"

namespace qx {

namespace {

// Entries of "ImageMemoryManager" and of "Pool".
enum : int { mmMode = 0, mmState = 1, mmAllocated = 2, mmUsedMemory = 3, mmUsedBlocks = 4 };
// CreateBase passes these values as entry positions and PoolEntry builds handles from them, so
// renumbering one moves the entry and its handle together.
enum : int { plPoolMode = 0, plBlockSize = 1, plBlockCount = 2 };

constexpr const char* kModeDoc = "only writeable when all images are unlocked. (UsedBlocks == 0)";

// Both checks come before the call, so UpdateMM runs only with an instance object present and one
// argument accepted; otherwise the error code goes back to the caller.
int MemMGRUpdateStub(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  if (!InstanceObject(inst, instCount)) {
    return hrNoDriverObject;
  }
  const int check = CheckArguments(args, argCount, 1);
  if (check != 0) {
    return check;
  }
  return ObjectHandlerCall<CMemMGR>([](CMemMGR* p, int h, const ValueRecord*, int) { return p->UpdateMM(h); },
                                    args[0].v.i, inst, instCount);
}

// Shared by "Mode" and "State", because UpdateMM copies the number of one into the other and tests
// it against 0 and 1.
void AddModes(const CCompHandle& property) {
  property.AddDictEntry("Automatic", 0).AddDictEntry("UsePool", 1);
}

// Representation 2 on a list and every component in it.
void SetRepresentationAll(const CCompHandle& list) {
  list.SetRepresentation(2);
  for (CCompHandle c = list.FirstChild(); c.GetHandle() != -1; c = c.NextSibling()) {
    c.SetRepresentation(2);
  }
}

} // namespace

// m_instance keeps the address of this object for the registered callback, which is one reason the
// manager must not be copied or moved.
CMemMGR::CMemMGR(LogMsgWriter* pLogWriter) : m_pLogWriter(pLogWriter), m_instance(PointerRecord(this)) {}

CMemMGR::~CMemMGR() = default;

// A component handle holds the list ID above bit 16 and the position below it: list ID 5 and
// position 3 give 5 * 65536 + 3 = 327683.
CCompHandle CMemMGR::Entry(int position) const {
  return CCompHandle((m_hList.GetListID() << 16) | position);
}

CCompHandle CMemMGR::PoolEntry(int position) const {
  return CCompHandle((m_hPoolList.GetListID() << 16) | position);
}

CCompHandle CMemMGR::CreateBase(int hImagingSubsystem, int hInvisibleRoot) {
  try {
    m_hPoolTemplate = CCompHandle(hInvisibleRoot).CreateList("Pool", 0, 3, -1);
    m_hPoolTemplate.CreateProperty("PoolMode", vtInt, 7, 1, "", plPoolMode).AddDictEntry("Fixed", 1).WriteInt(1);
    m_hPoolTemplate.CreateProperty("PoolBlockSize_bytes", vtInt, 7, 1, "%d", plBlockSize).WriteInt(1, ValueIndexStep);
    m_hPoolTemplate.CreateProperty("PoolBlockCount", vtInt, 5, 1, "", plBlockCount)
        .WriteInt(1, ValueIndexStep)
        .WriteInt(0);
    SetRepresentationAll(m_hPoolTemplate);

    const CCompHandle list = CCompHandle(hImagingSubsystem).CreateList("ImageMemoryManager", 0, 3, 3);
    list.SetStringParam(48, "Image Memory Manager")
        .SetDocString("This list contains features to control the memory manager of this device");
    m_hList = list;
    m_hMode = list.CreateProperty("Mode", vtInt, 7, 1, "", mmMode);
    AddModes(m_hMode);
    m_hMode.WriteInt(0);
    m_hState = list.CreateProperty("State", vtInt, 0x15, 1, "", mmState);
    AddModes(m_hState);
    m_hState.WriteInt(m_hMode.ReadInt());
    m_hMode.SetDocString(kModeDoc);
    m_hState.SetDocString(kModeDoc);
    list.CreateProperty("AllocatedDMAMemory_bytes", vtInt, 5, 1, "", mmAllocated).WriteInt(m_dmaSize);
    list.CreateProperty("UsedDMAMemory_bytes", vtInt, 5, 1, "", mmUsedMemory).WriteInt(0);
    m_hUsedBlocks = list.CreateProperty("UsedBlocks", vtInt, 5, 1, "", mmUsedBlocks).WriteInt(0);
    SetRepresentationAll(list);
    // The derived list is made last, after the template has all its entries.
    m_hPoolList = list.CreateDerivedList(m_hPoolTemplate, "Pool", -1);
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! %s(%d)\n", "qx::CMemMGR::CreateBase", e.GetMessage().c_str(),
                               e.GetCode());
    }
  }
  return m_hPoolTemplate;
}

// Example: 67108864 bytes, divisor 1, alignment 4096 and header 256 give 67104512. BlockSize adds
// the 4352 bytes back, so one block fills the memory exactly.
int CMemMGR::DefaultBlockSize() const {
  // The largest block that leaves one whole block once the alignment slack
  // and the request header are added (the whole memory would leave none).
  const int maximum = m_dmaSize / m_divisor;
  const int minimum = m_dmaSize / 1024;
  // The two lower bounds matter for tiny memories: 1024 bytes with alignment 4096 would give a
  // negative size, and the result is 1 instead.
  return std::max({minimum, 1, maximum - m_poolAlignment - m_headerSize});
}

// The values are recorded even while nothing is published; CreateBase then writes the recorded
// size, but the block size limits are set only by a call made after it.
void CMemMGR::InitDMAMemory(void* pAddress, int size, int alignment, int divisor) {
  m_pDMAAddress = pAddress;
  m_dmaSize = std::max(size, 0);
  m_divisor = divisor > 0 ? divisor : 1;
  // Distance of the start address from the alignment boundary below it: address 0x10010 with
  // alignment 4096 gives 16. CreateBuffer hands it to each pool buffer.
  m_alignmentOffset =
      alignment > 0 ? static_cast<int>(reinterpret_cast<uintptr_t>(pAddress) % static_cast<uintptr_t>(alignment)) : 0;
  if (!IsPublished()) {
    return;
  }
  Entry(mmAllocated).WriteInt(m_dmaSize);
  const int maximum = m_dmaSize / m_divisor;
  const int minimum = m_dmaSize / 1024;
  const CCompHandle base((m_hPoolTemplate.GetListID() << 16) | plBlockSize);
  base.WriteInt(maximum, ValueIndexMax).WriteInt(minimum, ValueIndexMin);
  base.WriteInt(DefaultBlockSize(), ValueIndexDefault).WriteInt(DefaultBlockSize());
  const CCompHandle derived = PoolEntry(plBlockSize);
  // BlockSize reads the derived entry and not the template, so its value is brought inside the new
  // limits separately.
  if (derived.ReadInt() > maximum) derived.WriteInt(maximum);
  if (derived.ReadInt() < minimum) derived.WriteInt(minimum);
}

void CMemMGR::SetHeaderSize(int size) {
  // Must be taken before m_headerSize changes, since the comparison below needs the default that
  // was valid until now.
  const int oldDefault = DefaultBlockSize();
  m_headerSize = std::max(size, 0);
  if (!IsPublished() || m_dmaSize == 0) {
    return;
  }
  const CCompHandle base((m_hPoolTemplate.GetListID() << 16) | plBlockSize);
  // A block size set by hand is kept, unless it happens to equal the old default, which can't be
  // told apart from an untouched one.
  const bool wasDefault = base.ReadInt() == oldDefault;
  base.WriteInt(DefaultBlockSize(), ValueIndexDefault);
  if (wasDefault) {
    base.WriteInt(DefaultBlockSize());
  }
}

// Needs the handles made by CreateBase. The method receives the address of m_instance, so this
// object has to outlive its use.
void CMemMGR::RegisterUpdateHandler(int hList) {
  const CCompHandle method = CCompHandle(hList).CreateMethod("MemMGRUpdate@ii", MemMGRUpdateStub, &m_instance, 1, 1, -1);
  m_hMode.AttachChangeHandler(method);
  m_hUsedBlocks.AttachChangeHandler(method);
  m_hPoolList.AttachChangeHandler(method);
  UpdateMM(m_hMode.GetHandle());
}

std::unique_ptr<CBuffer> CMemMGR::CreateBuffer(int kind, bool deleteWhenUnlocked) {
  if (kind == bkHeap) {
    return std::make_unique<CPoolBuffer>(m_heapAlignment, deleteWhenUnlocked, 0);
  }
  if (kind == bkPool) {
    // Read without the pool lock, so the pool may be switched before memory is taken; AllocPiece
    // therefore looks up the active pool again.
    if (CMemPool* pPool = m_pActivePool.load()) {
      return std::make_unique<CMemBlockBuffer>(pPool, m_poolAlignment, deleteWhenUnlocked, m_alignmentOffset, this);
    }
  }
  return nullptr;
}

// The returned pool is the one that holds the piece, and it can differ from the pool given to the
// buffer at creation.
CMemPool* CMemMGR::AllocPiece(uint64_t* pHandle, uint64_t size, uint64_t* pCapacity, void** ppMemory) {
  std::lock_guard<std::mutex> lock(m_poolLock);
  CMemPool* pPool = m_pActivePool.load();
  if (!pPool) {
    throw ENoBufferAvailable();
  }
  pPool->Alloc(pHandle, size, pCapacity, ppMemory);
  return pPool;
}

uint64_t CMemMGR::GetUsedMemory() const {
  // One load into a local keeps the null test and the call on the same pool, even if another
  // thread switches in between.
  const CMemPool* pPool = m_pActivePool.load();
  return pPool ? pPool->GetUsedBytes() : 0;
}

int CMemMGR::GetUsedBlocks() const {
  const CMemPool* pPool = m_pActivePool.load();
  return pPool ? pPool->GetUsedCount() : 0;
}

uint64_t CMemMGR::BlockSize() const {
  const int value = PoolEntry(plBlockSize).ReadInt();
  return static_cast<uint64_t>(std::max(value, 0)) + static_cast<uint64_t>(m_poolAlignment) +
         static_cast<uint64_t>(m_headerSize);
}

bool CMemMGR::SwitchAllowed() const {
  const CMemPool* pPool = m_pActivePool.load();
  // Without DMA memory no pool ever becomes active, and AllocPiece keeps throwing.
  return (!pPool || pPool->GetUsedCount() == 0) && m_dmaSize > 0;
}

void CMemMGR::ActivateRing() {
  std::lock_guard<std::mutex> lock(m_poolLock);
  // The pointer changes only after SetMemory succeeds, so a refused or failed switch leaves the
  // previous pool active.
  if (SwitchAllowed() && m_ringPool.SetMemory(m_pDMAAddress, static_cast<uint64_t>(m_dmaSize))) {
    m_pActivePool = &m_ringPool;
  }
}

void CMemMGR::InitBlockPool() {
  // Read before the lock is taken, which keeps property access outside the pool lock.
  const uint64_t blockSize = BlockSize();
  {
    std::lock_guard<std::mutex> lock(m_poolLock);
    // The order of the tests matters: Init must not touch the tables while pieces are in use, so
    // it runs only once the switch is allowed.
    if (!SwitchAllowed() || m_blockPool.Init(m_pDMAAddress, static_cast<uint64_t>(m_dmaSize), blockSize) != 0) {
      return;
    }
    m_pActivePool = &m_blockPool;
  }
  // Written after the lock is released, because this write can run the change handler again;
  // m_inUpdate ends that nested call.
  PoolEntry(plBlockCount).WriteInt(static_cast<int>(m_blockPool.GetBlockCount()));
}

int CMemMGR::UpdateMM(int) {
  std::lock_guard<std::recursive_mutex> lock(m_updateLock);
  if (m_inUpdate) {
    // Written by this handler itself (the block count): nothing more to do.
    return 0;
  }
  m_inUpdate = true;
  try {
    // The handler serves three components and ignores which one changed, so a moved stamp is how
    // it recognises a write to "Mode".
    const int64_t stamp = m_hMode.GetParam(15).v.l;
    if (stamp != m_lastModeStamp) {
      const int mode = m_hMode.ReadInt();
      if (mode == 0) {
        ActivateRing();
      } else if (mode == 1) {
        InitBlockPool();
      }
      m_hState.WriteInt(mode);
    } else if (m_hUsedBlocks.ReadInt() == 0 && m_hState.ReadInt() == 1) {
      // "Mode" is unchanged here, so the block pool is rebuilt to take up a possibly edited block
      // size, but only while no blocks are reported in use.
      InitBlockPool();
    }
    const bool used = m_hUsedBlocks.ReadInt() != 0;
    // "Mode" and "State" get opposite flags, so one replaces the other: the writable entry while
    // idle, the read-out while blocks are in use.
    m_hMode.SetFlags(used, cfInvisible);
    m_hState.SetFlags(!used, cfInvisible);
    m_hPoolList.SetFlags(used || m_hMode.ReadInt() != 1, cfInvisible);
    // Flag writes move the stamp of "Mode" too: only a later value change
    // may count as a change of the mode.
    m_lastModeStamp = m_hMode.GetParam(15).v.l;
    m_inUpdate = false;
    return 0;
  } catch (const Eqx& e) {
    m_inUpdate = false;
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: exception %d(%s)\n", "qx::CMemMGR::UpdateMM", e.GetCode(), e.GetMessage().c_str());
    }
    return e.GetCode();
  }
}

void CMemMGR::PublishUsage(bool wait) {
  if (!IsPublished()) {
    return;
  }
  // Set before the lock is tried. Set after a failed try, it could be missed by a holder that is
  // just leaving, and the last usage would stay unpublished.
  m_publishOwed = true;
  if (wait) {
    m_publishLock.lock();
  } else if (!m_publishLock.try_lock()) {
    // The holder writes the usage once more after its release.
    return;
  }
  for (;;) {
    // The flag is cleared before the usage is read, so a change arriving during the write sets it
    // again and causes another pass.
    while (m_publishOwed.exchange(false)) {
      try {
        // The entry is a 32-bit integer, so larger amounts are capped: 3221225472 bytes are shown
        // as 2147483647.
        Entry(mmUsedMemory).WriteInt(static_cast<int>(std::min<uint64_t>(GetUsedMemory(), INT32_MAX)));
        // This runs UpdateMM with m_publishLock held. That lock is not recursive, so the handler
        // must not call PublishUsage.
        m_hUsedBlocks.WriteInt(GetUsedBlocks());
      } catch (const Eqx& e) {
        // A failed write is logged and not repeated, as its flag is already cleared; the loop goes
        // on so that the lock is still released.
        if (m_pLogWriter) {
          m_pLogWriter->writeError("%s: ERROR!!! %s(%d)\n", "qx::CMemMGR::PublishUsage", e.GetMessage().c_str(),
                                   e.GetCode());
        }
      }
    }
    m_publishLock.unlock();
    // A call that found the lock held after the last look above is written
    // here, unless another thread has taken the lock for it.
    if (!m_publishOwed.load() || !m_publishLock.try_lock()) {
      return;
    }
  }
}

} // namespace qx
