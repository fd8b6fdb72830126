// Benchmarks of the request engine: the round trip of one request through the worker, alone and from several
// application threads at once, and where a round trip's time goes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <linux/perf_event.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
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
// Operations on the pthread mutexes of the whole process (the queues', the C++ library's): takings, and tries that
// found the mutex held. The library's data lock and the driver's critical sections are locks of their own
// (qxos::SpinningMutex), which these do not see; the library's are counted by its entry points.
enum MutexCall { mcTaken, mcBusy, mcCallKinds };
std::atomic<uint64_t> g_mutexCalls[mcCallKinds];
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_calls[lcCallKinds];

template <class Function> Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The same calls while several threads run round trips, counted per thread on cache lines of their own (a shared
// counter would make every call of every thread wait for that line).
struct alignas(64) CallStripe {
  std::atomic<uint64_t> calls[lcCallKinds];
};
constexpr size_t kStripes = 64;
CallStripe g_stripes[kStripes];
std::atomic<size_t> g_nextStripe{0};
std::atomic<bool> g_countingStriped{false};

void Count(LibraryCall kind) {
  if (g_counting.load(std::memory_order_relaxed)) g_calls[kind].fetch_add(1, std::memory_order_relaxed);
  if (g_countingStriped.load(std::memory_order_relaxed)) {
    thread_local const size_t stripe = g_nextStripe.fetch_add(1, std::memory_order_relaxed) % kStripes;
    g_stripes[stripe].calls[kind].fetch_add(1, std::memory_order_relaxed);
  }
}

// The striped counts of `kind` since the last call, cleared.
uint64_t TakeStriped(LibraryCall kind) {
  uint64_t total = 0;
  for (CallStripe& stripe : g_stripes) total += stripe.calls[kind].exchange(0, std::memory_order_relaxed);
  return total;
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
// Every pthread mutex of the process is taken through these two (std::mutex included); they count and hand on
// to the C library's (found on first use; no lock is taken on the way).
using MutexFunction = int (*)(pthread_mutex_t*);
std::atomic<MutexFunction> g_nextLock{nullptr}, g_nextTryLock{nullptr};
MutexFunction NextMutexFunction(std::atomic<MutexFunction>& next, const char* name) {
  MutexFunction function = next.load(std::memory_order_acquire);
  if (function == nullptr) {
    function = reinterpret_cast<MutexFunction>(::dlsym(RTLD_NEXT, name));
    next.store(function, std::memory_order_release);
  }
  return function;
}
int pthread_mutex_lock(pthread_mutex_t* mutex) {
  const int result = NextMutexFunction(g_nextLock, "pthread_mutex_lock")(mutex);
  if (g_counting.load(std::memory_order_relaxed)) g_mutexCalls[mcTaken].fetch_add(1, std::memory_order_relaxed);
  return result;
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  const int result = NextMutexFunction(g_nextTryLock, "pthread_mutex_trylock")(mutex);
  if (g_counting.load(std::memory_order_relaxed)) {
    g_mutexCalls[result == 0 ? mcTaken : mcBusy].fetch_add(1, std::memory_order_relaxed);
  }
  return result;
}
int PropLibLockData(int zero) {
  static const auto next = Next<int (*)(int)>("PropLibLockData");
  Count(lcDataLock);
  return next(zero);
}
}

namespace {

// -------- system calls of every thread of the process, counted by the kernel's trace points
//
// Opened on the threads that exist when counting starts (the worker among them); reads -1 where the kernel does
// not let this process count them (the trace points need root or a low perf_event_paranoid).
class SystemCallCount {
public:
  // `event` is a trace point below events/ of the kernel's trace file system, e.g. "raw_syscalls/sys_enter".
  explicit SystemCallCount(const char* event) {
    int id = -1;
    for (const char* root : {"/sys/kernel/tracing/events/", "/sys/kernel/debug/tracing/events/"}) {
      std::ifstream file(std::string(root) + event + "/id");
      if (file >> id) break;
      id = -1;
    }
    if (id < 0) return;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return;
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      perf_event_attr attr{};
      attr.size = sizeof(attr);
      attr.type = PERF_TYPE_TRACEPOINT;
      attr.config = static_cast<uint64_t>(id);
      const long fd = ::syscall(SYS_perf_event_open, &attr, std::atoi(entry->d_name), -1, -1, 0);
      if (fd < 0) {
        Close();
        break;
      }
      m_fds.push_back(static_cast<int>(fd));
    }
    ::closedir(tasks);
  }
  ~SystemCallCount() { Close(); }
  SystemCallCount(const SystemCallCount&) = delete;
  SystemCallCount& operator=(const SystemCallCount&) = delete;
  // The calls since construction, or -1.
  double Read() const {
    if (m_fds.empty()) return -1.0;
    uint64_t total = 0;
    for (const int fd : m_fds) {
      uint64_t value = 0;
      if (::read(fd, &value, sizeof(value)) != sizeof(value)) return -1.0;
      total += value;
    }
    return static_cast<double>(total);
  }

private:
  void Close() {
    for (const int fd : m_fds) ::close(fd);
    m_fds.clear();
  }
  std::vector<int> m_fds;
};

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

// The round trip (single, wait, unlock) through the worker with a node that completes at once, from one thread:
// median, 90th percentile and largest single round trip, against the target median.
void BM_RequestRoundTrip(benchmark::State& state) {
  Engine& engine = TheEngine();
  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const Clock::time_point before = Clock::now();
    if (!engine.RoundTrip(0)) {
      state.SkipWithError("a round trip failed");
      break;
    }
    if (samples.size() < samples.capacity()) samples.push_back(Microseconds(Clock::now() - before));
  }
  state.SetItemsProcessed(state.iterations());
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p90_us"] = samples[samples.size() * 9 / 10];
  state.counters["max_us"] = samples.back();
  state.counters["target_us"] = kTargetMedian_us;
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime();

// Round trips from `threads` application threads at once (each with its own control and result queue) until
// `until`: their count.
int64_t RoundTripsUntil(Engine& engine, int threads, Clock::time_point until, std::atomic<bool>& failed) {
  std::atomic<int64_t> total{0};
  const auto run = [&](int index) {
    int64_t count = 0;
    while (Clock::now() < until && !failed.load(std::memory_order_relaxed)) {
      if (!engine.RoundTrip(index)) failed = true;
      ++count;
    }
    total += count;
  };
  std::vector<std::thread> team;
  for (int i = 1; i < threads; ++i) team.emplace_back(run, i);
  run(0);
  for (auto& thread : team) thread.join();
  return total.load();
}

// Several application threads against one, in the same run: each iteration runs one thread's round trips for
// 25 ms, then N threads' for 25 ms. threads_per_s is N threads' rate; one_thread_per_s the rate of the one
// thread's phases, x_one_thread their ratio (target_x 2), sleeps the voluntary context switches per round trip of
// the N threads' phases, writes and library_locks the library's value writes and takings of its lock per round trip
// of those phases (all threads, the worker's included; a method call takes it only the first time its thread calls
// that method, so method calls are not counted).
void BM_RequestRoundTripThreads(benchmark::State& state) {
  Engine& engine = TheEngine();
  const int threads = static_cast<int>(state.range(0));
  constexpr auto kPhase = std::chrono::milliseconds(25);
  std::atomic<bool> failed{false};
  int64_t one = 0, many = 0;
  double oneSeconds = 0.0, manySeconds = 0.0, sleeps = 0.0, writes = 0.0, libraryLocks = 0.0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    one += RoundTripsUntil(engine, 1, start + kPhase, failed);
    oneSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    for (int kind = 0; kind < lcCallKinds; ++kind) TakeStriped(static_cast<LibraryCall>(kind));
    g_countingStriped = true;
    start = Clock::now();
    many += RoundTripsUntil(engine, threads, start + kPhase, failed);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_countingStriped = false;
    for (int kind = 0; kind < lcCallKinds; ++kind) {
      const double calls = static_cast<double>(TakeStriped(static_cast<LibraryCall>(kind)));
      if (kind != lcMethod) libraryLocks += calls;
      if (kind == lcWrite) writes += calls;
    }
    manySeconds += seconds;
    state.SetIterationTime(seconds);
    ::getrusage(RUSAGE_SELF, &after);
    sleeps += static_cast<double>(after.ru_nvcsw - before.ru_nvcsw);
    if (failed) {
      state.SkipWithError("a round trip failed");
      break;
    }
  }
  state.counters["threads_per_s"] = static_cast<double>(many) / manySeconds;
  state.counters["one_thread_per_s"] = static_cast<double>(one) / oneSeconds;
  state.counters["x_one_thread"] = (static_cast<double>(many) / manySeconds) / (static_cast<double>(one) / oneSeconds);
  state.counters["target_x"] = kTargetThreadsFactor;
  state.counters["sleeps"] = sleeps / static_cast<double>(std::max<int64_t>(1, many));
  state.counters["writes"] = writes / static_cast<double>(std::max<int64_t>(1, many));
  state.counters["library_locks"] = libraryLocks / static_cast<double>(std::max<int64_t>(1, many));
}
int ThreadCount() { return static_cast<int>(std::min<unsigned>(kMaxThreads, std::max(2u, std::thread::hardware_concurrency()))); }
BENCHMARK(BM_RequestRoundTripThreads)->ArgName("threads")->Arg(2)->Arg(4)->Arg(ThreadCount())->Iterations(8)->UseManualTime();

// Where one thread's round trip goes, per round trip: calls into the property library (value writes, value reads,
// other queries, explicit holds of its data lock, method calls) and how often its one data lock is taken in all
// (every call but a method call takes it once; a method call only the first time its thread calls the method),
// the times the application thread and the driver's
// threads went to sleep (waits for a wake-up or a contended lock), the times a thread was preempted, the pthread
// mutexes the process took (mutex_locks) and the tries that found one held (mutex_busy), the system calls of all its threads
// (syscalls, futex among them) and the CPU time of the whole process (cpu_us, sys_us) and of the application thread
// (app_cpu_us). The counts do not depend on how busy the machine is as much as the times do.
void BM_RequestRoundTripProfile(benchmark::State& state) {
  Engine& engine = TheEngine();
  for (auto& calls : g_calls) calls = 0;
  for (auto& calls : g_mutexCalls) calls = 0;
  const SystemCallCount systemCalls("raw_syscalls/sys_enter");
  const SystemCallCount futexCalls("syscalls/sys_enter_futex");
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
  const double syscalls = systemCalls.Read();
  const double futexes = futexCalls.Read();
  rusage after{}, afterApp{};
  ::getrusage(RUSAGE_THREAD, &afterApp);
  ::getrusage(RUSAGE_SELF, &after);
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  state.counters["writes"] = static_cast<double>(g_calls[lcWrite]) / n;
  state.counters["reads"] = static_cast<double>(g_calls[lcRead]) / n;
  state.counters["queries"] = static_cast<double>(g_calls[lcQuery]) / n;
  state.counters["data_locks"] = static_cast<double>(g_calls[lcDataLock]) / n;
  state.counters["methods"] = static_cast<double>(g_calls[lcMethod]) / n;
  uint64_t libraryLocks = 0;
  for (int kind = 0; kind < lcCallKinds; ++kind) {
    if (kind != lcMethod) libraryLocks += g_calls[kind];
  }
  state.counters["library_locks"] = static_cast<double>(libraryLocks) / n;
  state.counters["mutex_locks"] = static_cast<double>(g_mutexCalls[mcTaken]) / n;
  state.counters["mutex_busy"] = static_cast<double>(g_mutexCalls[mcBusy]) / n;
  // The system calls of all threads (a few of them the benchmark's own getrusage), futex waits and wakes among them.
  state.counters["syscalls"] = syscalls < 0 ? -1.0 : syscalls / n;
  state.counters["futex"] = futexes < 0 ? -1.0 : futexes / n;
  const double appSleeps = static_cast<double>(afterApp.ru_nvcsw - beforeApp.ru_nvcsw);
  state.counters["app_sleeps"] = appSleeps / n;
  state.counters["driver_sleeps"] = (static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) - appSleeps) / n;
  state.counters["preempted"] = static_cast<double>(after.ru_nivcsw - before.ru_nivcsw) / n;
  state.counters["cpu_us"] = (seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                              seconds(before.ru_stime)) * 1e6 / n;
  state.counters["app_cpu_us"] = (seconds(afterApp.ru_utime) + seconds(afterApp.ru_stime) -
                                  seconds(beforeApp.ru_utime) - seconds(beforeApp.ru_stime)) * 1e6 / n;
  state.counters["sys_us"] = (seconds(after.ru_stime) - seconds(before.ru_stime)) * 1e6 / n;
}
BENCHMARK(BM_RequestRoundTripProfile)->Iterations(20000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
