/*
 * Turns each filed slot of a query result into a FiledPrice, in the result's order, with the
 * offer's price and yuan texts for that region.
 */
#include "prices/price_run_recorder.h"

namespace qlm {

std::vector<FiledPrice> FiledPrices(const PriceQueryResult& result) {
  std::vector<FiledPrice> filed;
  filed.reserve(result.filed.size());
  for (const PriceQueryResult::Filed& slot : result.filed) {
    const OfferPrices& offer = result.offers[slot.offer];
    // Region index 1 maps to position 0; the same position picks both the offer's region price and
    // the rate text.
    const auto k = static_cast<std::size_t>(slot.regionIndex - 1);
    const RegionPrice& price = offer.regions[k];
    filed.push_back({offer.offerId, slot.regionIndex, price.priceText, result.rates[k].text, price.cnyText});
  }
  return filed;
}

}  // namespace qlm
