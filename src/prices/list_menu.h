#pragma once
// The game list's context menu "查询" and the texts of its items, which the
// event dispatcher maps to their commands.
#include <string>
#include <string_view>

#include "window/toolkit.h"

namespace qlm {

inline constexpr std::string_view kMenuItemPriceQuery = "查询选中游戏的价格";  // StartPriceQuery
inline constexpr std::string_view kMenuItemQueryByAddress = "输入网址查询";    // QueryByStoreAddress
inline constexpr std::string_view kMenuItemOpenStorePage = "在网页中查看";     // OpenStorePage
// After a second separator: what history/ does with the prices already queried.
inline constexpr std::string_view kMenuItemSelectionTotals = "选中游戏合计";   // ShowSelectionTotals
inline constexpr std::string_view kMenuItemPriceChart = "价格图表";            // ShowPriceChartOfCurrentGame
inline constexpr std::string_view kMenuItemExport = "导出选中游戏...";         // ExportSelectedGames
// After a third separator: the watch list (watch/).
inline constexpr std::string_view kMenuItemAddToWatchList = "加入关注列表";    // AddSelectedGamesToWatchList
inline constexpr std::string_view kMenuItemWatchList = "关注列表...";           // WatchListDialog

// The handler of a right click on the list: shows the menu "查询" at the mouse
// pointer and returns the text of the item chosen, "" when none was. It does
// not look at which row was clicked. A disabled list raises no right click,
// so the menu cannot open while a price query runs.
std::string ShowListMenu(Toolkit& toolkit);

}  // namespace qlm
