// Reading the monitor row from a 2 GiB scan log whose last lines are path
// lines: the bytes read (through the reader and as the kernel counts them,
// /proc/self/io rchar) and the time per refresh.
#include "widget/FileReader.h"
#include "widget/RecentPathLines.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace korvane;

namespace {

std::uint64_t kernelReadBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// A sparse log (no disk space for the bulk) ending in real path lines, or one
// whose path line lies before a 100 MB run of NUL bytes (a tail damaged by a
// crash): then the whole file is walked back.
class HugeLog {
 public:
  explicit HugeLog(bool damagedTail = false) {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base && base[0] == '/' ? base : "/tmp") + "/korvane-bench-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) std::abort();
    if (damagedTail) {
      const std::string head = "/home/u/Downloads/a.pdf: OK\n";
      if (::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
          ::ftruncate(fd, off_t{100} << 20) != 0) {
        std::abort();
      }
      ::close(fd);
      return;
    }
    const off_t bulk = (off_t{2} << 30) - 4096;
    const std::string tail =
        "\n/home/u/Downloads/a.pdf: OK\n/home/u/Downloads/b.zip: OK\n/home/u/Downloads/c.exe: Eicar-Test-Signature "
        "FOUND\n"
        "/home/u/Downloads/d.txt: OK\n/home/u/Downloads/e.png: OK\n/home/u/Downloads/f.odt: OK\n";
    if (::ftruncate(fd, bulk) != 0 ||
        ::pwrite(fd, tail.data(), tail.size(), bulk) != static_cast<ssize_t>(tail.size())) {
      std::abort();
    }
    ::close(fd);
  }
  ~HugeLog() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void measureMonitorRow(benchmark::State& state, const HugeLog& log) {
  std::uint64_t readerBytes = 0;
  std::uint64_t fileLength = 0;
  const std::uint64_t kernelBefore = kernelReadBytes();
  for (auto _ : state) {
    auto reader = widget::FileReader::initWithFilePath(log.path());
    std::string lines = widget::recentPathLines(*reader);
    benchmark::DoNotOptimize(lines);
    readerBytes = reader->bytesRead();
    fileLength = reader->totalFileLength();
  }
  const std::uint64_t kernelBytes = kernelReadBytes() - kernelBefore;
  state.counters["file_bytes"] = static_cast<double>(fileLength);
  state.counters["bytes_read"] = static_cast<double>(readerBytes);
  // Every byte the process read per refresh, as the kernel counts it.
  state.counters["rchar_per_refresh"] = benchmark::Counter(static_cast<double>(kernelBytes),
                                                           benchmark::Counter::kAvgIterations);
}
void MonitorRowFromHugeLog(benchmark::State& state) {
  static HugeLog log;
  measureMonitorRow(state, log);
}
BENCHMARK(MonitorRowFromHugeLog)->Unit(benchmark::kMicrosecond);

void MonitorRowFromDamagedTail(benchmark::State& state) {
  static HugeLog log(true);
  measureMonitorRow(state, log);
}
BENCHMARK(MonitorRowFromDamagedTail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
