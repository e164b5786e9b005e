// When long work must end: a stop request, a deadline, and the waits that
// either must cut short.
#include "support/stop_condition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qlm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(StopCondition, SaysWhyWorkMustEnd) {
  EXPECT_EQ(StopCondition().Reason(), StopReason::None);
  EXPECT_EQ(StopCondition::Within(0ms).deadline, Clock::time_point::max());  // 0: no deadline
  EXPECT_EQ(StopCondition::Within(-5ms).deadline, Clock::time_point::max());
  EXPECT_EQ(StopCondition::Within(std::chrono::milliseconds::max()).deadline, Clock::time_point::max());
  EXPECT_EQ(StopCondition::Within(60s).Reason(), StopReason::None);

  StopCondition passed;
  passed.deadline = Clock::now() - 1ms;
  EXPECT_EQ(passed.Reason(), StopReason::DeadlinePassed);
  std::stop_source source;
  passed.token = source.get_token();
  source.request_stop();
  EXPECT_EQ(passed.Reason(), StopReason::Cancelled);  // the person's stop says more

  EXPECT_EQ(StopReasonText(StopReason::Cancelled), "cancelled");
  EXPECT_EQ(StopReasonText(StopReason::DeadlinePassed), "deadline passed");
  EXPECT_EQ(StopReasonText(StopReason::None), "");
}

TEST(StopCondition, ASleepEndsAtAStopOrTheDeadline) {
  // A stop from another thread wakes a sleep of a minute.
  std::stop_source source;
  const StopCondition stoppable = StopCondition::Within(0ms, source.get_token());
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    source.request_stop();
  });
  Clock::time_point start = Clock::now();
  EXPECT_EQ(stoppable.Sleep(60s), StopReason::Cancelled);
  EXPECT_LT(Clock::now() - start, 30s);
  stopper.join();

  // The deadline comes before the end of the sleep.
  start = Clock::now();
  EXPECT_EQ(StopCondition::Within(100ms).Sleep(60s), StopReason::DeadlinePassed);
  EXPECT_GE(Clock::now() - start, 100ms);
  EXPECT_LT(Clock::now() - start, 30s);

  // Neither: the whole sleep.
  start = Clock::now();
  EXPECT_EQ(StopCondition::Within(60s).Sleep(20ms), StopReason::None);
  EXPECT_GE(Clock::now() - start, 20ms);
}

}  // namespace
}  // namespace qlm
