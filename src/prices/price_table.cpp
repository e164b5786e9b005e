/*
 * Keeps offer records in a vector, found through a map from offer id to position; each filing
 * overwrites one region's text and time.
 */
#include "prices/price_table.h"

namespace qlm {

const PriceRecord* PriceTable::Find(std::string_view offerId) const {
  const auto it = positions_.find(std::string(offerId));
  return it == positions_.end() ? nullptr : &records_[it->second];
}

void PriceTable::File(std::string_view offerId, int regionIndex, std::string_view priceText, std::int64_t filedUtc) {
  if (regionIndex < 1 || regionIndex > kRegionCount) return;
  // try_emplace stores the next vector position only for a new id, so an existing offer keeps its
  // record and its place.
  auto [it, added] = positions_.try_emplace(std::string(offerId), records_.size());
  if (added) records_.push_back(PriceRecord{std::string(offerId), {}, {}});
  PriceRecord& record = records_[it->second];
  const auto k = static_cast<std::size_t>(regionIndex - 1);
  record.prices[k] = std::string(priceText);
  record.filedUtc[k] = filedUtc;
}

}  // namespace qlm
