/*
 * Converts price texts to values: each text is read as a single-precision number, turned with its
 * region's rate into a yuan text by CnyText, and that text is read back as the yuan number.
 */
#include "prices/price_values.h"

#include "support/number_text.h"

namespace qlm {

// An impossible price (negative, non-finite) has no yuan at all: it counts nowhere.
bool RegionPrice::Counts() const {
  // An empty price text, an empty or "0" yuan text, or the no-rate marker each leave the price out
  // of any count.
  return !priceText.empty() && !cnyText.empty() && cnyText != "0" && cnyText != kNoRateText;
}

RegionPrice ConvertPrice(std::string_view priceText, const Rate& rate, std::int64_t filedUtc) {
  RegionPrice converted;
  converted.priceText = priceText;
  converted.price = TextToSingle(priceText);
  converted.rate = rate.value;
  converted.cnyText = CnyText(priceText, rate.value);
  converted.cny = TextToNumber(converted.cnyText);
  converted.filedUtc = filedUtc;
  return converted;
}

OfferPrices ConvertPrices(const PriceRecord& record, const RateSet& rates) {
  OfferPrices prices;
  prices.offerId = record.offerId;
  for (std::size_t k = 0; k < prices.regions.size(); ++k) {
    prices.regions[k] = ConvertPrice(record.prices[k], rates[k], record.filedUtc[k]);
  }
  return prices;
}

}  // namespace qlm
