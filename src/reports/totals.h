#pragma once
// "选中游戏合计": where to buy a set of games together. For each region the
// sum in yuan of the selected games' CNY texts, when every one of them has a
// price and a usable rate there; the regions where some game lacks one are
// named with the games lacking. Computed from the prices as values, converted
// with the rates, so the display mode of the cells does not matter.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prices/price_table.h"
#include "rates/rate_set.h"
#include "reports/selected_games.h"
#include "window/toolkit.h"

namespace qlm {

inline constexpr std::string_view kTotalsTitle = "选中游戏合计";

struct RegionTotal {
  int regionIndex = 0;  // 1..24
  // Every game priced: the sum as the CNY text writes an amount. Else "".
  std::string totalText;
  double total = 0;  // the rounded sum, as ranked
  // The games lacking a price or a usable rate there, in the order given.
  std::vector<const SelectedGame*> lacking;
};

struct SelectionTotals {
  // Regions where every game is priced: cheapest first, equal sums in region order.
  std::vector<RegionTotal> priced;
  // The others, in region order.
  std::vector<RegionTotal> lacking;
};

// The totals of `games` (which must outlive the result: `lacking` points
// into it), their prices in `table` converted with `rates`.
SelectionTotals ComputeSelectionTotals(const PriceTable& table, std::span<const SelectedGame> games,
                                       const RateSet& rates);

// The dialog's content.
TotalsView BuildTotalsView(const SelectionTotals& totals, std::size_t gameCount);

// The lines of `qlm total`: "<column title>\t<total>\n" per priced region,
// then "<column title>\t-\t<offerIds joined by ",">\n" per lacking region.
std::string TotalsLines(const SelectionTotals& totals);

// The menu item's handler: the dialog for the selected games, or a message
// when none is selected or none of them has been queried.
void ShowSelectionTotals(const PriceTable& table, Toolkit& toolkit);

}  // namespace qlm
