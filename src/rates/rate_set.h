#pragma once
// The 24 exchange rates as values: each currency's text, the number read from
// it, and where it came from. The price cells, the totals, the chart, the
// export and the history are worked out from a RateSet, never from the rate
// boxes' tooltips or from cell texts.
#include <array>
#include <cstddef>
#include <string>

#include "support/region_table.h"

namespace qlm {

class Toolkit;

struct Rate {
  // As typed, fetched or loaded, units of the currency one yuan buys ("4.43");
  // "" for none.
  std::string text;
  // `text` read as prices and rates are read: single precision, full-width
  // forms mapped, atof rules; 0 when it holds no number (then no price can be
  // converted with it).
  float value = 0;
  // Where the rate came from, as its box's tooltip names it ("IP138,
  // 2026-12-12 10:31", "手动输入"); "" when it is not known.
  std::string provenance;
};

struct RateSet {
  std::array<Rate, kRegionCount> rates;  // region order

  // The rates of these texts (region order), provenance unknown.
  static RateSet FromTexts(const std::array<std::string, kRegionCount>& texts);

  const Rate& operator[](std::size_t k) const { return rates[k]; }
  Rate& operator[](std::size_t k) { return rates[k]; }
  // Every currency has a text; only then may a price query start.
  bool AllPresent() const;
  std::array<std::string, kRegionCount> Texts() const;
};

// The rate boxes of the window as they are now (what a person typed counts).
// The provenance is left unknown: the price history keeps it.
RateSet ReadRateBoxes(const Toolkit& toolkit);

}  // namespace qlm
