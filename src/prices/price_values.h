#pragma once
// The prices of an offer as values: per region the price text the service
// sent, the number read from it, the rate it is converted with and the yuan
// it comes to. The cells, the ranking line, the totals, the chart, the
// export and the history all read these; a cell's text is made from them
// once, for display (PriceCellText), and never read back.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "prices/cny_text.h"
#include "prices/price_table.h"
#include "rates/rate_set.h"
#include "support/region_table.h"

namespace qlm {

// One offer in one region.
struct RegionPrice {
  // "finalTotalAmount" as received; "0" when the region listed the offer
  // without a price; "" when no answer of the region has listed it.
  std::string priceText;
  float price = 0;  // priceText as read: single precision, atof rules, 0 for no number
  float rate = 0;   // the rate it was converted with, as read
  // price / rate in yuan as the cells write it (CnyText); kNoRateText when
  // the rate reads as 0.
  std::string cnyText;
  double cny = 0;             // cnyText as read; 0 for kNoRateText
  std::int64_t filedUtc = 0;  // when the price was filed, seconds since 1970 UTC; 0 never

  // A price that counts in yuan: listed, with a yuan amount that is not 0
  // (no price, or free) and a usable rate. The totals, the chart and the
  // export's ranks take these only.
  bool Counts() const;
};

// An offer's prices in the 24 regions, region order.
struct OfferPrices {
  std::string offerId;
  std::array<RegionPrice, kRegionCount> regions;
};

// One region's price text converted with `rate`.
RegionPrice ConvertPrice(std::string_view priceText, const Rate& rate, std::int64_t filedUtc = 0);
// An offer's record converted with `rates`.
OfferPrices ConvertPrices(const PriceRecord& record, const RateSet& rates);

}  // namespace qlm
