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

// The view for `game`; nullopt when it has no price that counts anywhere.
// Without a history source (or with one that has nothing for the game) each
// region's line is its current price alone, at the time it was filed.
std::optional<PriceChartView> BuildPriceChartView(const PriceTable& table, const SelectedGame& game,
                                                  const RateSet& rates, const PriceHistorySource& history);

// The menu item's handler: the dialog for the current game, or a message when
// there is none or it has no price yet.
void ShowPriceChartOfCurrentGame(const PriceTable& table, Toolkit& toolkit, const PriceHistorySource& history);

}  // namespace qlm
