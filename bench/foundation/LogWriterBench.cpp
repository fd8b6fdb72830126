// Cost of a log message: a disabled level, the debugger line, and a line in an XML log file.
#include "foundation/DataDirectories.h"
#include "foundation/LogMsgWriter.h"
#include "platform/os/QxDebugOutput.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

void BM_DebuggerLine(benchmark::State& state) {
  LogBenchEnvironment env("<DebugWriter name=\"B\" flags=\"1000\" outputmask=\"10\" />");
  LogMsgWriter writer("B");
  for (auto _ : state) writer.writeError("%s: value %d\n", "bench", 42);
}
BENCHMARK(BM_DebuggerLine);

void BM_XmlFileLine(benchmark::State& state) {
  LogBenchEnvironment env(
      "<DebugWriter name=\"B\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/bench\" />");
  LogMsgWriter writer("B");
  for (auto _ : state) writer.writeError("%s: value %d\n", "bench", 42);
}
BENCHMARK(BM_XmlFileLine);

} // namespace

BENCHMARK_MAIN();
