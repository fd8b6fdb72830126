// The processing chain: node order, preparation from the tail, insertion, per-request data and the tail's delivery.
#include <cstring>
#include <functional>

#include "driver/CBuffer.h"
#include "driver/CBufferFunc.h"
#include "driver/CImageBuffer.h"
#include "foundation/Eqx.h"
#include "tests/driver/DriverTestFixture.h"

namespace qxtest {
namespace {

class Chain : public DriverTest {
protected:
  // The completions the tail queues are taken here, not by the worker.
  Chain() { m_values.startWorker = false; }
  // Node names from the head to the tail ("tail" for the buffer node).
  std::vector<std::string> ChainNames() const {
    std::vector<std::string> names;
    for (qx::CFuncObj* p = m_pDriver->GetHeadFuncObj(); p; p = p->GetSuccessor()) {
      auto* recording = dynamic_cast<RecordingNode*>(p);
      names.push_back(recording ? recording->Name() : dynamic_cast<qx::CBufferFunc*>(p) ? "tail" : "?");
    }
    return names;
  }
  std::vector<std::string> LoggedSince(size_t start, const std::string& suffix) const {
    std::vector<std::string> names;
    for (size_t i = start; i < CallLog().size(); ++i) {
      const std::string& e = CallLog()[i];
      if (e.size() > suffix.size() && e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0) {
        names.push_back(e.substr(0, e.size() - suffix.size()));
      }
    }
    return names;
  }
  // Takes the completion the tail queued.
  qx::RQRequestDone TakeCompletion() {
    qx::CRQItem item;
    EXPECT_EQ(m_pDriver->QueueB().WaitPop(0, &item), 1);
    EXPECT_EQ(item.Function, qx::rqfRequestDone);
    return item.GetPayload<qx::RQRequestDone>();
  }
};

const std::vector<std::string> kBoardChain = {"capture", "defective", "dark",  "flat",  "tapsort",
                                              "gain",    "mirror",    "bayer", "twist", "lut",
                                              "scaler",  "split",     "watermark", "format", "tail"};

// Catches steps linked in the wrong order or a tail that is not the last node.
TEST_F(Chain, BoardChainOrder) {
  EXPECT_EQ(ChainNames(), kBoardChain);
  EXPECT_NE(dynamic_cast<qx::CBufferFunc*>(m_pDriver->GetTailFuncObj()), nullptr);
  EXPECT_EQ(m_pDriver->GetHeadFuncObj()->GetPredecessor(), nullptr);
  EXPECT_EQ(m_pDriver->GetFuncObjMap().size(), kBoardChain.size());
}

// Catches preparation that does not run from the head to the node asked, and
// an execution that does not reach the tail's completion.
TEST_F(Chain, PrepareFromTailExecuteFromHead) {
  qx::CProcHead* p = m_pDriver->GetRequest(0);
  size_t start = CallLog().size();
  EXPECT_EQ(m_pDriver->GetTailFuncObj()->Prepare(p), 0);
  std::vector<std::string> expected(kBoardChain.begin(), kBoardChain.end() - 1);
  EXPECT_EQ(LoggedSince(start, ".prepare"), expected);

  start = CallLog().size();
  EXPECT_EQ(m_pDriver->GetHeadFuncObj()->Execute(p), 0);
  EXPECT_EQ(LoggedSince(start, ".execute"), expected);
  const qx::RQRequestDone done = TakeCompletion();
  EXPECT_EQ(done.pRequest, p);
  EXPECT_EQ(done.result, 0);
  EXPECT_TRUE(done.countInStatistics);

  start = CallLog().size();
  EXPECT_EQ(m_pDriver->GetHeadFuncObj()->InstallBuffer(p), 0);
  EXPECT_EQ(LoggedSince(start, ".install"), expected);
}

// Catches a step's refusal that does not stop the preparation's result.
TEST_F(Chain, PrepareReportsFirstFailure) {
  auto* mirror = dynamic_cast<RecordingNode*>(m_pDriver->GetFuncObj(qx::fokMirror));
  ASSERT_NE(mirror, nullptr);
  mirror->m_prepareResult = static_cast<int>(qx::rrNoBufferAvailable);
  EXPECT_EQ(m_pDriver->GetTailFuncObj()->Prepare(m_pDriver->GetRequest(0)), qx::rrNoBufferAvailable);
}

// Catches insertions that break the chain: an unknown position, a key in
// use (the node would never be owned, closed or deleted), and the order of
// two insertions behind one node.
TEST_F(Chain, InsertCustomFuncObject) {
  m_pDriver->InsertCustomFuncObject({std::make_unique<RecordingNode>(m_pDriver, "lost"), 99, 20});
  EXPECT_EQ(ChainNames(), kBoardChain);
  EXPECT_TRUE(LogContains("lost.destroy"));
  EXPECT_NE(LogText().find("qx::CDriver::InsertCustomFuncObject: Invalid insertion position(99) for custom filter "
                           "detected!"),
            std::string::npos);

  m_pDriver->InsertCustomFuncObject({std::make_unique<RecordingNode>(m_pDriver, "duplicate"), qx::fokMirror,
                                     qx::fokTapSort});
  EXPECT_EQ(ChainNames(), kBoardChain);
  EXPECT_TRUE(LogContains("duplicate.destroy"));
  EXPECT_NE(LogText().find("Chain key 14 is already in use"), std::string::npos);
  EXPECT_EQ(m_pDriver->GetFuncObjMap().size(), kBoardChain.size());

  m_pDriver->InsertCustomFuncObject({nullptr, qx::fokMirror, 21});
  EXPECT_EQ(m_pDriver->GetFuncObjMap().size(), kBoardChain.size());

  m_pDriver->InsertCustomFuncObject({std::make_unique<RecordingNode>(m_pDriver, "first"), qx::fokMirror, 22});
  m_pDriver->InsertCustomFuncObject({std::make_unique<RecordingNode>(m_pDriver, "second"), qx::fokMirror, 23});
  std::vector<std::string> expected = kBoardChain;
  expected.insert(expected.begin() + 7, {"second", "first"});
  EXPECT_EQ(ChainNames(), expected);

  // Behind the tail: the new node becomes the tail.
  m_pDriver->InsertCustomFuncObject({std::make_unique<RecordingNode>(m_pDriver, "last"), qx::fokBufferFunc, 24});
  EXPECT_EQ(dynamic_cast<RecordingNode*>(m_pDriver->GetTailFuncObj())->Name(), "last");
}

// Catches a chain without a processing layer that loses steps or keys, or
// whose built-in steps do not hand the request on to the tail.
TEST_F(Chain, BuiltInStepsPassRequestsOn) {
  qx::CProcessingStepFactory* pRegistered = qx::CProcessingStepFactory::Set(nullptr);
  Open(m_values);
  qx::CProcessingStepFactory::Set(pRegistered);
  EXPECT_EQ(m_pDriver->GetFuncObjMap().size(), kBoardChain.size());
  size_t nodes = 0;
  for (qx::CFuncObj* p = m_pDriver->GetHeadFuncObj(); p; p = p->GetSuccessor()) ++nodes;
  EXPECT_EQ(nodes, kBoardChain.size());
  EXPECT_NE(dynamic_cast<qx::CPassThroughFunc*>(m_pDriver->GetFuncObj(qx::fokLUT)), nullptr);
  qx::CProcHead* p = m_pDriver->GetRequest(0);
  EXPECT_EQ(m_pDriver->GetTailFuncObj()->Prepare(p), 0);
  m_pDriver->GetHeadFuncObj()->Execute(p);
  EXPECT_EQ(TakeCompletion().pRequest, p);
}

// Catches per-request data created out of order, twice, or for invalid numbers.
TEST_F(Chain, PerRequestData) {
  RecordingNode node(m_pDriver, "data");
  auto* third = dynamic_cast<RecordingNode::Data*>(node.GetData(3));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->serial, 3);
  EXPECT_EQ(node.m_dataCreated, 4);
  EXPECT_EQ(dynamic_cast<RecordingNode::Data*>(node.GetData(0))->serial, 0);
  EXPECT_EQ(node.GetData(-2), nullptr);
  EXPECT_EQ(node.m_dataCreated, 4);
  qx::CFuncObj::CFuncObjData* pDefault = node.GetData(-1);
  EXPECT_EQ(node.GetData(-1), pDefault);
  EXPECT_EQ(node.m_dataCreated, 5);
}

// Catches the lock count raised before the layout call: a refused size or a
// user buffer too small threw with the buffer still locked, and nobody gave
// that lock back. Every installation form; a good one still locks once.
TEST_F(Chain, RefusedInstallationLeavesNoLock) {
  unsigned char user[8];
  qx::CProcHead* p = m_pDriver->GetRequest(0);
  p->GetUserLayout().SetBuffer(std::make_unique<qx::CUserSuppliedBuffer>(user, sizeof(user)));
  qx::CImageLayout2D heap;
  heap.SetBuffer(std::make_unique<qx::CPoolBuffer>(0, false, 0));
  qx::CImageLayout2D* pNone = nullptr;
  struct Case {
    const char* what;
    std::function<void()> install;
    qx::CImageLayout2D* pLayout;
  };
  const std::vector<Case> cases = {
      {"negative width", [&] { m_pDriver->InstallBuffer(&heap, qx::ibpfMono8, -1, 4, false, 0, 0, 0, true); }, &heap},
      {"user buffer too small",
       [&] { m_pDriver->InstallBuffer(p, pNone, qx::ibpfMono8, 5, 5, false, 0, 0, 0); }, &p->GetUserLayout()},
      {"payload too large", [&] { m_pDriver->InstallBuffer(&p->GetUserLayout(), 9u); }, &p->GetUserLayout()},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(c.install(), qx::Eqx) << c.what;
    EXPECT_EQ(c.pLayout->GetBuffer()->GetLockCount(), 0) << c.what;
  }
  m_pDriver->InstallBuffer(&heap, qx::ibpfMono8, 4, 4, false, 0, 0, 0, true);
  EXPECT_EQ(heap.GetBuffer()->GetLockCount(), 1);
  EXPECT_EQ(heap.GetPayloadSize(), 16u);
}

// Catches user memory handed to the wrong installation: each step that needs
// an output buffer (the pending count) gets driver memory, the first
// installation at count 0 gets the application's memory; a request without
// user memory is never redirected.
TEST_F(Chain, UserMemoryGoesToTheLastInstallation) {
  unsigned char user[64];
  for (const int pending : {0, 2}) {
    qx::CProcHead* p = m_pDriver->GetRequest(pending);
    p->GetUserLayout().SetBuffer(std::make_unique<qx::CUserSuppliedBuffer>(user, sizeof(user)));
    p->m_pendingOutputBuffers = pending;
    std::vector<std::unique_ptr<qx::CImageLayout2D>> steps;
    for (int i = 0; i <= pending; ++i) {
      steps.push_back(std::make_unique<qx::CImageLayout2D>());
      qx::CImageLayout2D* pLayout = steps.back().get();
      m_pDriver->InstallBuffer(p, pLayout, qx::ibpfMono8, 4, 4, false, 0, 0, 0);
      EXPECT_EQ(pLayout == &p->GetUserLayout(), i == pending) << pending << " pending, installation " << i;
      EXPECT_EQ(p->m_userBufferInstalled, i == pending) << pending << " pending, installation " << i;
    }
    EXPECT_EQ(p->GetUserLayout().GetBufferPointer(), user);
    EXPECT_EQ(p->GetUserLayout().GetBuffer()->GetLockCount(), 1);
  }
  qx::CProcHead* p = m_pDriver->GetRequest(1);
  qx::CImageLayout2D own;
  qx::CImageLayout2D* pLayout = &own;
  m_pDriver->InstallBuffer(p, pLayout, qx::ibpfMono8, 4, 4, false, 0, 0, 0);
  EXPECT_EQ(pLayout, &own);
  EXPECT_FALSE(p->m_userBufferInstalled);
}

// A heap buffer that reports pool memory, as a ring-pool piece does.
class PoolLikeBuffer : public qx::CPoolBuffer {
public:
  PoolLikeBuffer() : CPoolBuffer(0, true, 0) {}
  bool IsPoolMemory() const override { return true; }
};

class Delivery : public Chain {
protected:
  // A Mono8 image in pool memory, bytes first, first + 1, ...
  void MakePoolImage(int width, int height, unsigned char first = 1) {
    auto buffer = std::make_unique<PoolLikeBuffer>();
    buffer->Lock();
    m_source.SetBuffer(std::move(buffer));
    m_source.Allocate(qx::ibpfMono8, width, height);
    auto* bytes = static_cast<unsigned char*>(m_source.GetBufferPointer());
    for (uint64_t i = 0; i < m_source.GetPayloadSize(); ++i) bytes[i] = static_cast<unsigned char>(i + first);
    m_source.SetAttribute(qx::ilaOffsetX, 7);
  }
  qx::CImageLayout2D m_source;
};

// Catches a copy of the target's whole buffer instead of the image (reads
// past the source), attributes not carried over and a pool buffer kept locked.
TEST_F(Delivery, PoolImageCopiedIntoRequestLayout) {
  qx::CProcHead* p = m_pDriver->GetRequest(0);
  // The request's own layout already holds a much larger buffer.
  qx::CImageLayout2D* pTarget = &p->GetRequestLayout();
  m_pDriver->InstallBuffer(p, pTarget, qx::ibpfMono8, 100, 100, false, 0, 0, 0);
  std::memset(pTarget->GetBufferPointer(), 0xEE, 10000);
  pTarget->UnlockBuffer();

  MakePoolImage(5, 3);
  p->m_pCurrentLayout = &m_source;
  EXPECT_EQ(m_pDriver->GetTailFuncObj()->Execute(p), 0);
  EXPECT_EQ(TakeCompletion().result, 0);

  const auto* bytes = static_cast<const unsigned char*>(p->GetRequestLayout().GetBufferPointer());
  for (int i = 0; i < 15; ++i) EXPECT_EQ(bytes[i], i + 1) << i;
  EXPECT_EQ(bytes[15], 0xEE);
  EXPECT_EQ(p->GetRequestLayout().GetPayloadSize(), 15u);
  int32_t offsetX = 0;
  EXPECT_TRUE(p->GetRequestLayout().GetAttribute(qx::ilaOffsetX, &offsetX));
  EXPECT_EQ(offsetX, 7);
  EXPECT_FALSE(m_source.HasBuffer()); // unlocked and gone
  p->GetImageBuffer()->UpdateProps();
  EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry 0/Image/Width").ReadInt(), 5);
  EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry 0/Image/Size").ReadInt(), 15);
}

// Catches a tail that gives the memory it copies into back at every unlock (fresh memory for every image is
// faulted in page by page during the copy), and one buffer shared by requests: two requests held at once each have
// their own bytes, and a request given back receives its next image in the memory it kept.
TEST_F(Delivery, RequestKeepsItsOwnCopyMemory) {
  auto deliver = [this](qx::CProcHead* p, unsigned char first) {
    MakePoolImage(6, 4, first);
    p->m_pCurrentLayout = &m_source;
    m_pDriver->GetTailFuncObj()->Execute(p);
    EXPECT_EQ(TakeCompletion().result, 0);
    EXPECT_EQ(p->m_pCurrentLayout, &p->GetRequestLayout());
    const auto* bytes = static_cast<const unsigned char*>(p->GetRequestLayout().GetBufferPointer());
    for (int i = 0; i < 24; ++i) EXPECT_EQ(bytes[i], first + i) << "request " << p->GetRequestNr() << ", byte " << i;
    return bytes;
  };
  qx::CProcHead* p0 = m_pDriver->GetRequest(0);
  qx::CProcHead* p1 = m_pDriver->GetRequest(1);
  const unsigned char* first = deliver(p0, 1);
  EXPECT_NE(deliver(p1, 101), first);
  // The application gives request 0 back.
  p0->m_pCurrentLayout = nullptr;
  p0->GetRequestLayout().UnlockBuffer();
  ASSERT_TRUE(p0->GetRequestLayout().HasBuffer());
  EXPECT_EQ(deliver(p0, 51), first);
  EXPECT_EQ(p0->GetRequestLayout().GetBuffer()->GetLockCount(), 1);
}

// Catches an image copied again into a user buffer that already holds it.
TEST_F(Delivery, InstalledUserBufferNotCopiedAgain) {
  qx::CProcHead* p = m_pDriver->GetRequest(1);
  unsigned char user[64];
  std::memset(user, 0x55, sizeof(user));
  p->GetUserLayout().SetBuffer(std::make_unique<qx::CUserSuppliedBuffer>(user, sizeof(user)));
  p->m_userBufferInstalled = true;
  m_source.SetBuffer(std::make_unique<qx::CPoolBuffer>(0, false, 0));
  m_source.Allocate(qx::ibpfMono8, 4, 2);
  std::memset(m_source.GetBufferPointer(), 0x11, 8);
  p->m_pCurrentLayout = &m_source;
  m_pDriver->GetTailFuncObj()->Execute(p);
  TakeCompletion();
  EXPECT_EQ(user[0], 0x55);
  EXPECT_EQ(p->m_pCurrentLayout, &m_source);
  p->GetImageBuffer()->UpdateProps();
  EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry 1/Image/Height").ReadInt(), 2);
}

// Catches a heap image not delivered into the application's buffer, or one
// that does not fit being copied anyway.
TEST_F(Delivery, HeapImageCopiedIntoUserBuffer) {
  qx::CProcHead* p = m_pDriver->GetRequest(2);
  unsigned char user[16];
  std::memset(user, 0x55, sizeof(user));
  p->GetUserLayout().SetBuffer(std::make_unique<qx::CUserSuppliedBuffer>(user, sizeof(user)));
  m_source.SetBuffer(std::make_unique<qx::CPoolBuffer>(0, false, 0));
  m_source.Allocate(qx::ibpfMono8, 3, 3);
  std::memset(m_source.GetBufferPointer(), 0x22, 9);
  p->m_pCurrentLayout = &m_source;
  m_pDriver->GetTailFuncObj()->Execute(p);
  EXPECT_EQ(TakeCompletion().result, 0);
  EXPECT_EQ(user[8], 0x22);
  EXPECT_EQ(user[9], 0x55);
  EXPECT_TRUE(p->m_userBufferInstalled);

  // An image larger than the user buffer is refused, not written past its end.
  p->m_userBufferInstalled = false;
  m_source.Allocate(qx::ibpfMono8, 5, 5);
  p->m_pCurrentLayout = &m_source;
  m_pDriver->GetTailFuncObj()->Execute(p);
  EXPECT_EQ(TakeCompletion().result, qx::rrNotEnoughMemory);
  EXPECT_EQ(user[9], 0x55);
}

} // namespace
} // namespace qxtest
