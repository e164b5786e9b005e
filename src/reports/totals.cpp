/*
 * Totals the yuan prices of the selected games region by region, converting as the chart and the
 * export do. ComputeSelectionTotals splits regions into those where every selected game has a
 * counting price, sorted by total, and those where one or more games lack one. BuildTotalsView and
 * TotalsLines render that split with priced regions first.
 */
#include "reports/totals.h"

#include <algorithm>
#include <optional>

#include "prices/cny_text.h"
#include "prices/price_values.h"
#include "support/number_text.h"
#include "support/region_table.h"

namespace qlm {

SelectionTotals ComputeSelectionTotals(const PriceTable& table, std::span<const SelectedGame> games,
                                       const RateSet& rates) {
  // One conversion per game, in the order of `games`, so prices[g] matches games[g] in the region
  // loop.
  std::vector<std::optional<OfferPrices>> prices;
  prices.reserve(games.size());
  for (const SelectedGame& game : games) {
    const PriceRecord* record = table.Find(game.offerId);
    prices.push_back(record != nullptr ? std::optional<OfferPrices>(ConvertPrices(*record, rates)) : std::nullopt);
  }

  SelectionTotals totals;
  for (const RegionInfo& region : RegionTable()) {
    const auto k = static_cast<std::size_t>(region.index - 1);
    RegionTotal entry;
    entry.regionIndex = region.index;
    double sum = 0;
    for (std::size_t g = 0; g < games.size(); ++g) {
      if (prices[g] && prices[g]->regions[k].Counts()) {
        sum += prices[g]->regions[k].cny;
      } else {
        // lacking points into `games`, so the totals stay usable only while that span's storage
        // lives.
        entry.lacking.push_back(&games[g]);
      }
    }
    if (entry.lacking.empty()) {
      entry.totalText = CnyAmountText(sum);
      // Ranked by the amount shown, so two regions showing the same total tie.
      entry.total = TextToNumber(entry.totalText);
      totals.priced.push_back(std::move(entry));
    } else {
      totals.lacking.push_back(std::move(entry));
    }
  }
  std::stable_sort(totals.priced.begin(), totals.priced.end(),
                   [](const RegionTotal& a, const RegionTotal& b) { return a.total < b.total; });
  return totals;
}

TotalsView BuildTotalsView(const SelectionTotals& totals, std::size_t gameCount) {
  TotalsView view;
  view.title = std::string(kTotalsTitle);
  view.summary = "选中 " + std::to_string(gameCount) + " 个游戏, " + std::to_string(totals.priced.size()) +
                 " 个区域全部有价格 (人民币, 从低到高)";
  for (const auto* group : {&totals.priced, &totals.lacking}) {
    for (const RegionTotal& entry : *group) {
      TotalsRow row;
      row.regionIndex = entry.regionIndex;
      row.region = std::string(RegionByIndex(entry.regionIndex)->columnTitle);
      // Priced rows show their total text; lacking rows show a dash and the names of the games
      // without a price.
      row.total = entry.lacking.empty() ? entry.totalText : "-";
      for (const SelectedGame* game : entry.lacking) row.missing.push_back(game->Name());
      view.rows.push_back(std::move(row));
    }
  }
  return view;
}

std::string TotalsLines(const SelectionTotals& totals) {
  std::string out;
  for (const RegionTotal& entry : totals.priced) {
    out += RegionByIndex(entry.regionIndex)->columnTitle;
    out += '\t';
    out += entry.totalText;
    out += '\n';
  }
  for (const RegionTotal& entry : totals.lacking) {
    out += RegionByIndex(entry.regionIndex)->columnTitle;
    out += "\t-\t";
    for (std::size_t i = 0; i < entry.lacking.size(); ++i) {
      if (i > 0) out += ',';
      // These lines name lacking games by offerId, where the view uses Name().
      out += entry.lacking[i]->offerId;
    }
    out += '\n';
  }
  return out;
}

void ShowSelectionTotals(const PriceTable& table, Toolkit& toolkit) {
  const std::vector<SelectedGame> games = SelectedGames(toolkit);
  if (games.empty()) {
    toolkit.ShowMessage(kNothingSelectedText, kSelectionNoticeTitle);
    return;
  }
  // The totals open once at least one selected game has been queried; unqueried games then count
  // as lacking in every region.
  const bool anyQueried =
      std::any_of(games.begin(), games.end(), [&](const SelectedGame& game) { return table.Find(game.offerId) != nullptr; });
  if (!anyQueried) {
    toolkit.ShowMessage(kNothingQueriedText, kSelectionNoticeTitle);
    return;
  }
  const SelectionTotals totals = ComputeSelectionTotals(table, games, ReadRateBoxes(toolkit));
  toolkit.ShowTotals(BuildTotalsView(totals, games.size()));
}

}  // namespace qlm
