// Cost of a log message (a disabled level, the debugger line, a line in an XML log file) and of the machine-wide
// named objects every message takes, beside one plain system call.
#include "foundation/CSyncObj.h"
#include "foundation/DataDirectories.h"
#include "foundation/LogMsgWriter.h"
#include "platform/os/QxDebugOutput.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A private platform root with a debug-flags file, and a debugger sink that drops the text.
class LogBenchEnvironment {
public:
  explicit LogBenchEnvironment(const std::string& writers) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxbench.XXXXXX").string();
    root_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::filesystem::temp_directory_path().string();
    ::setenv("QX_PLATFORM_ROOT", root_.c_str(), 1);
    const std::string logs = qx::GetLogDirectory();
    std::filesystem::create_directories(logs);
    std::ofstream(logs + "/qxDebugFlags.qxd") << "<DebugWriterList>" << writers << "</DebugWriterList>";
    previous_ = qxos::SetDebugOutputSink([](std::string_view) {});
  }
  ~LogBenchEnvironment() {
    qxos::SetDebugOutputSink(std::move(previous_));
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

private:
  std::string root_;
  qxos::DebugOutputSink previous_;
};

// A level whose bit is clear returns before locking or formatting.
void BM_DisabledLevel(benchmark::State& state) {
  LogBenchEnvironment env("<DebugWriter name=\"B\" flags=\"1000\" outputmask=\"10\" />");
  LogMsgWriter writer("B");
  for (auto _ : state) writer.writeInformation("%s: value %d\n", "bench", 42);
}
BENCHMARK(BM_DisabledLevel);

// A line to the debugger output (the sink drops it): the target is 3 us.
void BM_DebuggerLine(benchmark::State& state) {
  LogBenchEnvironment env("<DebugWriter name=\"B\" flags=\"1000\" outputmask=\"10\" />");
  LogMsgWriter writer("B");
  for (auto _ : state) writer.writeError("%s: value %d\n", "bench", 42);
  state.counters["target_ns"] = 3000;
}
BENCHMARK(BM_DebuggerLine);

void BM_XmlFileLine(benchmark::State& state) {
  LogBenchEnvironment env(
      "<DebugWriter name=\"B\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/bench\" />");
  LogMsgWriter writer("B");
  for (auto _ : state) writer.writeError("%s: value %d\n", "bench", 42);
}
BENCHMARK(BM_XmlFileLine);

// One system call that does nothing: the price every lock below would pay per system call.
void BM_SystemCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(::syscall(SYS_getppid));
}
BENCHMARK(BM_SystemCall);

// Uncontended lock and unlock of the machine-wide mutex of every message, and of an unnamed one.
void BM_MutexLockUnlock(benchmark::State& state) {
  LogBenchEnvironment env("");
  qx::CMutex mutex(state.range(0) != 0 ? "qxStdOutWriteLock" : nullptr);
  for (auto _ : state) {
    mutex.Lock();
    mutex.Unlock();
  }
  state.SetLabel(state.range(0) != 0 ? "named" : "unnamed");
}
BENCHMARK(BM_MutexLockUnlock)->Arg(1)->Arg(0);

// A unit taken from and given back to a named semaphore (the user count of a log file).
void BM_NamedSemaphoreWaitRelease(benchmark::State& state) {
  LogBenchEnvironment env("");
  qx::CSemaphore semaphore(1, 1, "bench semaphore");
  for (auto _ : state) {
    semaphore.Wait(0);
    semaphore.Release(1);
  }
}
BENCHMARK(BM_NamedSemaphoreWaitRelease);

} // namespace

BENCHMARK_MAIN();
