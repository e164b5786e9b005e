#pragma once
// A price in yuan as text: the quotient of a price and a region's rate, as
// the cells, the history and the export write it.
#include <string>
#include <string_view>

namespace qlm {

// What a converted price shows when its rate reads as 0: the "0" that a
// failed rate fetch leaves, or a typed text without a number. A quotient by
// zero would be meaningless, and the ranking leaves such cells out.
inline constexpr std::string_view kNoRateText = "无汇率";

// The price in yuan, as text: price / rate with both read as single-precision
// numbers (atof rules, full-width forms mapped; no number reads as 0),
// divided in double precision, rounded to 2 places halves away from zero and
// written as "%.13g" writes it. kNoRateText when the rate reads as 0 or is
// no usable amount (IsUsableAmount); "" (no yuan) when the price is none.
std::string CnyText(std::string_view priceText, float rate);

// An amount in yuan as the CNY text writes it: rounded to 2 places halves
// away from zero, written as "%.13g" writes it. Sums of CNY texts use it too.
std::string CnyAmountText(double yuan);

}  // namespace qlm
