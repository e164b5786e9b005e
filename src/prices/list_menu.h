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

// The handler of a right click on the list: shows the menu "查询" at the mouse
// pointer and returns the text of the item chosen, "" when none was. It does
// not look at which row was clicked. A disabled list raises no right click,
// so the menu cannot open while a price query runs.
std::string ShowListMenu(Toolkit& toolkit);

}  // namespace qlm
