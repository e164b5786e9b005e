/*
 * Builds RateSets from rate texts, reading each text into its number, and from the window's rate
 * boxes. Boxes are placed by region index, not by the order of RegionTable.
 */
#include "rates/rate_set.h"

#include <algorithm>

#include "support/number_text.h"
#include "window/toolkit.h"

namespace qlm {

RateSet RateSet::FromTexts(const std::array<std::string, kRegionCount>& texts) {
  RateSet set;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    set.rates[k].text = texts[k];
    set.rates[k].value = TextToSingle(texts[k]);
  }
  return set;
}

bool RateSet::AllPresent() const {
  return std::none_of(rates.begin(), rates.end(), [](const Rate& rate) { return rate.text.empty(); });
}

std::array<std::string, kRegionCount> RateSet::Texts() const {
  std::array<std::string, kRegionCount> texts;
  for (std::size_t k = 0; k < rates.size(); ++k) texts[k] = rates[k].text;
  return texts;
}

RateSet ReadRateBoxes(const Toolkit& toolkit) {
  std::array<std::string, kRegionCount> texts;
  // region.index counts from 1, so region 1 fills slot 0; provenance stays empty.
  for (const RegionInfo& region : RegionTable()) texts[static_cast<std::size_t>(region.index - 1)] = toolkit.Text(region.rateBox);
  return RateSet::FromTexts(texts);
}

}  // namespace qlm
