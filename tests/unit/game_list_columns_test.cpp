/*
 * Checks the game list's column table: the title, width and header icon of chosen fixed columns,
 * that no header icon is used twice, and that each region's price column carries the region's
 * column title and a flag icon that maps back to that region's index.
 */
#include "window/game_list_columns.h"
#include "support/region_table.h"

#include <gtest/gtest.h>

#include <set>

namespace qlm {
namespace {

TEST(GameListColumns, TitlesWidthsAndIconsOfTheFixedColumns) {
  struct Case { int column; std::string_view title; int width; int icon; };
  // Columns with width 0 carry kNoHeaderIcon here, and the price columns 6 to 29 are 100 wide; a
  // price column's icon does not follow its position, since column 23 has icon 17 but column 24
  // has icon 20.
  const Case cases[] = {
      {0, "offerId", 0, kNoHeaderIcon},      {1, "类型", 80, kMagnifierHeaderIcon},
      {2, "名称(EN)", 0, kNoHeaderIcon},     {3, "游戏名称", 200, kLogoHeaderIcon},
      {4, "offerPath", 0, kNoHeaderIcon},    {5, "releaseDate", 0, kNoHeaderIcon},
      {6, "台湾", 100, 0},                   {13, "美元区", 100, 7},
      {14, "欧元区", 100, 8},                {16, "澳洲", 100, 10},
      {23, "加拿大", 100, 17},               {24, "菲律宾", 100, 20},
      {29, "乌拉圭", 100, 25},               {30, "language", 0, kNoHeaderIcon},
      {31, "ID", 0, kNoHeaderIcon},
  };
  for (const Case& c : cases) {
    const GameListHeading& column = GameListHeadings()[static_cast<std::size_t>(c.column)];
    EXPECT_EQ(column.title, c.title) << c.column;
    EXPECT_EQ(column.width, c.width) << c.column;
    EXPECT_EQ(column.headerIcon, c.icon) << c.column;
  }
}

TEST(GameListColumns, PriceColumnsCarryTheirRegionsTitleAndFlag) {
  std::set<int> icons;
  for (const GameListHeading& column : GameListHeadings()) {
    if (column.headerIcon != kNoHeaderIcon) {
      // insert().second is false for a repeated icon, so a second column using the same icon fails
      // with that column's title.
      EXPECT_TRUE(icons.insert(column.headerIcon).second) << column.title;
    }
  }
  EXPECT_EQ(icons.size(), static_cast<std::size_t>(kHeaderIconCount));  // each of the 26 once
  for (const RegionInfo& region : RegionTable()) {
    // PriceColumn gives the column of a region index, and that column's icon must map back through
    // RegionIndexOfHeaderIcon to the same index.
    const GameListHeading& column = GameListHeadings()[PriceColumn(region.index)];
    EXPECT_EQ(column.title, region.columnTitle);
    EXPECT_EQ(RegionIndexOfHeaderIcon(column.headerIcon), region.index) << region.columnTitle;
  }
  // The logo and magnifier icons, and -1 and kHeaderIconCount just outside the icon range, all map
  // to region index 0.
  for (int icon : {kLogoHeaderIcon, kMagnifierHeaderIcon, -1, kHeaderIconCount}) {
    EXPECT_EQ(RegionIndexOfHeaderIcon(icon), 0) << icon;
  }
}

}  // namespace
}  // namespace qlm
