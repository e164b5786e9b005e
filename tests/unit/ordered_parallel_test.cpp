#include "support/ordered_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qlm {
namespace {

// Jobs that finish in reverse order are still delivered in job order, and no
// more than the cap run at once.
TEST(RunOrdered, DeliversInJobOrderWithinTheCap) {
  for (int cap : {1, 2, 6, 24, 100}) {
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::vector<int> delivered;
    const std::thread::id caller = std::this_thread::get_id();
    bool deliveredOnCaller = true;
    RunOrdered<std::string>(
        24, cap,
        [&](int i) {
          const int now = ++running;
          int seen = mostRunning.load();
          while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200 * (24 - i)));
          --running;
          return std::to_string(i);
        },
        [&](int i, std::string&& result) {
          deliveredOnCaller = deliveredOnCaller && std::this_thread::get_id() == caller;
          EXPECT_EQ(result, std::to_string(i));
          delivered.push_back(i);
        });
    std::vector<int> expected;
    for (int i = 0; i < 24; ++i) expected.push_back(i);
    EXPECT_EQ(delivered, expected) << "cap " << cap;
    EXPECT_LE(mostRunning.load(), std::max(1, cap)) << "cap " << cap;
    EXPECT_TRUE(deliveredOnCaller) << "cap " << cap;
  }
}

// One at a time is a plain loop: each job is delivered before the next starts.
TEST(RunOrdered, OneAtATimeInterleavesWorkAndDelivery) {
  std::vector<std::string> log;
  RunOrdered<int>(
      3, 1, [&](int i) { log.push_back("work " + std::to_string(i)); return i; },
      [&](int i, int&&) { log.push_back("deliver " + std::to_string(i)); });
  EXPECT_EQ(log, (std::vector<std::string>{"work 0", "deliver 0", "work 1", "deliver 1", "work 2", "deliver 2"}));
}

TEST(RunOrdered, NoJobsNoCalls) {
  int calls = 0;
  RunOrdered<int>(0, 6, [&](int) { ++calls; return 0; }, [&](int, int&&) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace qlm
