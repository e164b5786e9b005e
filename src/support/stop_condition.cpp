#include "support/stop_condition.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace qlm {

std::string_view StopReasonText(StopReason reason) {
  switch (reason) {
    case StopReason::Cancelled:
      return "cancelled";
    case StopReason::DeadlinePassed:
      return "deadline passed";
    case StopReason::None:
      break;
  }
  return {};
}

StopCondition StopCondition::Within(std::chrono::milliseconds limit, std::stop_token token) {
  StopCondition condition;
  condition.token = std::move(token);
  if (limit.count() > 0) {
    const Clock::time_point now = Clock::now();
    // A limit beyond the clock's range is no limit (compared in milliseconds,
    // which cannot overflow as nanoseconds would).
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    condition.deadline = limit < room ? now + limit : Clock::time_point::max();
  }
  return condition;
}

StopReason StopCondition::Reason() const {
  if (token.stop_requested()) return StopReason::Cancelled;
  if (deadline != Clock::time_point::max() && Clock::now() >= deadline) return StopReason::DeadlinePassed;
  return StopReason::None;
}

StopReason StopCondition::Sleep(std::chrono::milliseconds wait) const {
  const Clock::time_point now = Clock::now();
  const Clock::time_point until =
      deadline > now && wait < std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) ? now + wait
                                                                                                      : deadline;
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Wakes at once on a stop request (the token's own callback), else at `until`.
  woken.wait_until(lock, token, until, [] { return false; });
  return Reason();
}

}  // namespace qlm
