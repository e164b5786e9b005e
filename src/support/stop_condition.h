#pragma once
// When a long piece of work (a price query, a rate fetch) must end early: a
// person asked it to stop, or its deadline has passed. Handed down to every
// request and wait of the work, so none of them outlasts the work itself.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string_view>

namespace qlm {

// Why work ended before it was done.
enum class StopReason : std::uint8_t {
  None,            // it was not stopped
  Cancelled,       // a person asked it to stop
  DeadlinePassed,  // its deadline passed
};

// "cancelled", "deadline passed"; "" for None. Said in failure reasons.
std::string_view StopReasonText(StopReason reason);

struct StopCondition {
  using Clock = std::chrono::steady_clock;

  // Stops the work when a stop is requested on its source; a default token
  // never does.
  std::stop_token token;
  // The work ends when the clock reaches this; the far future by default.
  Clock::time_point deadline = Clock::time_point::max();

  // A condition that ends `limit` from now (a limit of 0 or below: none),
  // and whenever `token` is stopped.
  static StopCondition Within(std::chrono::milliseconds limit, std::stop_token token = {});

  // Whether the work must end now, and why; a stop request counts before the
  // deadline.
  StopReason Reason() const;
  bool Stopped() const { return Reason() != StopReason::None; }
  // Sleeps for `wait`, less when a stop is requested or the deadline comes
  // first; answers Reason() afterwards.
  StopReason Sleep(std::chrono::milliseconds wait) const;
};

}  // namespace qlm
