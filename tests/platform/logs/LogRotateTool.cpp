// Rotates one log as a separate process, so that tests can kill a rotation
// part-way or run one as another user:
//   log_rotate_tool LOG LIMIT_KB [STEP]
// STEP (0..4, the order of RotationStep) ends the process at once, without
// any clean-up, right after that step.
#include "platform/logs/LogRotation.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  using namespace korvane::logs;
  if (argc < 3) {
    std::fputs("usage: log_rotate_tool LOG LIMIT_KB [STEP]\n", stderr);
    return 2;
  }
  RotationLimits limits;
  limits.sizeKilobytes = std::strtoull(argv[2], nullptr, 10);
  const int dieAfter = argc > 3 ? std::atoi(argv[3]) : -1;
  const auto result = LogRotation::rotate(argv[1], limits, [&](RotationStep step) {
    if (static_cast<int>(step) == dieAfter) _exit(9);
  });
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  return 0;
}
