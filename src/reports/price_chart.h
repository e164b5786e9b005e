#pragma once
// "价格图表": the view of one game's prices the chart dialog draws. The bars
// are the regions where the game has a price that counts, in yuan, cheapest
// first, the cheapest in the highlight orange; the lines are the price
// history of each region, with the cheapest few ticked when the dialog opens.
// Built here without Qt; the Qt toolkit only draws it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_types.h"
#include "prices/price_table.h"
#include "rates/rate_set.h"
#include "reports/selected_games.h"
#include "window/toolkit.h"

namespace qlm {

inline constexpr std::string_view kPriceChartTitle = "价格图表";
inline constexpr std::string_view kNoCurrentGameText = "请先选中一个游戏!";
inline constexpr std::string_view kCurrentGameNotQueriedText = "当前游戏还没有查询到价格,请先查询!";
inline constexpr std::string_view kNoHistoryNote = "还没有价格历史: 每个区域只有本次查询的价格";
// The bar of the cheapest region, as the list's selection is drawn.
inline constexpr Rgb kCheapestBarColour{235, 106, 56};
inline constexpr Rgb kOtherBarColour{128, 139, 150};
// How many regions' lines are ticked when the dialog opens: the cheapest ones.
inline constexpr int kDefaultChartLines = 3;

// The colour of a region's line, by region index (1..24): each region its
// own, far enough apart to be told from each other and from white.
Rgb RegionLineColour(int regionIndex);

// The observations of one offer, oldest first (the database's); may be empty.
using PriceHistorySource = std::function<std::vector<PriceObservation>(std::string_view offerId)>;

// The time axis of the history lines, fitted to the span of the points
// shown: ticks at round local times of one step (seconds, minutes, hours,
// days, weeks, months or years: the smallest of 1, 2, 5, 10, 15, 30 s; 1,
// 2, 5, 10, 15, 30 min; 1, 2, 3, 6, 12 h; 1, 2 days; 1 week; 1, 2, 3, 6
// months; 1, 2, 5, 10 ... years that needs at most kMostTimeTicks ticks),
// from the last round time before the first point to the first after the
// last, with room on either side so no point sits on the edge. Labels say
// no more than the step needs and are unique: "05:35", "05:35:10",
// "12-01 06:00" (a span over more than one day), "12-01", "2026-12-01"
// (days of more than one year), "2026-12", "2026".
inline constexpr int kMostTimeTicks = 8;
struct ChartTimeTick {
  std::int64_t timeUtc = 0;
  std::string label;
  friend bool operator==(const ChartTimeTick&, const ChartTimeTick&) = default;
};
struct ChartTimeAxis {
  std::int64_t firstUtc = 0;  // the axis' ends: its first and last tick
  std::int64_t lastUtc = 0;
  std::int64_t stepSeconds = 0;  // a month counts 30 days here, a year 365
  std::vector<ChartTimeTick> ticks;
};
// For the points between `earliest` and `latest` (equal for one time).
ChartTimeAxis FitChartTimeAxis(std::int64_t earliest, std::int64_t latest);
// For the points of the series ticked in `shown` (by position); with none
// shown, around `now`.
ChartTimeAxis HistoryTimeAxis(const std::vector<ChartSeries>& series, const std::vector<bool>& shown, std::int64_t now);

// The view for `game`; nullopt when it has no price that counts anywhere.
// Without a history source (or with one that has nothing for the game) each
// region's line is its current price alone, at the time it was filed.
std::optional<PriceChartView> BuildPriceChartView(const PriceTable& table, const SelectedGame& game,
                                                  const RateSet& rates, const PriceHistorySource& history);

// The menu item's handler: the dialog for the current game, or a message when
// there is none or it has no price yet.
void ShowPriceChartOfCurrentGame(const PriceTable& table, Toolkit& toolkit, const PriceHistorySource& history);

}  // namespace qlm
