#pragma once
// What the window shows about the selected game below the list: its name in
// the caption of "分组框4", the ranking of its ten cheapest regions in the
// label "price" and its languages in the label "语言". Everything is rebuilt
// from the texts of the current row's cells, in whatever display mode the
// price query wrote them; the price table is never consulted.
//
// Threads: ShowSelectedGameDetails runs on the user-interface thread when the
// current row changes, and on the price query's worker at the end of a run.
// It reads the row in one call and writes the three captions, so it crosses
// to the window five times whatever the row holds.
#include <string>
#include <string_view>

#include "window/toolkit.h"

namespace qlm {

// The caption of "分组框4" before the game's name, and the ranking shown when
// there is nothing to rank.
inline constexpr std::string_view kDetailsCaptionPrefix = "当前选中游戏的价格排序 - ";
inline constexpr std::string_view kNoRanking = "未查询/无价格/免费";
// How many regions the ranking shows at most.
inline constexpr int kRankingLength = 10;

// Rebuilds the three texts for the current row (the first selected row; with
// none selected every cell counts as empty).
void ShowSelectedGameDetails(Toolkit& toolkit);

// The ranking entry of a region: "<column title>|<value text>", where the
// value text is the CNY part of a "price (CNY)" cell and the whole cell
// otherwise. Empty when the cell holds no price to rank: "", "0" and " (0)",
// and a cell whose value text is the price query's "no rate" text "无汇率"
// (its quotient has no meaning, and read as a number it would rank first).
std::string RankingEntryFor(std::string_view cellText, std::string_view columnTitle);
// The same for the cell of the current row at `column` (6..29).
std::string RankingEntryFor(Toolkit& toolkit, int column, std::string_view columnTitle);

// The value of a ranking entry: the text after the first "|", read as a price
// (full-width forms, atof rules, single precision); 0 without a "|".
float RankingValueOf(std::string_view entry);

// The caption of "price" for a row's texts (column 0 first; missing columns
// count as empty): the up to ten cheapest entries joined as
// "台湾(13.54) < 香港(14.2) < 日本(15) " (one space at the end), or kNoRanking.
// Equal values keep their region order.
std::string PriceRankingFor(const RowTexts& row);

// The text of the label "语言" for a row's locale codes (column 30): ASCII
// letters lower-cased, then every known code replaced by its language's name,
// table row by table row; separators and unknown codes stay as they are.
std::string LanguageNamesFor(std::string_view localeCodes);

}  // namespace qlm
