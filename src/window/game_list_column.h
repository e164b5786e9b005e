#pragma once
// The columns of the game list "超级列表框1", counted from 0. This is the one
// place a column has its number: the catalogue's fields, the 24 price cells
// in region order and the search key, then the count.
namespace qlm {

enum GameListColumn : int {
  kColumnOfferId = 0,      // "offerId": the row's main text, the game it names
  kColumnType = 1,         // "类型": type name with its markers ("本体(DGS)")
  kColumnItemName = 2,     // "名称(EN)": the catalogue's internal English name
  kColumnDisplayName = 3,  // "游戏名称": the cleaned display name
  kColumnOfferPath = 4,    // "offerPath": the store path
  kColumnReleaseDate = 5,  // "releaseDate": the date part of the release date
  kFirstPriceColumn = 6,   // "台湾": the price cell of region 1
  kLastPriceColumn = 29,   // "乌拉圭": the price cell of region 24
  kColumnLanguages = 30,   // "language": the locales joined with ","
  kColumnSearchKey = 31,   // "ID": the key the last search gave the row
  kGameListColumns = 32,   // how many there are
};

// The price column of region `regionIndex` (1..24).
constexpr GameListColumn PriceColumn(int regionIndex) {
  return static_cast<GameListColumn>(kFirstPriceColumn + regionIndex - 1);
}

// The region (1..24) whose price a column holds, 0 for any other column.
constexpr int RegionOfPriceColumn(int column) {
  return column >= kFirstPriceColumn && column <= kLastPriceColumn ? column - kFirstPriceColumn + 1 : 0;
}

}  // namespace qlm
