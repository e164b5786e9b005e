#pragma once
// What the dialogs and the export of history/ read from the window: the
// selected games with their names, the current game, the rate boxes, and
// whether a region of a filed record holds a price that counts.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prices/cny_text.h"
#include "prices/price_table.h"
#include "window/region_table.h"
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

// The CNY text of region `regionIndex` (1..24) of `record` when the game
// counts as priced there: the rmbonly cell text, a number. nullopt for a
// region that never listed it (""), a CNY text "0" (listed without a price,
// or free: the ranking line leaves those out too), and a rate that reads as
// 0 ("无汇率") or is no usable amount, and a price that is none (negative,
// or beyond any number: no yuan); also for no record at all.
std::optional<std::string> PricedCnyText(const PriceRecord* record, int regionIndex, float rate);

// A CNY text as a number, the way the sums and ranks read it.
double CnyValue(std::string_view cnyText);

}  // namespace qlm
