/*
 * Feeds progress lines from a second thread into a batch and checks what arrives through the event
 * loop on the test's thread. Lines may be merged into fewer deliveries, but their counts must add
 * up, and a flush must put pending lines ahead of whatever is posted after it. The recording
 * vectors have no lock, so the callbacks have to run inside the loop.
 */
#include "core/scan/ScanProgressBatch.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/runloop/EventLoop.h"

using namespace korvane;
using core::ScanProgressBatch;

namespace {
struct Delivery {
  std::string latest;
  std::size_t lines;
};
}  // namespace

TEST(ScanProgressBatch, EveryLineIsCountedAndTheLatestShownBeforeWhatFollowsTheFlush) {
  EventLoop loop;
  std::vector<Delivery> deliveries;
  std::vector<std::string> order;
  auto batch = ScanProgressBatch::make(loop, std::chrono::milliseconds(20), [&](const std::string& latest,
                                                                                 std::size_t lines) {
    deliveries.push_back({latest, lines});
    order.push_back("progress");
  });
  // With 20000 lines, the bound below allows fewer than 2000 deliveries.
  constexpr std::size_t kLines = 20000;
  std::thread scanner([&] {
    for (std::size_t i = 0; i < kLines; ++i) batch->add("/tmp/file" + std::to_string(i) + ": OK");
    batch->flush();
    loop.post([&] { order.push_back("finished"); });
  });
  ASSERT_TRUE(loop.runUntil([&] { return !order.empty() && order.back() == "finished"; }, std::chrono::seconds(60)));
  scanner.join();

  std::size_t counted = 0;
  for (const auto& d : deliveries) counted += d.lines;
  EXPECT_EQ(counted, kLines);
  ASSERT_FALSE(deliveries.empty());
  EXPECT_EQ(deliveries.back().latest, "/tmp/file19999: OK");
  // Gathered, not one hand-over a line.
  EXPECT_LT(deliveries.size(), kLines / 10);
  EXPECT_EQ(order.back(), "finished");
  // At least one delivery is certain here and each adds an entry before "finished", so the index
  // cannot wrap below zero.
  EXPECT_EQ(order[order.size() - 2], "progress");
}

TEST(ScanProgressBatch, AFlushWithNothingPendingDeliversNothing) {
  EventLoop loop;
  int deliveries = 0;
  auto batch = ScanProgressBatch::make(loop, std::chrono::milliseconds(20),
                                       [&](const std::string&, std::size_t) { ++deliveries; });
  // With no delivery to wait for, the thread itself has to end the loop.
  std::thread scanner([&] { batch->flush(); loop.quit(); });
  loop.run();
  scanner.join();
  EXPECT_EQ(deliveries, 0);
}
