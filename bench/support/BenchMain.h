// The rows and the main of the filter benchmarks: a row's name ends in its frame size and thread count; main
// registers the rows, then runs the ones the command line asks for.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/BenchFrames.h"

namespace qxbench {

// "<head>/<frame>/1_thread" or "<head>/<frame>/all_threads".
inline std::string RowName(const std::string& head, const TFrame& frame, bool allThreads) {
  return head + "/" + frame.name + (allThreads ? "/all_threads" : "/1_thread");
}

// The rows "<route>/<implementation>/<frame>/<1_thread|all_threads>" of one route: every frame size, one
// thread then all threads, the implementations (each with a `name`) in the order given. Each row runs
// run(state, frame, implementation, allThreads) and is timed in real time.
template <class Impl, class Run>
void RegisterRouteRows(const std::string& route, const std::vector<Impl>& impls, Run run) {
  for (const TFrame& frame : kFrames) {
    for (bool all : {false, true}) {
      for (const Impl& impl : impls) {
        benchmark::RegisterBenchmark(RowName(route + "/" + impl.name, frame, all).c_str(),
                                     [=](benchmark::State& state) { run(state, frame, impl, all); })
            ->UseRealTime();
      }
    }
  }
}

// A benchmark program's main: registerRows, then the rows the command line selects.
inline int Main(int argc, char** argv, void (*registerRows)()) {
  registerRows();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qxbench
