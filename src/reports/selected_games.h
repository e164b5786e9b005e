#pragma once
// What the totals, the chart and the export read from the window: the
// selected games with their names and the current game.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/toolkit.h"

namespace qlm {

// The messages of the totals, chart and export when there is nothing to show.
inline constexpr std::string_view kSelectionNoticeTitle = "提示";
inline constexpr std::string_view kNothingSelectedText = "请先选中游戏!";
inline constexpr std::string_view kNothingQueriedText = "选中的游戏还没有查询过价格,请先查询!";

struct SelectedGame {
  std::string offerId;      // column 0
  std::string englishName;  // the catalogue's internal English name
  std::string displayName;  // the name the list shows
  // The name to show a person: the display name, else the English name, else the id.
  const std::string& Name() const;
};

// The selected rows' games in list order; an offerId selected twice counts once.
std::vector<SelectedGame> SelectedGames(Toolkit& toolkit);
// The game of the current row (the first selected one); nullopt with none.
std::optional<SelectedGame> CurrentGame(Toolkit& toolkit);

}  // namespace qlm
