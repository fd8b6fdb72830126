// Image memory: the memory manager over board memory with pool switching, and the memory initialisation modes.
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"
#include "tests/driver/EngineFixture.h"

namespace qxtest {
namespace {

constexpr int kDMASize = 4 << 20;
constexpr int kHeaderSize = 4096;

class MemoryManager : public EngineTest {
protected:
  void SetUp() override {
    m_values.dmaSize = kDMASize;
    m_values.requestHeaderSize = kHeaderSize;
    EngineTest::SetUp();
  }
  CCompHandle Manager(const std::string& entry) const { return Find("ImagingSubsystem/ImageMemoryManager/" + entry); }
  bool InDMAMemory(const void* p) const {
    const auto* base = m_pDriver->GetDMAMemory();
    return p >= base && p < base + kDMASize;
  }
  qx::CMemMGR& MGR() { return m_pDriver->GetMemMGR(); }
};

// Catches a default block size that leaves no block (the default setting
// would then give no buffers), wrong limits, and no pool at the start.
TEST_F(MemoryManager, PublishedListsAndDefaults) {
  EXPECT_EQ(Manager("AllocatedDMAMemory_bytes").ReadInt(), kDMASize);
  const CCompHandle blockSize = Manager("Pool/PoolBlockSize_bytes");
  EXPECT_EQ(blockSize.ReadInt(qx::ValueIndexMax), kDMASize);
  EXPECT_EQ(blockSize.ReadInt(qx::ValueIndexMin), kDMASize / 1024);
  EXPECT_EQ(blockSize.ReadInt(), kDMASize - 65536 - kHeaderSize);
  EXPECT_EQ(MGR().GetActivePool(), &MGR().GetRingPool()) << "mode Automatic selects the ring from the start";
  WriteInt("ImagingSubsystem/ImageMemoryManager/Mode", 1);
  EXPECT_EQ(Manager("State").ReadInt(), 1);
  EXPECT_EQ(MGR().GetActivePool(), &MGR().GetBlockPool());
  EXPECT_EQ(Manager("Pool/PoolBlockCount").ReadInt(), 1);
  EXPECT_EQ(Manager("Pool").GetIntParam(QXP_SEL_FLAGS_GET) & 0x10, 0) << "the pool list shows in UsePool";
}

// Catches a block pool that is not rebuilt when the block size changes, one
// switched while a block is in use, images outside the board memory, and a
// "UsedBlocks" that does not follow the requests.
TEST_F(MemoryManager, PoolSwitching) {
  WriteInt("ImagingSubsystem/ImageMemoryManager/Mode", 1);
  WriteInt("ImagingSubsystem/ImageMemoryManager/Pool/PoolBlockSize_bytes", 200000);
  const int count = kDMASize / (200000 + 65536 + kHeaderSize);
  EXPECT_EQ(Manager("Pool/PoolBlockCount").ReadInt(), count);
  EXPECT_EQ(MGR().GetBlockPool().GetBlockCount(), static_cast<uint64_t>(count));

  m_pNode->m_bufferKind = 1;
  const int n = Single();
  ASSERT_GE(n, 0);
  ASSERT_EQ(WaitFor(kLongWait_ms), n);
  EXPECT_EQ(Result(n), qx::rrOK);
  EXPECT_TRUE(InDMAMemory(Image(n, "Data").ReadPointer())) << "a block is handed to the application as it is";
  EXPECT_TRUE(HoldsFrame(n, 0));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Image(n, "Data").ReadPointer()) % 65536, 0u);
  EXPECT_EQ(Manager("UsedBlocks").ReadInt(), 1);
  EXPECT_NE(Manager("Mode").GetIntParam(QXP_SEL_FLAGS_GET) & 0x10, 0) << "Mode is hidden while blocks are used";
  WriteInt("ImagingSubsystem/ImageMemoryManager/Mode", 0);
  EXPECT_EQ(MGR().GetActivePool(), &MGR().GetBlockPool()) << "no switch while a block is in use";
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_TRUE(Eventually([&] { return Manager("UsedBlocks").ReadInt() == 0; })) << "the worker publishes the unlock";
  WriteInt("ImagingSubsystem/ImageMemoryManager/Mode", 1);
  WriteInt("ImagingSubsystem/ImageMemoryManager/Mode", 0);
  EXPECT_EQ(MGR().GetActivePool(), &MGR().GetRingPool());

  // The ring: the tail copies the image out of the ring before delivery.
  const int r = Single();
  ASSERT_EQ(WaitFor(kLongWait_ms), r);
  EXPECT_EQ(Result(r), qx::rrOK);
  EXPECT_FALSE(InDMAMemory(Image(r, "Data").ReadPointer()));
  EXPECT_TRUE(HoldsFrame(r, 1));
  EXPECT_EQ(MGR().GetRingPool().GetUsedCount(), 0) << "the ring piece went back after the copy";
  EXPECT_EQ(Unlock(r), 0);
}

// A thread toggles "Mode" while requests are captured in bursts into pool
// memory. Catches a switch to the block pool while a ring piece is being
// taken (or the reverse), which hands one stretch of board memory to two
// requests: an image delivered in place is then overwritten by the next
// frame, and still comes back with result OK.
class PoolSwitchDuringCapture : public MemoryManager {
protected:
  void SetUp() override {
    m_values.dmaSize = 1 << 20;
    m_values.defaultRequestCount = 8;
    m_values.requestHeaderSize = kHeaderSize;
    EngineTest::SetUp();
    // The smallest block: about 14 blocks, as many ring pieces.
    WriteInt("ImagingSubsystem/ImageMemoryManager/Pool/PoolBlockSize_bytes", (1 << 20) / 1024);
    m_pNode->m_bufferKind = 1;
  }
  // True when request `n` came back OK with its own frame, byte for byte.
  bool Intact(int n) const {
    const int64_t frameNr =
        Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Info/FrameNr").ReadInt64();
    return Result(n) == qx::rrOK && HoldsFrame(n, frameNr);
  }
};

TEST_F(PoolSwitchDuringCapture, EveryImageHoldsItsOwnFrame) {
  constexpr int kBursts = 1500;
  std::atomic<bool> done{false};
  std::atomic<int> switches{0};
  std::thread toggler([&] {
    for (int mode = 1; !done.load(); mode ^= 1) {
      WriteInt("ImagingSubsystem/ImageMemoryManager/Mode", mode);
      ++switches;
      std::this_thread::yield();
    }
  });
  int delivered = 0;
  int damaged = 0;
  int notDelivered = 0;
  for (int burst = 0; burst < kBursts; ++burst) {
    const int count = 1 + burst % 8;
    std::vector<int> held;
    for (int k = 0; k < count; ++k) {
      if (Single() < 0) ++notDelivered;
    }
    for (int k = 0; k < count; ++k) {
      const int n = WaitFor(kLongWait_ms);
      if (n < 0) {
        ++notDelivered;
        continue;
      }
      held.push_back(n);
    }
    // Every image is checked once all of the burst are in: a later frame
    // written over shared memory shows here.
    for (int n : held) {
      ++delivered;
      if (!Intact(n)) ++damaged;
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      if (Unlock(*it) != 0) ++notDelivered;
    }
  }
  done = true;
  toggler.join();
  EXPECT_EQ(damaged, 0) << "of " << delivered << " images, with " << switches.load() << " writes of Mode";
  EXPECT_EQ(notDelivered, 0);
  EXPECT_TRUE(Eventually([&] { return MGR().GetUsedBlocks() == 0; }));
  EXPECT_EQ(MGR().GetBlockPool().GetUsedCount(), 0);
  EXPECT_EQ(MGR().GetRingPool().GetUsedCount(), 0);
  EXPECT_EQ(States(), std::vector<int>(8, qx::rsIdle));
}

class NoBoardMemory : public EngineTest {};

// Catches a pool buffer asked for without board memory dereferencing a
// missing buffer object: the request fails with "No buffer available".
TEST_F(NoBoardMemory, PoolBuffersFailTheRequest) {
  EXPECT_FALSE(View("ImagingSubsystem/ImageMemoryManager").found);
  EXPECT_EQ(m_pDriver->GetMemMGR().CreateBuffer(1, false), nullptr);
  EXPECT_NE(m_pDriver->GetMemMGR().CreateBuffer(0, false), nullptr);
  m_pNode->m_bufferKind = 1;
  const int n = Single();
  ASSERT_GE(n, 0);
  ASSERT_EQ(WaitFor(kLongWait_ms), n);
  EXPECT_EQ(Result(n), static_cast<int>(qx::rrNoBufferAvailable));
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_EQ(States(), std::vector<int>({0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------------------------
// Memory initialisation

class MemoryInit : public EngineTest {
protected:
  void SetInit(int enable, int mode, int value) const {
    WriteInt("System/MemoryInit/MemoryInitValue", value);
    WriteInt("System/MemoryInit/MemoryInitMode", mode);
    WriteInt("System/MemoryInit/MemoryInitEnable", enable);
  }
  // A heap layout of `payload` bytes, filled with 0xEE, then initialised.
  std::vector<uint8_t> Fill(size_t payload) {
    qx::CImageLayout2D layout;
    const bool enabled = m_pDriver->IsMemoryInitEnabled();
    m_pDriver->InstallBuffer(&layout, payload);
    std::memset(layout.GetBufferPointer(), 0xEE, payload);
    if (enabled) m_pDriver->ApplyMemoryInit(&layout);
    const auto* p = static_cast<const uint8_t*>(layout.GetBufferPointer());
    return std::vector<uint8_t>(p, p + payload);
  }
  int Flags(const std::string& entry) const { return View("System/MemoryInit/" + entry).flags; }
  int LoadPattern(const std::string& fileName) const {
    Find("System/MemoryInit/MemoryInitPatternFileName").WriteString(fileName);
    int result = 0;
    Find("System/MemoryInit/MemoryInitPatternLoad@i").CallMethod(&result, nullptr, 0);
    return result;
  }
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    // The test's own platform root goes away with the test.
    const std::string path = m_root.Root() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

struct FillCase {
  const char* name;
  int mode;
  int value;
  size_t payload;
  std::vector<uint8_t> expected;
};

class MemoryInitModes : public MemoryInit, public ::testing::WithParamInterface<FillCase> {};

// Catches a fill that runs past the payload, rounds the 16-bit words wrongly
// or leaves out the ramp's top value.
TEST_P(MemoryInitModes, FillsThePayload) {
  const FillCase& c = GetParam();
  SetInit(1, c.mode, c.value);
  EXPECT_EQ(Fill(c.payload), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MemoryInitModes,
    ::testing::Values(FillCase{"FixedByte", 0, 0xAB, 5, {0xAB, 0xAB, 0xAB, 0xAB, 0xAB}},
                      FillCase{"FixedWordsOddPayload", 0, 256, 7, {0, 1, 0, 1, 0, 1, 0xEE}},
                      FillCase{"RampBytes", 1, 3, 10, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}},
                      FillCase{"RampWords", 1, 300, 10, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0}},
                      FillCase{"PatternWithoutPattern", 2, 0, 3, {0xEE, 0xEE, 0xEE}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// Catches a pattern that is not repeated or not cut at the payload's end,
// and an installation that does not initialise new memory.
TEST_F(MemoryInit, PatternAndInstallation) {
  const uint8_t pattern[3] = {7, 8, 9};
  Find("System/MemoryInit/MemoryInitPattern").WriteBinary(pattern, 3);
  SetInit(1, 2, 0);
  EXPECT_EQ(Fill(8), std::vector<uint8_t>({7, 8, 9, 7, 8, 9, 7, 8}));
  SetInit(1, 0, 0x5A);
  qx::CImageLayout2D layout;
  m_pDriver->InstallBuffer(&layout, qx::ibpfMono8, 3, 2, false, 0, 0, 0, true);
  const auto* p = static_cast<const uint8_t*>(layout.GetBufferPointer());
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), std::vector<uint8_t>(6, 0x5A));
  // Board memory (a capacity, but no host address) is skipped, not written.
  for (int mode : {0, 1, 2}) {
    SetInit(1, mode, 0x5A);
    qx::CImageLayout2D board;
    auto pBoardMemory = std::make_unique<qx::CVirtualBuffer>(0, false, 0);
    pBoardMemory->EnsureCapacity(64);
    ASSERT_EQ(pBoardMemory->GetCapacity(), 64u);
    ASSERT_EQ(pBoardMemory->GetBufferPointer(), nullptr);
    board.SetBuffer(std::move(pBoardMemory));
    board.SetPayloadSize(64);
    m_pDriver->ApplyMemoryInit(&board);
  }
}

// Catches a fresh driver that shows the entries of a switched-off memory
// initialisation before anything was written.
TEST_F(MemoryInit, FreshDriverHidesWhatIsSwitchedOff) {
  EXPECT_EQ(Flags("MemoryInitEnable") & 0x10, 0);
  for (const char* entry : {"MemoryInitMode", "MemoryInitValue", "MemoryInitPattern", "MemoryInitPatternFileName",
                            "MemoryInitPatternLoad@i"}) {
    EXPECT_NE(Flags(entry) & 0x10, 0) << entry;
  }
}

// Catches entries shown that do not apply to the mode.
TEST_F(MemoryInit, EntriesShowWithTheMode) {
  SetInit(1, 0, 0);
  SetInit(0, 0, 0);
  EXPECT_NE(Flags("MemoryInitMode") & 0x10, 0);
  SetInit(1, 2, 0);
  EXPECT_EQ(Flags("MemoryInitMode") & 0x10, 0);
  EXPECT_NE(Flags("MemoryInitValue") & 0x10, 0);
  EXPECT_EQ(Flags("MemoryInitPattern") & 0x10, 0);
  EXPECT_EQ(Flags("MemoryInitPatternFileName") & 0x10, 0);
  SetInit(1, 1, 4);
  EXPECT_EQ(Flags("MemoryInitValue") & 0x10, 0);
  EXPECT_NE(Flags("MemoryInitPattern") & 0x10, 0);
}

// Catches a pattern file read without a limit, an empty or missing file
// reported as loaded, and a refusal that changes the pattern.
TEST_F(MemoryInit, PatternFiles) {
  EXPECT_EQ(LoadPattern(WriteFile("three", {1, 2, 3})), 0);
  EXPECT_EQ(Find("System/MemoryInit/MemoryInitPattern").GetIntParam(QXP_SEL_BINARY_SIZE), 3);
  EXPECT_EQ(LoadPattern(""), -2143);
  EXPECT_EQ(LoadPattern(WriteFile("empty", {})), -2143);
  EXPECT_EQ(LoadPattern("/nonexistent/qx_pattern"), -2143);
  m_pDriver->m_maxImageSize = 16;
  EXPECT_EQ(LoadPattern(WriteFile("large", std::vector<uint8_t>(17, 4))), -2143);
  EXPECT_EQ(Find("System/MemoryInit/MemoryInitPattern").GetIntParam(QXP_SEL_BINARY_SIZE), 3) << "refusals keep it";
  EXPECT_EQ(LoadPattern(WriteFile("largest", std::vector<uint8_t>(16, 4))), 0);
  SetInit(1, 2, 0);
  EXPECT_EQ(Fill(4), std::vector<uint8_t>(4, 4));
}

} // namespace
} // namespace qxtest
