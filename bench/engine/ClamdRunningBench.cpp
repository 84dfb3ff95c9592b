// clamdRunning walks the whole process table; the monitor asks it every second.
// Goal: at most 10 ms with 2,000 processes. The benchmark starts 2,000 sleeping
// children of its own, measures, and ends them by their pids.
#include "core/engine/KVEngineChecker.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessTable.h"
#include "platform/runloop/EventLoop.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace korvane;

class QuietDelegate : public core::KVEngineCheckerDelegate {
 public:
  void engineNotFound() override {}
  void engineCheckFailedTryAgain() override {}
  void engineFoundWithVersionString(const std::string&) override {}
  void needToUpdateDB() override {}
  void needToUpdateEngine() override {}
  bool updaterNeedsExit1FreshclamFlag() override { return false; }
  void setUpdaterNeedsExit1FreshclamFlag(bool) override {}
  bool engineSupportsFileListFlag() const override { return false; }
  void setEngineSupportsFileListFlag(bool) override {}
  std::string engineShortVersionString() override { return {}; }
  void setEngineShortVersionString(const std::string&) override {}
  bool useClamd() const override { return true; }
  std::optional<std::string> enginePath() const override { return "/nonexistent"; }
};

constexpr int kChildren = 2000;

void BM_ClamdRunning(benchmark::State& state) {
  QuietDelegate delegate;
  EventLoop loop;
  core::KVEngineChecker checker(delegate, loop, {"Korvane Sentry", KORVANE_VERSION});
  for (auto _ : state) benchmark::DoNotOptimize(checker.clamdRunning());
}

// The worst case: no process matches, so every exe link of the table is read.
void BM_ContainsSearchWithoutMatch(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(process::ProcessTable::anyExecutablePathContains("no path holds this \x01"));
}

// For comparison: the same reading on one thread.
void BM_FullProcessTableWalk(benchmark::State& state) {
  std::size_t seen = 0;
  for (auto _ : state) {
    seen = 0;
    benchmark::DoNotOptimize(
        process::ProcessTable::anyExecutablePath([&](const std::string&) { return ++seen, false; }));
  }
  state.counters["processes"] = static_cast<double>(seen);
}

// Wall time is the goal (the caller waits); the CPU column counts every thread.
BENCHMARK(BM_ClamdRunning)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ContainsSearchWithoutMatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FullProcessTableWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  // Each child holds a pidfd here; make room for them.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  std::vector<std::unique_ptr<process::ChildProcess>> children;
  process::SpawnOptions quiet;
  quiet.output = process::Stream::Null;
  quiet.error = process::Stream::Null;
  for (int i = 0; i < kChildren; ++i) {
    auto child = std::make_unique<process::ChildProcess>();
    if (auto failure = child->start("/bin/sleep", {"600"}, quiet)) {
      std::fprintf(stderr, "could start only %d children: %s\n", i, failure->c_str());
      break;
    }
    children.push_back(std::move(child));
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (auto& child : children) child->terminate();
  for (auto& child : children) child->waitForExit();
  return 0;
}
