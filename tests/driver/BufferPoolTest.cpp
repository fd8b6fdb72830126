// Tests of the image buffers, the alignment helpers and the two memory pools.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "driver/BufferInstallationScope.h"
#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"
#include "driver/CMemPool.h"
#include "foundation/Eqx.h"

namespace {

TEST(Alignment, AlignUpAndIsAligned) {
  EXPECT_EQ(0x2000u, qx::AlignUp(0x1001, 0x1000));
  EXPECT_EQ(0x1000u, qx::AlignUp(0x1000, 0x1000));
  EXPECT_TRUE(qx::IsAligned(0x2000, 0x1000));
  EXPECT_FALSE(qx::IsAligned(0x2001, 0x1000));
  for (const uint64_t bad : {0ull, 24ull, 3ull}) {
    try {
      qx::AlignUp(1, bad);
      FAIL() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ("invalid alignment", e.what());
    }
    EXPECT_THROW(qx::IsAligned(1, bad), std::invalid_argument);
  }
  EXPECT_THROW(qx::CPoolBuffer(24, false, 0), std::invalid_argument);
}

// The image pointer honours data offset, alignment and alignment offset.
TEST(Buffer, PointerIsAlignedRelativeToAlignmentOffset) {
  qx::CPoolBuffer buffer(256, false, 16);
  buffer.SetDataOffset(40);
  EXPECT_EQ(nullptr, buffer.GetBufferPointer()); // no memory yet
  EXPECT_TRUE(buffer.EnsureCapacity(1000));
  EXPECT_EQ(40u + 1000 + 255, buffer.GetCapacity());
  const auto data = reinterpret_cast<uintptr_t>(buffer.GetData());
  const auto image = reinterpret_cast<uintptr_t>(buffer.GetBufferPointer());
  EXPECT_EQ(0u, (image - 16) % 256);
  EXPECT_GE(image, data + 40);
  EXPECT_LE(image + 1000, data + buffer.GetCapacity());
  EXPECT_FALSE(buffer.EnsureCapacity(900));
  EXPECT_THROW(buffer.SetDataOffset(-1), std::invalid_argument);
}

TEST(Buffer, UserBufferAcceptsItsSizeAndNeverFreesIt) {
  std::vector<uint8_t> memory(1000, 0xAB);
  {
    qx::CImageLayout2D layout(qx::ibpfMono8);
    layout.SetBuffer(std::make_unique<qx::CUserSuppliedBuffer>(memory.data(), memory.size()));
    EXPECT_TRUE(layout.Allocate(qx::ibpfMono8, 1000, 1));
    EXPECT_EQ(memory.data(), layout.GetBufferPointer());
    EXPECT_FALSE(layout.GetBuffer()->IsPoolMemory());
    try {
      layout.Allocate(qx::ibpfMono8, 1001, 1);
      FAIL();
    } catch (const qx::EMaxBufferSizeExceeded& e) {
      EXPECT_EQ(-4052, e.GetCode());
      EXPECT_EQ("Too much memory requested. Wanted: 1001, have: 1000", e.GetMessage());
    }
  } // the layout's destructor destroys the buffer object; the memory stays the application's
  EXPECT_EQ(0xAB, memory[999]);
}

TEST(Buffer, VirtualBufferRecordsCapacityWithoutMemory) {
  qx::CVirtualBuffer buffer(64, false, 0);
  EXPECT_TRUE(buffer.EnsureCapacity(4096));
  EXPECT_EQ(4096u + 63, buffer.GetCapacity());
  EXPECT_EQ(nullptr, buffer.GetData());
  EXPECT_EQ(nullptr, buffer.GetBufferPointer());
  EXPECT_FALSE(buffer.EnsureCapacity(4096));
}

// A heap buffer whose heap refuses, as qx::CPoolBuffer reports it: null, capacity 0.
class RefusingHeapBuffer : public qx::CPoolBuffer {
public:
  RefusingHeapBuffer() : qx::CPoolBuffer(0, false, 0) {}
  void* Alloc(uint64_t size, uint64_t* pCapacity) override {
    if (refuse) {
      *pCapacity = 0;
      return nullptr;
    }
    return qx::CPoolBuffer::Alloc(size, pCapacity);
  }
  bool refuse = true;
};

// A heap that refuses must not leave a buffer (or a layout) that looks usable.
TEST(Buffer, RefusedHeapAllocationIsReported) {
  qx::CImageLayout2D layout(qx::ibpfMono8);
  layout.SetBuffer(std::make_unique<RefusingHeapBuffer>());
  EXPECT_THROW(layout.Allocate(qx::ibpfMono8, 64, 64), qx::ENoBufferAvailable);
  EXPECT_EQ(0u, layout.GetPayloadSize());
  EXPECT_EQ(0u, layout.GetBuffer()->GetCapacity());
  EXPECT_EQ(nullptr, layout.GetBufferPointer());
  static_cast<RefusingHeapBuffer*>(layout.GetBuffer())->refuse = false;
  EXPECT_TRUE(layout.Allocate(qx::ibpfMono8, 64, 64)); // usable again once the heap gives memory
  EXPECT_NE(nullptr, layout.GetBufferPointer());
}

TEST(Buffer, LockCountNeverDropsBelowZero) {
  qx::CPoolBuffer buffer(0, true, 0);
  EXPECT_EQ(1, buffer.Lock());
  EXPECT_EQ(0, buffer.Unlock());
  EXPECT_EQ(0, buffer.Unlock());
}

// ---------------------------------------------------------------- block pool

class BlockPool : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(0, pool.Init(memory.data(), 10000, 3000)); }
  uint64_t Take() {
    uint64_t handle = 99, capacity = 0;
    void* p = nullptr;
    pool.Alloc(&handle, 3000, &capacity, &p);
    EXPECT_EQ(3000u, capacity);
    EXPECT_EQ(memory.data() + handle * 3000, p);
    return handle;
  }
  std::vector<uint8_t> memory = std::vector<uint8_t>(10000);
  qx::CMemBlockPool pool;
};

TEST_F(BlockPool, HandsOutWholeBlocksAndRefusesWhenEmptyOrTooLarge) {
  EXPECT_EQ(3u, pool.GetBlockCount());
  EXPECT_FALSE(pool.IsRingPool());
  EXPECT_TRUE(pool.ExceedsCapacity(3001));
  EXPECT_FALSE(pool.ExceedsCapacity(3000));
  uint64_t h = 0, capacity = 0;
  void* p = nullptr;
  try {
    pool.Alloc(&h, 3001, &capacity, &p);
    FAIL();
  } catch (const qx::EMaxBufferSizeExceeded& e) {
    EXPECT_EQ(-4052, e.GetCode());
    EXPECT_EQ("Too much memory requested. Wanted: 3001, have: 3000", e.GetMessage());
  }
  EXPECT_EQ(0u, Take());
  EXPECT_EQ(1u, Take());
  EXPECT_EQ(2u, Take());
  EXPECT_EQ(9000u, pool.GetUsedBytes());
  EXPECT_EQ(3, pool.GetUsedCount());
  EXPECT_FALSE(pool.CanAlloc());
  try {
    pool.Alloc(&h, 100, &capacity, &p);
    FAIL();
  } catch (const qx::ENoBufferAvailable& e) {
    EXPECT_EQ(-4050, e.GetCode());
    EXPECT_EQ("No Buffer Available", e.GetMessage());
  }
  EXPECT_EQ(3, pool.GetUsedCount());
}

// A double Free must not put a block on the free list twice (two owners of one block).
TEST_F(BlockPool, BlocksComeBackInReturnOrderAndDoubleFreeIsIgnored) {
  Take();
  Take();
  Take();
  pool.Free(1);
  pool.Free(1);
  pool.Free(2);
  pool.Free(0);
  EXPECT_EQ(0, pool.GetUsedCount());
  EXPECT_EQ(0u, pool.GetUsedBytes());
  EXPECT_EQ(1u, Take());
  EXPECT_EQ(2u, Take());
  EXPECT_EQ(0u, Take());
  EXPECT_FALSE(pool.CanAlloc());
  EXPECT_THROW(pool.Free(3), std::out_of_range);
}

TEST_F(BlockPool, InitIsRefusedWhileABlockIsOut) {
  Take();
  EXPECT_EQ(-1, pool.Init(memory.data(), 6000, 2000));
  EXPECT_EQ(3u, pool.GetBlockCount());
  EXPECT_EQ(3000u, pool.GetBlockSize());
  pool.Free(0);
  EXPECT_EQ(-1, pool.Init(memory.data(), 6000, 0));
  EXPECT_EQ(0, pool.Init(memory.data(), 6000, 2000));
  EXPECT_EQ(3u, pool.GetBlockCount());
}

// Pool buffers hold a block while they live and give it back when destroyed.
TEST_F(BlockPool, PoolBufferReturnsItsBlock) {
  {
    qx::CImageLayout2D layout(qx::ibpfMono8);
    layout.SetBuffer(std::make_unique<qx::CMemBlockBuffer>(&pool, 0, false, 0));
    EXPECT_TRUE(layout.Allocate(qx::ibpfMono8, 100, 30));
    EXPECT_EQ(memory.data(), layout.GetBufferPointer());
    EXPECT_FALSE(layout.GetBuffer()->IsPoolMemory());
    EXPECT_EQ(1, pool.GetUsedCount());
    EXPECT_THROW(layout.Allocate(qx::ibpfMono8, 100, 31), qx::EMaxBufferSizeExceeded);
    EXPECT_EQ(0, pool.GetUsedCount()); // the old block went back before the larger one was asked for
  }
  EXPECT_EQ(0, pool.GetUsedCount());
  qx::CMemBlockBuffer a(&pool, 0, false, 0), b(&pool, 0, false, 0), c(&pool, 0, false, 0);
  a.EnsureCapacity(3000);
  b.EnsureCapacity(3000);
  c.EnsureCapacity(3000);
  qx::CMemBlockBuffer d(&pool, 0, false, 0);
  EXPECT_THROW(d.EnsureCapacity(1), qx::ENoBufferAvailable);
  EXPECT_EQ(nullptr, d.GetBufferPointer());
}

// ---------------------------------------------------------------- ring pool

class RingPool : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(ring.SetMemory(memory.data(), 10)); }
  // Offset of a new piece of `size`; -1 when the ring refuses it.
  long long Take(uint64_t size, uint64_t* pHandle = nullptr) {
    uint64_t handle = 0, capacity = 0;
    void* p = nullptr;
    try {
      ring.Alloc(&handle, size, &capacity, &p);
    } catch (const qx::ENoBufferAvailable&) {
      return -1;
    }
    EXPECT_EQ(size, capacity);
    if (pHandle != nullptr) {
      *pHandle = handle;
    }
    return static_cast<uint8_t*>(p) - memory.data();
  }
  std::vector<uint8_t> memory = std::vector<uint8_t>(10);
  qx::CRingPool ring;
};

TEST_F(RingPool, PiecesInSequenceAndReuseAfterTheOldestComesBack) {
  EXPECT_TRUE(ring.IsRingPool());
  uint64_t h0 = 0;
  EXPECT_EQ(0, Take(3, &h0));
  EXPECT_EQ(3, Take(3));
  EXPECT_EQ(6, Take(3));
  EXPECT_EQ(3, ring.GetUsedCount());
  EXPECT_FALSE(ring.CanAlloc());
  EXPECT_EQ(-1, Take(3)); // would reach the end while piece 0 is out
  EXPECT_EQ(9u, ring.GetHead());
  EXPECT_EQ(0, ring.GetWrapCount()); // a refused piece changes nothing
  ring.Free(h0);
  EXPECT_EQ(3u, ring.GetTail());
  EXPECT_EQ(0, Take(3));
  EXPECT_EQ(1, ring.GetWrapCount());
  EXPECT_EQ(-1, Take(1)); // wrapped and full
}

TEST_F(RingPool, APieceEndingExactlyAtTheEndStartsAtZero) {
  uint64_t h = 0;
  EXPECT_EQ(0, Take(4, &h));
  ring.Free(h);
  EXPECT_EQ(4u, ring.GetHead());
  EXPECT_EQ(4u, ring.GetTail());
  EXPECT_EQ(0, Take(6));
  EXPECT_EQ(0, ring.GetWrapCount());
}

// A refused piece leaves the ring so that a smaller one still fits behind the head.
TEST_F(RingPool, RefusedPieceLeavesRoomForASmallerOne) {
  EXPECT_EQ(0, Take(5));
  EXPECT_EQ(-1, Take(6));
  EXPECT_EQ(5, Take(4));
}

TEST_F(RingPool, OversizeIsRefusedAsTooLarge) {
  EXPECT_TRUE(ring.ExceedsCapacity(11));
  uint64_t h = 0, capacity = 0;
  void* p = nullptr;
  EXPECT_THROW(ring.Alloc(&h, 11, &capacity, &p), qx::EMaxBufferSizeExceeded);
  EXPECT_EQ(0, ring.GetUsedCount());
}

// A piece given back out of order must not be lost for good: it is released
// once the older pieces are back, and an unknown handle changes nothing.
TEST_F(RingPool, OutOfOrderReturnIsDeferredNotLost) {
  uint64_t a = 0, b = 0, c = 0;
  Take(3, &a);
  Take(3, &b);
  Take(3, &c);
  ring.Free(b);
  ring.Free(12345);
  EXPECT_EQ(3, ring.GetUsedCount());
  EXPECT_EQ(0u, ring.GetTail());
  ring.Free(a);
  EXPECT_EQ(1, ring.GetUsedCount()); // a and the deferred b
  EXPECT_EQ(6u, ring.GetTail());
  EXPECT_EQ(3u, ring.GetUsedBytes());
  ring.Free(c);
  EXPECT_EQ(0, ring.GetUsedCount());
  EXPECT_EQ(ring.GetHead(), ring.GetTail());
  EXPECT_TRUE(ring.SetMemory(memory.data(), 10));
}

TEST_F(RingPool, MemoryChangesOnlyWhileEmptyAndRingBuffersAreMarked) {
  uint64_t h = 0;
  Take(2, &h);
  EXPECT_FALSE(ring.SetMemory(memory.data(), 8));
  ring.Free(h);
  EXPECT_TRUE(ring.SetMemory(memory.data(), 8));
  qx::CMemBlockBuffer buffer(&ring, 0, true, 0);
  EXPECT_TRUE(buffer.IsPoolMemory());
  buffer.EnsureCapacity(5);
  EXPECT_EQ(1, ring.GetUsedCount());
  buffer.EnsureCapacity(7); // growth gives the piece back first
  EXPECT_EQ(1, ring.GetUsedCount());
  EXPECT_EQ(7u, ring.GetUsedBytes());
}

} // namespace

namespace {

// The scope gives the installation's lock back on every way out, exceptions included.
TEST(BufferInstallationScope, UnlocksWhenTheScopeEnds) {
  qx::CImageLayout2D layout(qx::ibpfMono8);
  layout.SetBuffer(std::make_unique<qx::CPoolBuffer>(0, true, 0));
  layout.GetBuffer()->Lock();
  layout.GetBuffer()->Lock();
  try {
    qx::BufferInstallationScope scope(&layout);
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(layout.HasBuffer());
  EXPECT_EQ(1, layout.GetBuffer()->GetLockCount());
  { qx::BufferInstallationScope scope(&layout); }
  EXPECT_FALSE(layout.HasBuffer()); // delete-when-unlocked at lock count 0
  { qx::BufferInstallationScope none(nullptr, &layout, qx::ibpfMono8, 4, 4); } // no driver: nothing installed
  EXPECT_FALSE(layout.HasBuffer());
}

} // namespace
