// Benchmarks of the request engine: the round trip of one request through the worker, alone and from several
// application threads at once, and where a round trip's time goes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "driver/CImageLayout2D.h"
#include "driver/CProcHead.h"
#include "driver/CProcessingStepFactory.h"
#include "platform/proplib/qxPropHandling.h"
#include "tests/driver/DriverFakes.h"

// -------- calls into the property library, counted while a profile runs
//
// The benchmark stands in front of the library's entry points that the road uses: each counts its call while
// counting is on and hands it on to the library.
namespace {

enum LibraryCall { lcWrite, lcRead, lcQuery, lcMethod, lcDataLock, lcCallKinds };
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_calls[lcCallKinds];

template <class Function> Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void Count(LibraryCall kind) {
  if (g_counting.load(std::memory_order_relaxed)) g_calls[kind].fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {
int PropLibWriteValues(QxHandle property, const QxValBlock* blk, int index, int mode, const QxValRecord* extra,
                       int extraCount, int one) {
  static const auto next =
      Next<int (*)(QxHandle, const QxValBlock*, int, int, const QxValRecord*, int, int)>("PropLibWriteValues");
  Count(lcWrite);
  return next(property, blk, index, mode, extra, extraCount, one);
}
int PropLibReadValues(QxHandle property, QxValBlock* blk, int index, int one) {
  static const auto next = Next<int (*)(QxHandle, QxValBlock*, int, int)>("PropLibReadValues");
  Count(lcRead);
  return next(property, blk, index, one);
}
int PropLibGetComponentParam(QxHandle h, int selector, const QxValRecord* in, int inCount, QxValRecord* out,
                             int one) {
  static const auto next =
      Next<int (*)(QxHandle, int, const QxValRecord*, int, QxValRecord*, int)>("PropLibGetComponentParam");
  Count(lcQuery);
  return next(h, selector, in, inCount, out, one);
}
int PropLibCallMethod(QxHandle method, const QxValRecord* args, int argCount, int* result, int one) {
  static const auto next = Next<int (*)(QxHandle, const QxValRecord*, int, int*, int)>("PropLibCallMethod");
  Count(lcMethod);
  return next(method, args, argCount, result, one);
}
int PropLibLockData(int zero) {
  static const auto next = Next<int (*)(int)>("PropLibLockData");
  Count(lcDataLock);
  return next(zero);
}
}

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
// The targets: one thread's median round trip, and several threads' rate against one thread's.
constexpr double kTargetMedian_us = 15.0;
constexpr double kTargetThreadsFactor = 2.0;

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

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One thread's round trips per second, measured by the single-thread row.
std::atomic<double> g_oneThreadRate{0.0};

// The round trip (single, wait, unlock) through the worker with a node that completes at once, from one thread:
// median, 90th percentile and largest single round trip, against the target median.
void BM_RequestRoundTrip(benchmark::State& state) {
  Engine& engine = TheEngine();
  std::vector<double> samples;
  samples.reserve(1 << 20);
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    const Clock::time_point before = Clock::now();
    if (!engine.RoundTrip(0)) {
      state.SkipWithError("a round trip failed");
      break;
    }
    if (samples.size() < samples.capacity()) samples.push_back(Microseconds(Clock::now() - before));
  }
  const double elapsed_s = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetItemsProcessed(state.iterations());
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p90_us"] = samples[samples.size() * 9 / 10];
  state.counters["max_us"] = samples.back();
  state.counters["target_us"] = kTargetMedian_us;
  g_oneThreadRate = static_cast<double>(state.iterations()) / elapsed_s;
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime();

// Round trips of several application threads at once, each with its own control and result queue: the engine's
// rate (items_per_second) and its ratio to one thread's rate of the row above (x_one_thread, target 2).
void BM_RequestRoundTripThreads(benchmark::State& state) {
  Engine& engine = TheEngine();
  const int index = state.thread_index();
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!engine.RoundTrip(index)) {
      state.SkipWithError("a round trip failed");
      break;
    }
  }
  const double elapsed_s = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetItemsProcessed(state.iterations());
  if (index == 0 && g_oneThreadRate.load() > 0.0) {
    // Every thread runs as many round trips as thread 0, in about the same time.
    const double rate = static_cast<double>(state.iterations()) * state.threads() / elapsed_s;
    state.counters["x_one_thread"] = rate / g_oneThreadRate.load();
    state.counters["target_x"] = kTargetThreadsFactor;
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    state.counters["sleeps"] = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) /
                               (static_cast<double>(state.iterations()) * state.threads());
  }
}
int ThreadCount() { return static_cast<int>(std::min<unsigned>(kMaxThreads, std::max(2u, std::thread::hardware_concurrency()))); }
BENCHMARK(BM_RequestRoundTripThreads)->Threads(2)->Threads(4)->Threads(ThreadCount())->UseRealTime();

// Where one thread's round trip goes, per round trip: calls into the property library (value writes, value reads,
// other queries, explicit holds of its data lock) and how often its one data lock is taken in all (every call takes
// it once, the three method calls of the round trip included), the times the application thread and the driver's
// threads went to sleep (waits for a wake-up or a contended lock), the times a thread was preempted, and the CPU time
// of the whole process.
void BM_RequestRoundTripProfile(benchmark::State& state) {
  Engine& engine = TheEngine();
  for (auto& calls : g_calls) calls = 0;
  rusage before{}, beforeApp{};
  ::getrusage(RUSAGE_SELF, &before);
  ::getrusage(RUSAGE_THREAD, &beforeApp);
  g_counting = true;
  for (auto _ : state) {
    if (!engine.RoundTrip(0)) {
      state.SkipWithError("a round trip failed");
      break;
    }
  }
  g_counting = false;
  rusage after{}, afterApp{};
  ::getrusage(RUSAGE_THREAD, &afterApp);
  ::getrusage(RUSAGE_SELF, &after);
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  state.counters["writes"] = static_cast<double>(g_calls[lcWrite]) / n;
  state.counters["reads"] = static_cast<double>(g_calls[lcRead]) / n;
  state.counters["queries"] = static_cast<double>(g_calls[lcQuery]) / n;
  state.counters["data_locks"] = static_cast<double>(g_calls[lcDataLock]) / n;
  uint64_t libraryLocks = 0;
  for (const auto& calls : g_calls) libraryLocks += calls;
  state.counters["library_locks"] = static_cast<double>(libraryLocks) / n;
  const double appSleeps = static_cast<double>(afterApp.ru_nvcsw - beforeApp.ru_nvcsw);
  state.counters["app_sleeps"] = appSleeps / n;
  state.counters["driver_sleeps"] = (static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) - appSleeps) / n;
  state.counters["preempted"] = static_cast<double>(after.ru_nivcsw - before.ru_nivcsw) / n;
  state.counters["cpu_us"] = (seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                              seconds(before.ru_stime)) * 1e6 / n;
  state.counters["sys_us"] = (seconds(after.ru_stime) - seconds(before.ru_stime)) * 1e6 / n;
}
BENCHMARK(BM_RequestRoundTripProfile)->Iterations(20000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
