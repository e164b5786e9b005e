#pragma once
// What the window shows about the selected game below the list: its name in
// the caption of "分组框4", the ranking of its ten cheapest regions in the
// label "price" and its languages in the label "语言". The ranking is worked
// out from the values the row's price cells were written from, in the mode
// they were written in (ShownPriceTable), never from the cells' texts.
//
// Threads: ShowSelectedGameDetails runs on the user-interface thread when the
// current row changes, and on the price query's worker at the end of a run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prices/price_cells.h"
#include "window/toolkit.h"

namespace qlm {

struct PriceQueryShortfall;

// The caption of "分组框4" before the game's name, and the ranking shown when
// there is nothing to rank.
inline constexpr std::string_view kDetailsCaptionPrefix = "当前选中游戏的价格排序 - ";
inline constexpr std::string_view kNoRanking = "未查询/无价格/免费";
// How many regions the ranking shows at most.
inline constexpr int kRankingLength = 10;

// Rebuilds the three texts for the current row (the first selected row; with
// none selected the name and the languages are empty and nothing is ranked).
// The label "price" carries the row's shortfall note (PriceLabelText), and
// its tooltip the note with every region named ("" when there is none).
void ShowSelectedGameDetails(Toolkit& toolkit, const ShownPriceTable& shown);

// The caption of "price" for a row whose cells were written from `shown`:
// the up to ten cheapest regions joined as "台湾(13.54) < 香港(14.2) < 日本(15) "
// (one space at the end), or kNoRanking. As the line has always read the
// cells: in "仅显示原币种价格" it compares the store's own amounts, whatever
// their currencies, in the two other modes the yuan; a region whose cell
// would read "0", " (0)" or "" is left out, and so is one without a usable
// rate ("无汇率"); equal values keep their region order; and the first
// region's cell alone decides whether the game counts as queried (only
// "仅显示原币种价格" writes an empty cell, for a region that never listed it).
std::string PriceRanking(const ShownPrices& shown);
// kNoRanking for a row never written.
std::string PriceRanking(const std::optional<ShownPrices>& shown);

// The entries of that line, cheapest first: each region's column title and
// its value as the line shows it ("13.54"). None when the line is kNoRanking.
struct RankingEntry {
  std::string_view region;
  std::string value;
};
std::vector<RankingEntry> PriceRankingEntries(const ShownPrices& shown);

// The value by which the ranking line orders a region whose cell reads
// `cnyText` in "仅显示人民币价格" (a CNY text as the history keeps it); nullopt
// for one it leaves out ("", "0", "无汇率"). For whoever ranks kept prices as
// the line ranks them (the watch list's cheapest region).
std::optional<float> RankedCnyValue(std::string_view cnyText);

// The label "price" of a row: the ranking, after a note of what the query
// that asked for it could not answer when there is one (ShortfallNote,
// then kNoteSeparator), so failed regions' cells are never taken for news.
std::string PriceLabelText(std::string_view ranking, const PriceQueryShortfall* shortfall);

// The text of the label "语言" for a row's locale codes (column 30): ASCII
// letters lower-cased, then every known code replaced by its language's name,
// table row by table row; separators and unknown codes stay as they are.
std::string LanguageNamesFor(std::string_view localeCodes);

}  // namespace qlm
