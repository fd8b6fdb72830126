// The request engine through the host methods: round trips, every result code, states, resets, user buffers, modes.
#include <atomic>
#include <chrono>
#include <thread>

#include "driver/CBuffer.h"
#include "driver/CImageBuffer.h"
#include "driver/CImageLayout2D.h"
#include "driver/CProcHead.h"
#include "driver/CPropDataLock.h"
#include "driver/DriverMethodStubs.h"
#include "tests/driver/EngineFixture.h"

namespace qxtest {
namespace {

using RequestEngine = EngineTest;
using namespace std::chrono_literals;

const std::vector<int> kAllIdle = {0, 0, 0, 0};

// Catches a request that is not delivered, delivered with the wrong image or
// state, or that does not come back to Idle (and to the free list) on unlock.
TEST_F(RequestEngine, RoundTrip) {
  const int n = Single();
  ASSERT_GE(n, 0);
  EXPECT_EQ(WaitFor(kLongWait_ms), n);
  EXPECT_EQ(State(n), qx::rsReady);
  EXPECT_EQ(Result(n), qx::rrOK);
  EXPECT_TRUE(HoldsFrame(n, 0));
  EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Info/FrameNr").ReadInt64(), 0);
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_EQ(State(n), qx::rsIdle);
  EXPECT_EQ(m_pDriver->GetFreeRequestCount(), 4);
  // The next request takes the next free one; its image is the next frame.
  const int second = Single();
  EXPECT_NE(second, n);
  EXPECT_EQ(WaitFor(kLongWait_ms), second);
  EXPECT_TRUE(HoldsFrame(second, 1));
  EXPECT_EQ(Unlock(second), 0);
  EXPECT_EQ(States(), kAllIdle);
}

// Catches a wrong code for each way the request methods can be misused.
TEST_F(RequestEngine, ResultCodesOfTheRequestMethods) {
  EXPECT_EQ(WaitFor(0), -2119) << "empty queue, no wait";
  EXPECT_EQ(WaitFor(0, -1), -2144);
  EXPECT_EQ(WaitFor(0, 1), -2144) << "one result queue";
  EXPECT_EQ(Unlock(-1), -2116);
  EXPECT_EQ(Unlock(4), -2116);
  EXPECT_EQ(Unlock(0), -2115) << "an Idle request";
  EXPECT_EQ(Configure(4), -2116);

  m_pNode->m_hold = true;
  SetControl("RequestToUse", 4);
  EXPECT_EQ(Single(), -2116) << "a request number past the last";
  SetControl("RequestToUse", 2);
  EXPECT_EQ(Single(), 2);
  EXPECT_EQ(Single(), -2137) << "request 2 is busy";
  EXPECT_EQ(Configure(2), -2137);
  EXPECT_EQ(Unlock(2), -2115) << "a request in the device";
  SetControl("RequestToUse", -1);
  EXPECT_GE(Single(), 0);
  EXPECT_GE(Single(), 0);
  EXPECT_GE(Single(), 0);
  EXPECT_EQ(Single(), -2118) << "no request free";
  EXPECT_EQ(Configure(-1), -2118);
  EXPECT_EQ(Call("ImageRequestSingle@ii", {99}), -2021) << "no such request control";
  m_pNode->Release();
  for (int i = 0; i < 4; ++i) {
    const int n = WaitFor(kLongWait_ms);
    ASSERT_GE(n, 0);
    EXPECT_EQ(Unlock(n), 0);
    EXPECT_EQ(Unlock(n), -2115) << "unlocked twice";
  }
  EXPECT_EQ(States(), kAllIdle);
}

struct StubCase {
  const char* name;
  qx::MethodFunction function;
  int argumentsNeeded;
};

class Stubs : public EngineTest, public ::testing::WithParamInterface<StubCase> {};

// Catches a stub that calls into the driver without a driver object or
// without its arguments.
TEST_P(Stubs, InstanceAndArgumentChecks) {
  const StubCase& c = GetParam();
  const qx::ValueRecord wrongInstance = qx::IntRecord(5);
  const qx::ValueRecord driverInstance = qx::PointerRecord(m_pDriver);
  const qx::ValueRecord args[2] = {qx::IntRecord(0), qx::IntRecord(0)};
  EXPECT_EQ(c.function(0, 0, &wrongInstance, 1, args, 2), -2111);
  EXPECT_EQ(c.function(0, 0, nullptr, 0, args, 2), -2111);
  EXPECT_EQ(c.function(0, 0, &driverInstance, 1, nullptr, 0), -2112);
  EXPECT_EQ(c.function(0, 0, &driverInstance, 1, args, c.argumentsNeeded - 1), -2113);
  EXPECT_EQ(States(), kAllIdle);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, Stubs,
    ::testing::Values(StubCase{"Single", qx::DriverStubs::ImageRequestSingle, 1},
                      StubCase{"Unlock", qx::DriverStubs::ImageRequestUnlock, 1},
                      StubCase{"Configure", qx::DriverStubs::ImageRequestConfigure, 1},
                      StubCase{"WaitFor", qx::DriverStubs::ImageRequestWaitFor, 2},
                      StubCase{"Reset", qx::DriverStubs::ImageRequestReset, 2}),
    [](const ::testing::TestParamInfo<StubCase>& info) { return std::string(info.param.name); });

// Catches a request whose state does not follow each call: Configure,
// queueing, capture, delivery, unlock.
TEST_F(RequestEngine, StatesAfterEachCall) {
  EXPECT_EQ(Configure(1), 0);
  EXPECT_EQ(State(1), qx::rsBeingConfigured);
  EXPECT_EQ(Unlock(1), 0);
  EXPECT_EQ(State(1), qx::rsIdle);

  SetHeadNotReady();
  const int waiting = Single();
  ASSERT_GE(waiting, 0);
  std::this_thread::sleep_for(250ms); // more than one pass of the worker
  EXPECT_EQ(State(waiting), qx::rsWaiting) << "queued while the head is not ready";
  m_pNode->m_hold = true;
  m_pNode->m_ready = true;
  ASSERT_TRUE(m_pNode->WaitInDevice(1, kLongWait_ms));
  EXPECT_EQ(State(waiting), qx::rsCapturing);
  m_pNode->Release();
  EXPECT_EQ(WaitFor(kLongWait_ms), waiting);
  EXPECT_EQ(State(waiting), qx::rsReady);
  EXPECT_EQ(Unlock(waiting), 0);
  EXPECT_EQ(State(waiting), qx::rsIdle);
}

// Catches a request that a reader polls to Ready before anyone receives it
// showing the values of before its completion (the image of none): the
// completion is published with the state, and its receiver still gets it.
TEST_F(RequestEngine, PolledStateShowsTheUnreceivedCompletion) {
  const int n = Single();
  ASSERT_GE(n, 0);
  ASSERT_TRUE(Eventually([&] { return State(n) == qx::rsReady; }));
  EXPECT_EQ(Image(n, "Width").ReadInt(), m_pNode->m_width);
  EXPECT_EQ(WaitFor(kLongWait_ms), n);
  EXPECT_EQ(Image(n, "Width").ReadInt(), m_pNode->m_width);
  EXPECT_EQ(Unlock(n), 0);

  // The next completion of the same request, received before it is polled.
  m_pNode->m_width = 23;
  const int again = Single();
  ASSERT_EQ(WaitFor(kLongWait_ms), again);
  EXPECT_EQ(State(again), qx::rsReady);
  EXPECT_EQ(Image(again, "Width").ReadInt(), 23);
  EXPECT_EQ(Unlock(again), 0);
}

// Catches completions that wait for the head: while it is not ready, new
// requests stay queued but requests already in the device are delivered.
TEST_F(RequestEngine, CompletionsWhileTheHeadIsNotReady) {
  m_pNode->m_hold = true;
  const int first = Single();
  ASSERT_TRUE(m_pNode->WaitInDevice(1, kLongWait_ms));
  SetHeadNotReady();
  const int second = Single();
  m_pNode->Release();
  EXPECT_EQ(WaitFor(kLongWait_ms), first);
  EXPECT_EQ(State(second), qx::rsWaiting);
  m_pNode->m_ready = true;
  EXPECT_EQ(WaitFor(kLongWait_ms), second);
  EXPECT_EQ(Unlock(first), 0);
  EXPECT_EQ(Unlock(second), 0);
}

// Catches completions handed on together (they queued up while the worker
// waited for the library's lock) that lose their order, show one request's
// frame in another, or are missing from the frame count.
TEST_F(RequestEngine, CompletionsThatQueueUpAreDeliveredInOrder) {
  m_pNode->m_hold = true;
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    queued.push_back(Single());
    ASSERT_GE(queued.back(), 0);
  }
  ASSERT_TRUE(m_pNode->WaitInDevice(4, kLongWait_ms));
  const int64_t firstFrame = m_pNode->m_nextFrameNr.load();
  {
    const qx::CPropDataLock dataLock;
    m_pNode->Release();
    ASSERT_TRUE(Eventually([&] { return m_pNode->InDevice() == 0; }));
    std::this_thread::sleep_for(20ms);
  }
  for (int i = 0; i < 4; ++i) {
    const int n = WaitFor(kLongWait_ms);
    ASSERT_EQ(n, queued[static_cast<size_t>(i)]) << "completion " << i;
    EXPECT_EQ(State(n), qx::rsReady);
    EXPECT_EQ(Result(n), qx::rrOK);
    EXPECT_TRUE(HoldsFrame(n, firstFrame + i)) << "request " << n;
  }
  EXPECT_EQ(Statistic("FrameCount"), 4);
  for (const int n : queued) {
    EXPECT_EQ(Unlock(n), 0);
  }
}

// Catches a failed preparation that leaves the request taken, and a request
// reported as queued although the worker's queue refused it.
TEST_F(RequestEngine, FailuresGiveTheRequestBack) {
  m_pNode->m_prepareResult = static_cast<int>(qx::rrNoBufferAvailable);
  EXPECT_EQ(Single(), static_cast<int>(qx::rrNoBufferAvailable));
  EXPECT_EQ(States(), kAllIdle);
  EXPECT_EQ(m_pDriver->GetFreeRequestCount(), 4);
  m_pNode->m_prepareResult = 0;

  m_pDriver->QueueA().Terminate();
  EXPECT_EQ(Single(), -2124);
  EXPECT_EQ(States(), kAllIdle);
  EXPECT_EQ(m_pDriver->GetFreeRequestCount(), 4);
}

// Catches a reset reported as done although the worker never got it.
TEST_F(RequestEngine, ResetThatCannotBeQueuedFails) {
  m_pDriver->QueueB().Terminate();
  EXPECT_EQ(Reset(), -2124);
}

// Catches a reset that leaves a request behind or a waiter blocked: waiters
// get -2135, requests in the device and in the queue end Idle, and aborted
// captures never count as errors.
TEST_F(RequestEngine, ResetReleasesWaitersAndEveryRequest) {
  m_pNode->m_hold = true;
  ASSERT_GE(Single(), 0);
  ASSERT_GE(Single(), 0);
  ASSERT_TRUE(m_pNode->WaitInDevice(2, kLongWait_ms));
  SetHeadNotReady();
  ASSERT_GE(Single(), 0);
  std::atomic<int> results[2] = {0, 0};
  std::thread waiters[2];
  for (int i = 0; i < 2; ++i) {
    waiters[i] = std::thread([&, i] { results[i] = WaitFor(kLongWait_ms); });
  }
  ASSERT_TRUE(Eventually([&] { return m_pDriver->GetResultQueue(0).GetWaitingCount() >= 2; }));
  EXPECT_EQ(Reset(), 0);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(results[0], -2135);
  EXPECT_EQ(results[1], -2135);
  EXPECT_EQ(States(), kAllIdle);
  EXPECT_EQ(m_pDriver->GetFreeRequestCount(), 4);
  EXPECT_EQ(m_pDriver->GetRequestCount(), 4);
  EXPECT_EQ(Statistic("ErrorCount"), 0);
  EXPECT_EQ(Statistic("FrameCount"), 2) << "the aborted captures came back through the worker";
  EXPECT_EQ(m_pNode->m_aborts, 1);
  EXPECT_FALSE(m_pDriver->IsResetPending());
  m_pNode->m_ready = true;
  m_pNode->Release();
  const int again = Single();
  EXPECT_GE(again, 0) << "the engine takes requests again";
  EXPECT_EQ(WaitFor(kLongWait_ms), again);
  EXPECT_EQ(Unlock(again), 0);
}

// Catches a reset that gives the buffer of a request still waiting in the
// queue back twice (once by the unlock, once more afterwards): a buffer that
// another holder keeps locked would lose that lock too.
TEST_F(RequestEngine, ResetReleasesAQueuedRequestsBufferOnce) {
  SetHeadNotReady();
  const int n = Single();
  ASSERT_GE(n, 0);
  ASSERT_EQ(State(n), qx::rsWaiting);
  // The request holds a buffer that someone else has locked as well.
  qx::CImageLayout2D layout;
  ASSERT_TRUE(m_pDriver->InstallBuffer(&layout, 64));
  layout.GetBuffer()->Lock();
  m_pDriver->GetRequest(n)->m_pCurrentLayout = &layout;
  EXPECT_EQ(Reset(), 0);
  EXPECT_EQ(States(), kAllIdle);
  EXPECT_EQ(layout.GetBuffer()->GetLockCount(), 1) << "the other holder's lock is kept";
  EXPECT_EQ(m_pDriver->GetRequest(n)->m_pCurrentLayout, nullptr);
  m_pNode->m_ready = true;
}

// A driver whose chain has no head: nothing could ever complete a request.
class Headless : public EngineTest {
protected:
  void SetUp() override {
    m_values.startWorker = false;
    EngineTest::SetUp();
    m_pDriver->SetHead(nullptr);
    m_pDriver->StartWorkerThread();
  }
  void TearDown() override {
    m_pDriver->StopWorkerThread();
    m_pDriver->SetHead(m_pNode);
    EngineTest::TearDown();
  }
};

// Catches a request queued without a head that stays Capturing for ever (and
// a reset that then never ends): it comes back at once, unprocessible.
TEST_F(Headless, RequestComesBackUnprocessible) {
  const int n = Single();
  ASSERT_GE(n, 0);
  ASSERT_EQ(WaitFor(kLongWait_ms), n);
  EXPECT_EQ(Result(n), static_cast<int>(qx::rrUnprocessibleRequest));
  EXPECT_EQ(Unlock(n), 0);
  ASSERT_GE(Single(), 0);
  EXPECT_EQ(Reset(), 0) << "the reset ends although no device takes the abort";
  EXPECT_EQ(States(), kAllIdle);
}

// Catches a result queue item that is unlocked by the reset and then handed
// out again: after a reset with nothing in the device the Ready requests of
// every result queue are Idle.
TEST_F(RequestEngine, ResetWithNothingInTheDevice) {
  const int a = Single();
  const int b = Single();
  ASSERT_TRUE(Eventually([&] { return m_pDriver->GetResultQueue(0).GetCount() >= 2; }));
  EXPECT_EQ(State(a), qx::rsReady);
  EXPECT_EQ(Reset(), 0);
  EXPECT_EQ(States(), kAllIdle);
  EXPECT_EQ(WaitFor(0), -2119);
  EXPECT_EQ(Unlock(b), -2115);
}

// Catches the second of two resets at once overwriting the first caller's
// event (that caller would wait for ever), and a request queued during a
// pending reset that does not wait at the barrier or never goes on.
TEST_F(RequestEngine, TwoResetsAtOnceAndTheBarrier) {
  m_pNode->m_hold = true;
  m_pNode->m_holdAborted = true;
  ASSERT_GE(Single(), 0);
  ASSERT_TRUE(m_pNode->WaitInDevice(1, kLongWait_ms));
  std::atomic<int> done{0};
  std::thread first([&] { EXPECT_EQ(Reset(), 0); ++done; });
  ASSERT_TRUE(Eventually([&] { return m_pDriver->IsResetPending(); }));
  std::thread second([&] { EXPECT_EQ(Reset(), 0); ++done; });
  ASSERT_TRUE(Eventually([&] { return m_pNode->m_aborts >= 2; }));
  std::atomic<int> queued{-1};
  std::thread late([&] { queued = Single(); });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(done, 0) << "the reset waits for the request in the device";
  EXPECT_EQ(queued, -1) << "a request queued during the reset waits at the barrier";
  m_pNode->Release();
  first.join();
  second.join();
  late.join();
  EXPECT_EQ(done, 2);
  ASSERT_GE(queued.load(), 0);
  EXPECT_EQ(WaitFor(kLongWait_ms), queued.load());
  EXPECT_EQ(Unlock(queued), 0);
  EXPECT_EQ(States(), kAllIdle);
}

// A user buffer of the right alignment, with room to spare.
struct AlignedMemory {
  explicit AlignedMemory(size_t size) : p(static_cast<uint8_t*>(std::aligned_alloc(65536, size))), size(size) {}
  ~AlignedMemory() { std::free(p); }
  uint8_t* p;
  size_t size;
};

class UserBuffers : public EngineTest {
protected:
  // Configures request `n` with the given memory as the application does.
  int Assign(int n, void* pData, int size) {
    EXPECT_EQ(Configure(n), 0);
    Image(n, "MemoryMode").WriteInt(qx::ibmmUser);
    Image(n, "Data").WritePointer(pData);
    Image(n, "Size").WriteInt(size);
    return Unlock(n);
  }
};

// Catches a user buffer that is not written, one accepted though null,
// misaligned or empty, and a request lost by such a refusal.
TEST_F(UserBuffers, ImageLandsInTheUserMemory) {
  AlignedMemory memory(1 << 17);
  // A first image in driver memory, so that the description holds its size.
  SetControl("RequestToUse", 1);
  ASSERT_EQ(Single(), 1);
  ASSERT_EQ(WaitFor(kLongWait_ms), 1);
  ASSERT_EQ(Unlock(1), 0);
  EXPECT_EQ(Assign(1, nullptr, 4096), -2138);
  EXPECT_EQ(State(1), qx::rsBeingConfigured) << "a refusal loses nothing";
  Image(1, "Data").WritePointer(memory.p + 16);
  EXPECT_EQ(Unlock(1), -2139);
  Image(1, "Data").WritePointer(memory.p);
  Image(1, "Size").WriteInt(0);
  EXPECT_EQ(Unlock(1), -2123);
  Image(1, "Size").WriteInt(4096);
  EXPECT_EQ(Unlock(1), 0);
  EXPECT_EQ(State(1), qx::rsIdle);

  for (int frame = 1; frame < 3; ++frame) {
    ASSERT_EQ(Single(), 1);
    ASSERT_EQ(WaitFor(kLongWait_ms), 1);
    EXPECT_EQ(Image(1, "Data").ReadPointer(), memory.p);
    EXPECT_EQ(Image(1, "Size").ReadInt(), m_pNode->m_width * m_pNode->m_height) << "the image's size, not the buffer's";
    EXPECT_TRUE(HoldsFrame(1, frame));
    EXPECT_EQ(memory.p[1], FakeCaptureNode::Pixel(1, 0, frame));
    EXPECT_EQ(Unlock(1), 0);
  }
  // Switched back to driver memory.
  EXPECT_EQ(Configure(1), 0);
  Image(1, "MemoryMode").WriteInt(qx::ibmmAuto);
  EXPECT_EQ(Unlock(1), 0);
  EXPECT_EQ(m_pNode->m_unlockRequests, 1) << "the device let go of the old user buffer";
  ASSERT_EQ(Single(), 1);
  ASSERT_EQ(WaitFor(kLongWait_ms), 1);
  EXPECT_NE(Image(1, "Data").ReadPointer(), memory.p);
  EXPECT_EQ(Unlock(1), 0);
}

// Catches a user buffer too small for the image being written past its end.
TEST_F(UserBuffers, TooSmallFailsTheRequest) {
  AlignedMemory memory(65536);
  ASSERT_EQ(Assign(2, memory.p, 10), 0);
  SetControl("RequestToUse", 2);
  ASSERT_EQ(Single(), 2);
  ASSERT_EQ(WaitFor(kLongWait_ms), 2);
  EXPECT_EQ(Result(2), qx::rrNoBufferAvailable);
  EXPECT_EQ(Unlock(2), 0);
  EXPECT_EQ(States(), kAllIdle);
}

// Catches a "Trial" request that goes to the device, and an
// "UpdateBufferLayout" request that takes a request or leaves the layout
// description stale.
TEST_F(RequestEngine, TrialAndUpdateBufferLayout) {
  SetControl("Mode", 3);
  const int n = Single();
  ASSERT_GE(n, 0);
  ASSERT_EQ(WaitFor(kLongWait_ms), n);
  EXPECT_EQ(m_pNode->m_trials, 1);
  EXPECT_EQ(m_pNode->m_executed, 0);
  EXPECT_EQ(Unlock(n), 0);

  SetControl("Mode", 4);
  m_pNode->m_width = 33;
  EXPECT_EQ(Single(), 0);
  EXPECT_EQ(States(), kAllIdle);
  EXPECT_EQ(m_pDriver->GetFreeRequestCount(), 4);
  EXPECT_EQ(Find("Info/CurrentRequestLayout/Image/Width").ReadInt(), 33);
  EXPECT_EQ(Find("Info/CurrentRequestLayout/Image/Height").ReadInt(), m_pNode->m_height);
  EXPECT_EQ(WaitFor(0), -2119);
}

// Catches queueing that keeps using what it read of a request control before:
// a value written into "Base" reaches a control derived from it, and a value
// written into the derived control itself overrides it, from the next request on.
TEST_F(RequestEngine, ControlChangesReachTheNextRequest) {
  const qx::ValueRecord driver = qx::PointerRecord(m_pDriver);
  qx::ValueRecord args[2] = {qx::StringRecord("Derived"), qx::StringRecord("Base")};
  ASSERT_EQ(qx::DriverStubs::CreateRequestControl(0, 0, &driver, 1, args, 2), 0);
  const auto roundTrip = [&](int expected) {
    const int n = Single(1);
    EXPECT_EQ(n, expected);
    if (n < 0) return;
    EXPECT_EQ(WaitFor(kLongWait_ms), n);
    EXPECT_EQ(Unlock(n), 0);
  };
  SetControl("RequestToUse", 2);
  roundTrip(2);
  SetControl("RequestToUse", 3);
  roundTrip(3);
  WriteInt("ImagingSubsystem/ImageRequestCtrl/Derived/RequestToUse", 1);
  roundTrip(1);
  SetControl("Mode", 3);
  roundTrip(1);
  EXPECT_EQ(m_pNode->m_trials, 1) << "the inherited Trial mode decides how the worker hands the request on";
  EXPECT_EQ(m_pNode->m_executed, 3);
}

// Catches creation methods that accept a missing or empty source, do not
// give the new control back in a third record, or write into a record the
// caller did not give; and an instance lookup that answers for a record
// that names no driver.
TEST_F(RequestEngine, CreationMethodsAndInstance) {
  const qx::ValueRecord driver = qx::PointerRecord(m_pDriver);
  qx::ValueRecord args[3] = {qx::StringRecord("Second"), qx::StringRecord(""), qx::IntRecord(77)};
  EXPECT_EQ(qx::DriverStubs::CreateRequestControl(0, 0, &driver, 1, args, 3), -2112) << "empty source";
  EXPECT_EQ(qx::DriverStubs::CreateSetting(0, 0, &driver, 1, args, 3), -2112);
  args[1] = qx::StringRecord(nullptr);
  EXPECT_EQ(qx::DriverStubs::CreateRequestControl(0, 0, &driver, 1, args, 3), -2112) << "null source";
  args[1] = qx::StringRecord("NoSuchControl");
  EXPECT_LT(qx::DriverStubs::CreateRequestControl(0, 0, &driver, 1, args, 3), 0);
  EXPECT_EQ(args[2].type, qx::vtInt) << "nothing written back on failure";
  EXPECT_FALSE(View("ImagingSubsystem/ImageRequestCtrl/Second").found);

  args[1] = qx::StringRecord("Base");
  EXPECT_EQ(qx::DriverStubs::CreateRequestControl(0, 0, &driver, 1, args, 3), 0);
  EXPECT_EQ(args[2].type, qx::vtComponent);
  EXPECT_EQ(args[2].v.i, Find("ImagingSubsystem/ImageRequestCtrl/Second").GetHandle());
  qx::ValueRecord two[2] = {qx::StringRecord("Third"), qx::StringRecord("Base")};
  EXPECT_EQ(qx::DriverStubs::CreateRequestControl(0, 0, &driver, 1, two, 2), 0);
  EXPECT_TRUE(View("ImagingSubsystem/ImageRequestCtrl/Third/Mode").found);

  // The new control queues requests into its own result queue like "Base".
  const int n = Single(1);
  ASSERT_GE(n, 0);
  EXPECT_EQ(WaitFor(kLongWait_ms), n);
  EXPECT_EQ(Unlock(n), 0);

  const qx::ValueRecord notADriver = qx::IntRecord(1);
  qx::ValueRecord out = qx::IntRecord(0);
  EXPECT_EQ(qx::DriverStubs::GetInstance(0, 0, &notADriver, 1, &out, 1), -2111);
  EXPECT_EQ(out.type, qx::vtPointer);
  EXPECT_EQ(out.v.p, nullptr);
  EXPECT_EQ(qx::DriverStubs::GetInstance(0, 0, &driver, 1, &out, 1), 0);
  EXPECT_EQ(out.v.p, static_cast<void*>(static_cast<qx::CDriver*>(m_pDriver)));
}

} // namespace
} // namespace qxtest
