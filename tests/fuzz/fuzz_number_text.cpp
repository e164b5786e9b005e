// libFuzzer target: number texts. Input: a text, whose first eight bytes
// also give a double for the formatting and rounding checks.
// Checks: the full-width mapping never lengthens a text, keeps ASCII as it is
// and is idempotent; reading a number never gives NaN and reads a text as its
// full-width-mapped form; "%.13g" formatting agrees with the C library and
// reads back within 13 significant digits; rounding moves a value by at most
// half a unit of the last place kept.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/number_text.h"

using qlm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string mapped = qlm::MapFullWidthForms(text);
  Check(mapped.size() <= text.size());
  Check(qlm::MapFullWidthForms(mapped) == mapped);
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) Check(mapped == text);

  const double read = qlm::ReadDecimalPrefix(text);
  Check(!std::isnan(read));
  const double number = qlm::TextToNumber(text);
  Check(!std::isnan(number));
  Check(number == qlm::ReadDecimalPrefix(mapped));
  const float single = qlm::TextToSingle(text);
  Check(single == static_cast<float>(number));

  double value = read;
  if (size >= sizeof(double)) std::memcpy(&value, data, sizeof(double));
  for (const double v : {value, read}) {
    if (!std::isfinite(v)) continue;
    const std::string formatted = qlm::FormatG13(v);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.13g", v);
    Check(formatted == expected);
    const double back = qlm::ReadDecimalPrefix(formatted);
    Check(std::fabs(back - v) <= std::fabs(v) * 1e-12);
    for (int places = 0; places <= 6; ++places) {
      const double rounded = qlm::RoundHalfAway(v, places);
      if (std::fabs(v) > 1e15) continue;  // beyond the places a double holds
      Check(std::isfinite(rounded));
      Check(std::fabs(rounded - v) <= 0.5 * std::pow(10.0, -places) + std::fabs(v) * 1e-12 + 1e-12);
    }
  }
  return 0;
}
