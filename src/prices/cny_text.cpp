/*
 * Converts a price text to a yuan text by dividing it by a region's rate and rounding to cents.
 */
#include "prices/cny_text.h"

#include "support/number_text.h"

namespace qlm {

std::string CnyText(std::string_view priceText, float rate) {
  // A zero or unusable rate gives the no-rate marker before the price is even read.
  if (rate == 0.0f || !IsUsableAmount(rate)) return std::string(kNoRateText);
  const float price = TextToSingle(priceText);
  if (!IsUsableAmount(price)) return {};  // no yuan for an impossible price
  const double quotient = static_cast<double>(price) / static_cast<double>(rate);
  return CnyAmountText(quotient);
}

std::string CnyAmountText(double yuan) { return FormatG13(RoundHalfAway(yuan, 2)); }

}  // namespace qlm
