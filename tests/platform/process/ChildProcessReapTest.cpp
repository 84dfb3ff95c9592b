// The C library's waitpid and kill are stood in for in this test program only
// (its own executable): waitpid lingers after it has reaped a child, widening
// the moment in which a careless signal would reach an id that is free for
// reuse, and kill counts every signal sent to an id already reaped.
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace {

std::atomic<bool> lingerAfterReap{false};
std::mutex reapedMutex;
std::set<pid_t> reapedIds;
std::atomic<int> signalsToReapedIds{0};

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
  static const auto realWaitpid = real<pid_t (*)(pid_t, int*, int)>("waitpid");
  const pid_t result = realWaitpid(pid, status, options);
  if (result > 0) {
    {
      std::lock_guard lock(reapedMutex);
      reapedIds.insert(result);
    }
    if (lingerAfterReap) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return result;
}

extern "C" int kill(pid_t pid, int number) noexcept {
  static const auto realKill = real<int (*)(pid_t, int)>("kill");
  if (pid > 0 && number != 0) {
    std::lock_guard lock(reapedMutex);
    if (reapedIds.count(pid)) ++signalsToReapedIds;
  }
  return realKill(pid, number);
}

namespace korvane::process {
namespace {

TEST(ChildProcessReap, NoSignalReachesAnIdOnceItIsReaped) {
  lingerAfterReap = true;
  for (int round = 0; round < 3; ++round) {
    ChildProcess child;
    ASSERT_EQ(child.start("/bin/true", {}), std::nullopt);
    std::atomic<bool> waited{false};
    std::thread signaller([&] {
      while (!waited) {
        child.terminate();
        child.resume();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    child.waitForExit();
    waited = true;
    signaller.join();
  }
  lingerAfterReap = false;
  EXPECT_EQ(signalsToReapedIds, 0);
}

}  // namespace
}  // namespace korvane::process
