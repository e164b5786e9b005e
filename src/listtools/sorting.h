#pragma once
// The sort box "组合框1": re-orders the game list by release date, sale type,
// name or on-sale state. Every order computes one key per row from the row's
// cells, sets it as the row's sort value and sorts with the list's own sort;
// selection and cells move with their rows, rows with equal keys keep their
// order.
//
// All of it runs on the user-interface thread.
#include <cstdint>
#include <string_view>

#include "listtools/list_tools_cache.h"
#include "window/toolkit.h"

namespace qlm {

// The positions of "组合框1".
enum class SortOrder : int {
  ReleaseDate = 0,  // "按发行日期排序": newest first
  SaleType = 1,     // "按销售类型排序": higher SaleTypeKey first
  Name = 2,         // "按游戏名称排序": lower NameSortKey first
  OnSale = 3,       // "按是否打折排序": SortOnSaleFirst, as after loading
};

// The release date of column 5 ("2019-11-15", optionally followed by a blank
// and a time "7:05" or "07:05:30") as seconds since 1 January of the year 1,
// so that later dates have greater keys. The year must be 100 to 9999 and
// the date must exist (no 30 February). A text that is no such date, the
// empty text included, gives the key of 1 January 100, 00:00.
std::int64_t ReleaseDateKey(std::string_view text);
// The key of an unreadable date: the earliest of all.
std::int64_t EarliestReleaseDateKey();

// The sale type of column 1 is its text up to the first "(" (all of it when
// there is none): "订阅" 10, "本体" 9, "同捆包" 8, "DLC" 7, "内购" 6, anything
// else 0.
int SaleTypeKey(std::string_view typeText);

// The key of a display name (column 3): every " ", ":", "：", "《", "》", "-",
// "'" and "’" removed in that order, then the first character: a Latin letter
// (either case) gives 1 to 26, a digit 27 to 36 (0 to 9), a Chinese character
// the position of its pinyin initial, after it has been made simplified, a
// Latin letter outside ASCII that of its base letter (ö as o; LatinBaseLetter);
// any other character -1. An empty remainder gives 1.
int NameSortKey(std::string_view displayName);

// The four orders on their own.
void SortByReleaseDate(GameList& list);
void SortBySaleType(GameList& list);
void SortByName(ListToolsCache& cache, GameList& list);

// The handler of "组合框1" closing its drop-down list, whether or not the
// choice changed: sorts by the order at the box's selected position (nothing
// is sorted when none is selected), then scrolls the list to its first row.
void SortGames(ListToolsCache& cache, Toolkit& toolkit);

}  // namespace qlm
