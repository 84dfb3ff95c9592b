// Detections listed: 10,000 detections (one in five reported twice) added to
// the infected list, with the infection tag written on real files as the main
// application does, and 100,000 without files to show the cost stays linear.
// Goal: 10,000 detections listed in well under a second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/infected/InfectedFileActions.h"
#include "tests/support/TempDir.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> detectionPaths(const std::string& folder, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(folder + "/sub" + std::to_string(i % 100) + "/file " + std::to_string(i) + ".bin");
    if (i % 5 == 0) paths.push_back(paths.back());  // reported again
  }
  return paths;
}

double secondsToList(const std::vector<std::string>& paths, bool tag) {
  core::InfectedList list;
  core::InfectedActionsEnvironment environment;
  environment.policy.tagFiles = tag;
  core::InfectedFileActions actions(list, std::move(environment));
  const auto start = Clock::now();
  for (const auto& path : paths) actions.recordDetection(path, "Korvane.Bench.Signature");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  test::TempDir temp;
  const auto withFiles = detectionPaths(temp.path(), 10'000);
  for (int i = 0; i < 100; ++i) test::makeFolder(temp / ("sub" + std::to_string(i)));
  for (const auto& path : withFiles) test::writeFile(path, "x");

  const double tagged = secondsToList(withFiles, true);
  const double listed = secondsToList(withFiles, false);
  const double large = secondsToList(detectionPaths("/nowhere", 100'000), false);

  std::printf("10,000 detections, tagged on disk:  %.3f s\n", tagged);
  std::printf("10,000 detections, list only:       %.4f s\n", listed);
  std::printf("100,000 detections, list only:      %.4f s (%.1f x the 10,000)\n", large, large / listed);
  const bool met = tagged < 1.0;
  std::printf("goal (10,000 under 1 s): %s\n", met ? "met" : "NOT met");
  return met ? EXIT_SUCCESS : EXIT_FAILURE;
}
