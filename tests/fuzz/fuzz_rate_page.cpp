// libFuzzer target: the rate-page reader (RateFromPage), from a provider's
// page to the rate in its box. Input: one byte choosing the provider (even:
// 123CHA, odd: IP138), three bytes of currency code, then the page's text.
// Checks: the answer is kFailedRate or a rate that a box holds: a number
// from kMinFetchedRate to kMaxFetchedRate with at most two decimals, written
// as "%.13g" writes it (so it reads back to itself); RateTextFromPage gives
// nothing exactly when RateFromPage gives kFailedRate; a refusal comes only
// without a rate; the same page read twice gives the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "rates/rate_fetch.h"
#include "support/number_text.h"

using qlm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const qlm::RateProvider* provider = qlm::RateProviderAt(static_cast<unsigned char>(bytes[0]) % 2);
  Check(provider != nullptr);
  const std::string_view code = bytes.substr(1, 3);
  const std::string_view page = bytes.substr(4);

  const std::string rate = qlm::RateFromPage(*provider, page, code);
  const std::optional<std::string> text = qlm::RateTextFromPage(*provider, page, code);
  Check(text.has_value() == (rate != qlm::kFailedRate));
  Check(qlm::RateFromPage(*provider, page, code) == rate);
  const qlm::RateReading reading = qlm::ReadRateFromPage(*provider, page, code);
  Check(reading.rate == text && (!text || reading.refusal.empty()));
  if (!text) return 0;
  Check(*text == rate);
  const double value = qlm::TextToNumber(rate);
  Check(value >= qlm::kMinFetchedRate && value <= qlm::kMaxFetchedRate);
  Check(qlm::FormatG13(qlm::RoundHalfAway(value, 2)) == rate);
  for (const char c : rate) Check((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '+' || c == '-');
  return 0;
}
