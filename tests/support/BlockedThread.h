#pragma once
// The positive marker for "it waits": a thread of this process that sleeps in
// the kernel, as /proc says, while the test runs nothing that it waits for.
//
//   std::atomic<pid_t> worker{0};
//   std::thread t([&] { worker = test::currentThreadId(); loop.postAndWait(...); });
//   ASSERT_TRUE(test::waitUntilBlocked(worker));   // now it is in its wait
#include <atomic>
#include <chrono>
#include <sys/types.h>

namespace korvane::test {

// The calling thread's kernel id.
pid_t currentThreadId();
// Waits until the thread (its id, once set) is blocked ("S" in its stat);
// false when limit passes first.
bool waitUntilBlocked(const std::atomic<pid_t>& thread, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace korvane::test
