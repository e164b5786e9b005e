/*
 * Builds the text of a price cell from a region's values in one of three display modes, and reads
 * that mode from whichever radio button is on. ShownPriceTable keeps two maps keyed by offerId:
 * the mode and values a row's cells were written from, and the shortfall of the query that last
 * asked for that game. One mutex guards both maps, so the query's worker writing and the
 * user-interface thread reading never interleave.
 */
#include "prices/price_cells.h"

#include <utility>

#include "window/toolkit.h"
#include "window/window_layout.h"

namespace qlm {

std::string PriceCellText(DisplayMode mode, const RegionPrice& price) {
  switch (mode) {
    case DisplayMode::SourceOnly:
      return price.priceText;
    case DisplayMode::SourceAndRmb: {
      // Without yuan (an impossible price) the cell shows what the service sent.
      if (price.cnyText.empty()) return price.priceText;
      std::string cell;
      // The extra 3 bytes are for " (" and ")".
      cell.reserve(price.priceText.size() + price.cnyText.size() + 3);
      cell.append(price.priceText).append(" (").append(price.cnyText).append(")");
      return cell;
    }
    case DisplayMode::RmbOnly:
      break;
  }
  // RmbOnly breaks out of the switch to here, as does any value outside the enum. Either way, a
  // price with no yuan text falls back to the service's own text.
  return price.cnyText.empty() ? price.priceText : price.cnyText;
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

void ShownPriceTable::Show(std::string_view offerId, const ShownPrices& prices) {
  std::lock_guard lock(mutex_);
  // A second Show for the same offer replaces the earlier record whole.
  shown_.insert_or_assign(std::string(offerId), prices);
}

void ShownPriceTable::SetShortfall(std::string_view offerId, std::shared_ptr<const PriceQueryShortfall> shortfall) {
  std::lock_guard lock(mutex_);
  // Passing null removes the entry, so ShortfallOf returns null afterwards, the same as for a row
  // that never had one.
  if (shortfall == nullptr) {
    shortfalls_.erase(std::string(offerId));
  } else {
    shortfalls_.insert_or_assign(std::string(offerId), std::move(shortfall));
  }
}

std::shared_ptr<const PriceQueryShortfall> ShownPriceTable::ShortfallOf(std::string_view offerId) const {
  std::lock_guard lock(mutex_);
  const auto found = shortfalls_.find(std::string(offerId));
  return found == shortfalls_.end() ? nullptr : found->second;
}

std::optional<ShownPrices> ShownPriceTable::Find(std::string_view offerId) const {
  std::lock_guard lock(mutex_);
  const auto found = shown_.find(std::string(offerId));
  if (found == shown_.end()) return std::nullopt;
  // The record is copied out while the lock is held, so the caller can keep it after the lock is
  // released.
  return found->second;
}

}  // namespace qlm
