#include "prices/price_table.h"

namespace qlm {

const PriceRecord* PriceTable::Find(std::string_view offerId) const {
  const auto it = positions_.find(std::string(offerId));
  return it == positions_.end() ? nullptr : &records_[it->second];
}

void PriceTable::File(std::string_view offerId, int regionIndex, std::string_view priceText) {
  if (regionIndex < 1 || regionIndex > kRegionCount) return;
  auto [it, added] = positions_.try_emplace(std::string(offerId), records_.size());
  if (added) records_.push_back(PriceRecord{std::string(offerId), {}});
  records_[it->second].prices[static_cast<std::size_t>(regionIndex - 1)] = std::string(priceText);
}

}  // namespace qlm
