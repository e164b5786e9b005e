#include "reports/price_chart.h"

#include <algorithm>
#include <array>
#include <map>

#include "prices/cny_text.h"
#include "prices/price_values.h"
#include "support/number_text.h"
#include "support/region_table.h"

namespace qlm {
namespace {

std::string ColumnTitleOf(int regionIndex) { return std::string(RegionByIndex(regionIndex)->columnTitle); }

// The region of a country code, 0 for none.
int RegionOfCountry(std::string_view countryCode) {
  const RegionInfo* region = RegionByCountry(countryCode);
  return region != nullptr ? region->index : 0;
}

// An observation's amount when it is a price that counts, as
// RegionPrice::Counts decides for the current prices.
std::optional<double> ObservedAmount(const PriceObservation& observation) {
  if (observation.priceText.empty()) return std::nullopt;
  if (observation.cnyText.empty() || observation.cnyText == "0" || observation.cnyText == kNoRateText) return std::nullopt;
  const double value = TextToNumber(observation.cnyText);
  if (!IsUsableAmount(value)) return std::nullopt;  // kept before such amounts gave no yuan
  return value;
}

// One colour per region, in region order; strong hues first, so that the
// three cheapest lines ticked when the dialog opens are rarely pale.
constexpr std::array<Rgb, kRegionCount> kRegionLineColours = {{
    {31, 119, 180},  {214, 39, 40},   {44, 160, 44},   {255, 127, 14},  {148, 103, 189}, {140, 86, 75},
    {227, 119, 194}, {23, 190, 207},  {188, 189, 34},  {127, 127, 127}, {0, 0, 128},     {255, 20, 147},
    {0, 100, 0},     {184, 134, 11},  {75, 0, 130},    {0, 206, 209},   {139, 0, 0},     {218, 165, 32},
    {70, 130, 180},  {154, 205, 50},  {255, 69, 0},    {47, 79, 79},    {218, 112, 214}, {160, 82, 45},
}};

}  // namespace

Rgb RegionLineColour(int regionIndex) {
  if (regionIndex < 1 || regionIndex > kRegionCount) return kOtherBarColour;
  return kRegionLineColours[static_cast<std::size_t>(regionIndex - 1)];
}

std::optional<PriceChartView> BuildPriceChartView(const PriceTable& table, const SelectedGame& game,
                                                  const RateSet& rates, const PriceHistorySource& history) {
  const PriceRecord* record = table.Find(game.offerId);
  if (record == nullptr) return std::nullopt;
  const OfferPrices prices = ConvertPrices(*record, rates);
  PriceChartView view;
  view.title = std::string(kPriceChartTitle) + " - " + game.Name();
  view.gameName = game.Name();
  view.barsTitle = "各区域价格 (人民币, 从低到高)";
  view.linesTitle = "价格历史 (人民币)";

  for (const RegionInfo& region : RegionTable()) {
    const RegionPrice& price = prices.regions[static_cast<std::size_t>(region.index - 1)];
    if (!price.Counts()) continue;
    view.bars.push_back({region.index, std::string(region.columnTitle), price.cny, price.cnyText, kOtherBarColour});
  }
  if (view.bars.empty()) return std::nullopt;
  std::stable_sort(view.bars.begin(), view.bars.end(),
                   [](const ChartBar& a, const ChartBar& b) { return a.value < b.value; });
  view.bars.front().colour = kCheapestBarColour;

  std::map<int, std::vector<ChartPoint>> lines;  // region index -> points
  if (history) {
    for (const PriceObservation& observation : history(game.offerId)) {
      const int region = RegionOfCountry(observation.countryCode);
      const std::optional<double> amount = ObservedAmount(observation);
      if (region == 0 || !amount) continue;
      lines[region].push_back({observation.timeUtc, *amount});
    }
  }
  if (lines.empty()) {
    view.linesNote = std::string(kNoHistoryNote);
    for (const ChartBar& bar : view.bars) {
      lines[bar.regionIndex].push_back({prices.regions[static_cast<std::size_t>(bar.regionIndex - 1)].filedUtc, bar.value});
    }
  }
  // The cheapest regions now are the ones worth following.
  std::vector<int> ticked;
  for (const ChartBar& bar : view.bars) {
    if (static_cast<int>(ticked.size()) == kDefaultChartLines) break;
    if (lines.contains(bar.regionIndex)) ticked.push_back(bar.regionIndex);
  }
  for (auto& [region, points] : lines) {
    std::stable_sort(points.begin(), points.end(),
                     [](const ChartPoint& a, const ChartPoint& b) { return a.timeUtc < b.timeUtc; });
    const bool shown = std::find(ticked.begin(), ticked.end(), region) != ticked.end();
    view.series.push_back({region, ColumnTitleOf(region), std::move(points), shown, RegionLineColour(region)});
  }
  return view;
}

void ShowPriceChartOfCurrentGame(const PriceTable& table, Toolkit& toolkit, const PriceHistorySource& history) {
  const std::optional<SelectedGame> game = CurrentGame(toolkit);
  if (!game) {
    toolkit.ShowMessage(kNoCurrentGameText, kSelectionNoticeTitle);
    return;
  }
  const std::optional<PriceChartView> view = BuildPriceChartView(table, *game, ReadRateBoxes(toolkit), history);
  if (!view) {
    toolkit.ShowMessage(kCurrentGameNotQueriedText, kSelectionNoticeTitle);
    return;
  }
  toolkit.ShowPriceChart(*view);
}

}  // namespace qlm
