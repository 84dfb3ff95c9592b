// Rotating a 50 MB scan log (compress to LOG.0.bz2, start an empty log)
// against `bzip2 -1 -k` on the same file, alternating, five rounds each, in
// one run. Goal: the rotation's median at most 1.10 times bzip2's.
//   bench_log_rotation [FOLDER]   (default: a fresh folder under /tmp)
#include "platform/logs/LogRotation.h"
#include "platform/process/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kLogBytes = 50u * 1024 * 1024;
constexpr int kRounds = 5;

// Lines as the scanner writes them: a header now and then, mostly clean files.
std::string scanLog() {
  std::string text;
  // The extra 256 bytes hold the entry that crosses the limit, so the text does not have to be
  // moved while it grows.
  text.reserve(kLogBytes + 256);
  for (unsigned n = 0; text.size() < kLogBytes; ++n) {
    if (n % 5000 == 0)
      text +=
          "\n-------------------------------------------------------------------------------\n"
          "Scan started: Sun Dec 20 21:00:00 2026\n";
    // The text depends on n alone, so every run compresses the same log. The test for 7 comes
    // first: n = 21 gets .pdf although 3 divides it too.
    text += "/home/alex/Documents/project-" + std::to_string(n % 97) + "/src/module-" + std::to_string(n % 1013) +
            "/file-" + std::to_string(n) +
            (n % 7 == 0   ? ".pdf"
             : n % 3 == 0 ? ".txt"
                          : ".cpp");
    // Zero passes this test as well, so the first line is a detection, then one in every 4,099.
    text += n % 4099 == 0 ? ": Eicar-Signature FOUND\n" : ": OK\n";
  }
  return text;
}

// Both streams are closed on return, so the whole copy has been passed to the system before main
// calls sync.
void copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    char name[] = "/tmp/bench-log-rotation-XXXXXX";
    if (!mkdtemp(name)) return 1;
    folder = name;
  }
  const std::string source = folder + "/source.log";
  const std::string log = folder + "/korvane-scan.log";
  const std::string plain = folder + "/plain.log";
  {
    // The inner block closes the file before the first round copies it.
    std::ofstream out(source, std::ios::binary);
    out << scanLog();
  }
  logs::RotationLimits limits;  // the default 5120 KB
  std::vector<double> rotation, tool;
  for (int round = 0; round < kRounds; ++round) {
    // Each round starts without the previous round's output, so the rotation finds no older
    // archive in slot 0. In the first round most names do not exist and unlink simply fails.
    for (const auto& name : {log, logs::LogRotation::archivePath(log, 0), plain, plain + ".bz2"}) unlink(name.c_str());
    copyFile(source, log);
    copyFile(source, plain);
    // Writes the fresh copies out now, so that their pending disk writes do not fall into either
    // timing.
    sync();

    auto start = Clock::now();
    const auto result = logs::LogRotation::rotate(log, limits);
    rotation.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    // Any other outcome ends the run, since a round without a real rotation would distort the
    // median.
    if (result.outcome != logs::RotationResult::Outcome::Rotated) {
      std::fprintf(stderr, "rotation failed: %s\n", result.error.c_str());
      return 1;
    }

    start = Clock::now();
    // -k keeps the input as the rotation's rival needs no removal, and -f lets it replace an
    // existing output.
    const auto done = process::runToEnd("/bin/bzip2", {"-1", "-k", "-f", "--", plain});
    tool.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!done || done->status.code != 0) {
      std::fprintf(stderr, "bzip2 -1 failed\n");
      return 1;
    }
  }
  const double ratio = median(rotation) / median(tool);
  std::printf("50 MB log: rotation median %.3f s, bzip2 -1 median %.3f s, ratio %.3f (goal <= 1.10): %s\n",
              median(rotation), median(tool), ratio, ratio <= 1.10 ? "met" : "NOT met");
  std::printf("archive sizes: rotation %lld bytes, bzip2 -1 %lld bytes\n",
              static_cast<long long>(
                  std::ifstream(logs::LogRotation::archivePath(log, 0), std::ios::ate | std::ios::binary).tellg()),
              static_cast<long long>(std::ifstream(plain + ".bz2", std::ios::ate | std::ios::binary).tellg()));
  // A folder named on the command line keeps its files; only the one made here is removed.
  if (argc <= 1) process::runToEnd("/bin/rm", {"-rf", "--", folder});
  // Exit code 3 means measured but too slow, while 1 means that the measurement itself failed.
  return ratio <= 1.10 ? 0 : 3;
}
