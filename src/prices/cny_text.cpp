#include "prices/cny_text.h"

#include "support/number_text.h"
#include "window/toolkit.h"
#include "window/window_layout.h"

namespace qlm {

std::string CnyText(std::string_view priceText, float rate) {
  if (rate == 0.0f || !IsUsableAmount(rate)) return std::string(kNoRateText);
  const float price = TextToSingle(priceText);
  if (!IsUsableAmount(price)) return {};  // no yuan for an impossible price
  const double quotient = static_cast<double>(price) / static_cast<double>(rate);
  return CnyAmountText(quotient);
}

std::string CnyAmountText(double yuan) { return FormatG13(RoundHalfAway(yuan, 2)); }

std::string PriceCellText(DisplayMode mode, std::string_view priceText, float rate) {
  switch (mode) {
    case DisplayMode::SourceOnly:
      return std::string(priceText);
    case DisplayMode::SourceAndRmb: {
      std::string cell(priceText);
      const std::string cny = CnyText(priceText, rate);
      if (cny.empty()) return cell;
      cell += " (";
      cell += cny;
      cell += ")";
      return cell;
    }
    case DisplayMode::RmbOnly:
      break;
  }
  std::string cny = CnyText(priceText, rate);
  // Without yuan the cell shows what the service sent.
  return cny.empty() ? std::string(priceText) : cny;
}

bool ReadDisplayMode(const Toolkit& toolkit, DisplayMode& mode) {
  if (toolkit.IsChecked(kSourceAndRmbButton)) {
    mode = DisplayMode::SourceAndRmb;
  } else if (toolkit.IsChecked(kSourceOnlyButton)) {
    mode = DisplayMode::SourceOnly;
  } else if (toolkit.IsChecked(kRmbOnlyButton)) {
    mode = DisplayMode::RmbOnly;
  } else {
    return false;
  }
  return true;
}

RateBoxes ReadRateBoxes(const Toolkit& toolkit) {
  RateBoxes boxes;
  for (const RegionInfo& region : RegionTable()) {
    const auto k = static_cast<std::size_t>(region.index - 1);
    boxes.texts[k] = toolkit.Text(region.rateBox);
    boxes.rates[k] = TextToSingle(boxes.texts[k]);
  }
  return boxes;
}

}  // namespace qlm
