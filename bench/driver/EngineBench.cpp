// Benchmarks of the request engine: one request round trip through the worker, and requests per second with all cores.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "driver/CImageLayout2D.h"
#include "driver/CProcHead.h"
#include "driver/CProcessingStepFactory.h"
#include "tests/driver/DriverFakes.h"

namespace {

// A capture node that completes every read at once, in the worker: the
// benchmark measures the engine, not a camera.
class ImmediateCaptureNode : public qx::CFuncObj {
public:
  explicit ImmediateCaptureNode(qx::CDriver* pDriver) : CFuncObj(pDriver) {}
  int Execute(qx::CProcHead* pRequest) override {
    qx::CImageLayout2D* pLayout = &static_cast<Data*>(GetData(pRequest->GetRequestNr()))->layout;
    m_pDriver->InstallBuffer(pRequest, pLayout, qx::ibpfMono8, 64, 48, false, 0, 0, 0);
    pRequest->m_pCurrentLayout = pLayout;
    pRequest->SetResult(0);
    return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
  }
  struct Data : CFuncObjData {
    qx::CImageLayout2D layout;
  };
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<Data>(); }
};

constexpr int kMaxThreads = 32;
constexpr int kRequestsPerThread = 4;

// One driver for the whole run, with one request control and one result
// queue per benchmark thread.
struct Engine {
  Engine() {
    std::string root = (std::filesystem::temp_directory_path() / "qxbench.XXXXXX").string();
    if (::mkdtemp(root.data()) != nullptr) {
      ::setenv("QX_PLATFORM_ROOT", root.c_str(), 1);
      m_root = root;
    }
    qx::CProcessingStepFactory::Set(nullptr);
    qxtest::FakeDeviceValues values;
    values.defaultRequestCount = kMaxThreads * kRequestsPerThread;
    values.resultQueueCount = kMaxThreads;
    values.makeCaptureNode = [](qx::CDriver* p) { return std::make_unique<ImmediateCaptureNode>(p); };
    m_pDevice = std::make_unique<qxtest::FakeDevice>(values);
    m_hDriverData = qxtest::FakeDriverInit(m_pDevice.get());
    for (int i = 0; i < kMaxThreads; ++i) {
      const std::string name = "Thread" + std::to_string(i);
      qx::ValueRecord args[3] = {qx::StringRecord(name.c_str()), qx::StringRecord("Base"), qx::IntRecord(0)};
      int result = 0;
      Method("CreateRequestControl@iss").CallMethod(&result, args, 3);
      CCompHandle((CCompHandle(args[2].v.i).GetListID() << 16) | 3).WriteInt(i);
    }
    m_single = Method("ImageRequestSingle@ii");
    m_waitFor = Method("ImageRequestWaitFor@iii");
    m_unlock = Method("ImageRequestUnlock@ii");
  }
  ~Engine() {
    qx::DestroyDriverInstance(m_hDriverData);
    m_pDevice.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  CCompHandle Method(const std::string& name) const {
    return CCompHandle::FindComponent(CCompHandle(m_hDriverData), "Methods/" + name);
  }
  // Single, wait, unlock with the control and result queue of `index`.
  bool RoundTrip(int index) const {
    int result = 0;
    // Control 0 is "Base"; the thread controls follow it.
    qx::ValueRecord control = qx::IntRecord(index + 1);
    m_single.CallMethod(&result, &control, 1);
    if (result < 0) return false;
    qx::ValueRecord wait[2] = {qx::IntRecord(5000), qx::IntRecord(index)};
    int n = 0;
    m_waitFor.CallMethod(&n, wait, 2);
    if (n < 0) return false;
    qx::ValueRecord unlock = qx::IntRecord(n);
    m_unlock.CallMethod(&result, &unlock, 1);
    return result == 0;
  }

  std::string m_root;
  std::unique_ptr<qxtest::FakeDevice> m_pDevice;
  int m_hDriverData = -1;
  CCompHandle m_single{-1}, m_waitFor{-1}, m_unlock{-1};
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// The cost of one request's round trip (single, wait, unlock) through the
// worker, with a node that completes at once; with more threads, requests per
// second of the whole engine (items_per_second).
void BM_RequestRoundTrip(benchmark::State& state) {
  Engine& engine = TheEngine();
  const int index = state.thread_index();
  for (auto _ : state) {
    if (!engine.RoundTrip(index)) {
      state.SkipWithError("a round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime();
BENCHMARK(BM_RequestRoundTrip)
    ->Threads(static_cast<int>(std::min<unsigned>(kMaxThreads, std::max(1u, std::thread::hardware_concurrency()))))
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
