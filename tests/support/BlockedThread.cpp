/*
 * Lets a test wait until another thread of its process sleeps in the kernel, by reading that
 * thread's stat file in /proc about once a millisecond until the state is S or the limit passes.
 */
#include "tests/support/BlockedThread.h"

#include <fstream>
#include <iterator>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace korvane::test {

pid_t currentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool waitUntilBlocked(const std::atomic<pid_t>& thread, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const pid_t id = thread.load()) {
      std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
      const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // The state follows the name, which may hold anything but ends in ')'.
      const auto end = text.rfind(')');
      // In "12 (a) b) S 1" the last ')' is at 8, so the state is at 10. An empty text gives npos
      // and another try.
      if (end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S') return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace korvane::test
