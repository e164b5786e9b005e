// libFuzzer target: the Retry-After reader (RetryWait), from a throttled
// answer's header value to the wait before the one retry.
// Checks: the wait is never negative nor longer than kMaxRetryWait; blanks
// and tabs around the value change nothing; whole seconds wait that long
// (capped), however many digits; anything else (a date, a sign, a point,
// an empty value) waits kDefaultRetryWait.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "prices/price_query.h"

using qlm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::chrono::milliseconds wait = qlm::RetryWait(value);
  Check(wait.count() >= 0 && wait <= qlm::kMaxRetryWait);
  Check(qlm::RetryWait(" \t" + std::string(value) + "\t ") == wait);

  std::string_view trimmed = value;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
  bool digits = !trimmed.empty();
  for (const char c : trimmed) digits = digits && c >= '0' && c <= '9';
  if (!digits) {
    Check(wait == qlm::kDefaultRetryWait);
    return 0;
  }
  // The seconds, saturating: a number beyond the cap waits the cap.
  const std::uint64_t cap = std::chrono::duration_cast<std::chrono::seconds>(qlm::kMaxRetryWait).count();
  std::uint64_t seconds = 0;
  for (const char c : trimmed) {
    seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
    if (seconds > cap) seconds = cap + 1;
  }
  Check(wait == std::chrono::seconds(seconds > cap ? cap : seconds));
  return 0;
}
