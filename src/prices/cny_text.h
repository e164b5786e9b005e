#pragma once
// The texts of the price cells: a price converted into yuan with a region's
// rate, and the cell text of each display mode.
#include <array>
#include <string>
#include <string_view>

#include "window/region_table.h"

namespace qlm {

class Toolkit;

// What a converted price shows when its rate reads as 0: the "0" that a
// failed rate fetch leaves, or a typed text without a number. A quotient by
// zero would be meaningless, and the ranking leaves such cells out.
inline constexpr std::string_view kNoRateText = "无汇率";

// The three radio buttons of "分组框1".
enum class DisplayMode {
  RmbOnly,       // "rmbonly": the CNY text
  SourceOnly,    // "sourceonly": the price text unchanged
  SourceAndRmb,  // "sourceandrmb": price text, " (", CNY text, ")"
};

// The price in yuan, as text: price / rate with both read as single-precision
// numbers (atof rules, full-width forms mapped; no number reads as 0),
// divided in double precision, rounded to 2 places halves away from zero and
// written as "%.13g" writes it. kNoRateText when the rate reads as 0 or is
// no usable amount (IsUsableAmount); "" (no yuan) when the price is none.
std::string CnyText(std::string_view priceText, float rate);

// An amount in yuan as the CNY text writes it: rounded to 2 places halves
// away from zero, written as "%.13g" writes it. Sums of CNY texts use it too.
std::string CnyAmountText(double yuan);

// The cell text of a region in `mode`; where CnyText gives no yuan, the
// price text as received in every mode.
std::string PriceCellText(DisplayMode mode, std::string_view priceText, float rate);

// The 24 rate boxes as the cells are converted with them, region order: each
// box's text and that text read as a single-precision number.
struct RateBoxes {
  std::array<std::string, kRegionCount> texts;
  std::array<float, kRegionCount> rates{};
};
RateBoxes ReadRateBoxes(const Toolkit& toolkit);

// The mode of the first radio button that is on, looked at in the order
// "sourceandrmb", "sourceonly", "rmbonly"; false when none is on.
bool ReadDisplayMode(const Toolkit& toolkit, DisplayMode& mode);

}  // namespace qlm
