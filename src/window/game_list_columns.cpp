/*
 * Builds the heading table once, from fixed entries for the catalogue columns and one entry per
 * region taken from RegionTable(). It also maps a header icon back to its region, which is the
 * inverse of FlagIconOfRegion.
 */
#include "window/game_list_columns.h"

#include "support/region_table.h"

namespace qlm {

namespace {

// Regions 1 to 18 take icons 0 to 17; the logo and the magnifier take 18 and
// 19, so regions 19 to 24 continue at 20.
int FlagIconOfRegion(int regionIndex) { return regionIndex <= 18 ? regionIndex - 1 : regionIndex + 1; }

std::array<GameListHeading, kGameListColumns> BuildHeadings() {
  std::array<GameListHeading, kGameListColumns> columns{};
  columns[kColumnOfferId] = {"offerId", 0, kNoHeaderIcon};
  columns[kColumnType] = {"类型", 80, kMagnifierHeaderIcon};
  columns[kColumnItemName] = {"名称(EN)", 0, kNoHeaderIcon};
  columns[kColumnDisplayName] = {"游戏名称", 200, kLogoHeaderIcon};
  columns[kColumnOfferPath] = {"offerPath", 0, kNoHeaderIcon};
  columns[kColumnReleaseDate] = {"releaseDate", 0, kNoHeaderIcon};
  for (const RegionInfo& region : RegionTable()) {
    // Region 19, for example, gets column 6 + 19 - 1 = 24 and icon 19 + 1 = 20.
    columns[PriceColumn(region.index)] = {region.columnTitle, 100, FlagIconOfRegion(region.index)};
  }
  columns[kColumnLanguages] = {"language", 0, kNoHeaderIcon};
  columns[kColumnSearchKey] = {"ID", 0, kNoHeaderIcon};
  return columns;
}

}  // namespace

const std::array<GameListHeading, kGameListColumns>& GameListHeadings() {
  // A function-local static, so the table is built on the first call and every later call returns
  // the same array.
  static const std::array<GameListHeading, kGameListColumns> columns = BuildHeadings();
  return columns;
}

int RegionIndexOfHeaderIcon(int icon) {
  if (icon < 0 || icon >= kHeaderIconCount || icon == kLogoHeaderIcon || icon == kMagnifierHeaderIcon) return 0;
  // Skipping the two middle icons: icon 17 gives region 18, and icon 20 gives region 19.
  return icon < kLogoHeaderIcon ? icon + 1 : icon - 1;
}

}  // namespace qlm
