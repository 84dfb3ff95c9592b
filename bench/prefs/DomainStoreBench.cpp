// The preferences store's costs that users feel:
//   - committing the shared domain when it holds 1,000 exclusion records
//     (goal: median at most 5 ms on a 2-core machine; the commit syncs to disk);
//   - reading from a domain nobody changed, which must not parse the file again
//     (the "parses/read" counter stays 0), both long after the last change and
//     just after it, when the store compares bytes instead of trusting the stamp.
// Runs in a fresh folder under $TMPDIR (or /tmp); point TMPDIR at the file
// system of ~/.config to measure there.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/prefs/UserDefaults.h"

using namespace korvane;
using plist::Array;
using plist::Dictionary;
using plist::Value;

namespace {

constexpr const char* kDomain = "org.korvane.Korvane";

class Folder {
 public:
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/korvane-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Value exclusions(int count) {
  Array records;
  for (int i = 0; i < count; ++i) {
    records.push_back(Value(Dictionary{
        {"excludePattern", Value("~/Projects/build-" + std::to_string(i) + "/cache")},
        {"excludeEnabled", Value(true)},
        {"excludeRegEx", Value(false)},
        {"excludeComments", Value(std::string("added from the infected list"))},
    }));
  }
  return Value(std::move(records));
}

std::shared_ptr<prefs::DomainStore> storeWithExclusions(const Folder& folder) {
  auto store = prefs::DomainStore::atFolder(folder.path());
  if (store->commit(kDomain, {{"ExcludePatterns", exclusions(1000)}, {"LogScans", Value(true)}})) std::abort();
  return store;
}

void BM_CommitDomainWith1000Exclusions(benchmark::State& state) {
  Folder folder;
  auto store = storeWithExclusions(folder);
  prefs::UserDefaults defaults(kDomain, store);
  std::int64_t counter = 0;
  for (auto _ : state) {
    defaults.set("Donate Rotate", Value(++counter));
    if (auto error = defaults.synchronize()) state.SkipWithError(error->c_str());
  }
}
BENCHMARK(BM_CommitDomainWith1000Exclusions)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void readUnchanged(benchmark::State& state, bool settled) {
  Folder folder;
  auto writer = storeWithExclusions(folder);
  auto reader = prefs::DomainStore::atFolder(folder.path());
  reader->read(kDomain, "LogScans");  // the first read parses
  if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  const auto before = reader->parseCount();
  for (auto _ : state) benchmark::DoNotOptimize(reader->read(kDomain, "LogScans"));
  state.counters["parses/read"] = benchmark::Counter(static_cast<double>(reader->parseCount() - before) /
                                                     static_cast<double>(state.iterations()));
}

void BM_ReadUnchangedDomain(benchmark::State& state) { readUnchanged(state, true); }
BENCHMARK(BM_ReadUnchangedDomain)->Unit(benchmark::kMicrosecond);

void BM_ReadJustCommittedDomain(benchmark::State& state) { readUnchanged(state, false); }
BENCHMARK(BM_ReadJustCommittedDomain)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
