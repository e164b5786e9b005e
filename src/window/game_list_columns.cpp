#include "window/game_list_columns.h"

#include "window/region_table.h"

namespace qlm {

namespace {

// Regions 1 to 18 take icons 0 to 17; the logo and the magnifier take 18 and
// 19, so regions 19 to 24 continue at 20.
int FlagIconOfRegion(int regionIndex) { return regionIndex <= 18 ? regionIndex - 1 : regionIndex + 1; }

std::array<GameListColumn, kGameListColumns> BuildColumns() {
  std::array<GameListColumn, kGameListColumns> columns{{
      {"offerId", 0, kNoHeaderIcon},
      {"类型", 80, kMagnifierHeaderIcon},
      {"名称(EN)", 0, kNoHeaderIcon},
      {"游戏名称", 200, kLogoHeaderIcon},
      {"offerPath", 0, kNoHeaderIcon},
      {"releaseDate", 0, kNoHeaderIcon},
  }};
  for (const RegionInfo& region : RegionTable()) {
    columns[static_cast<std::size_t>(region.column)] = {region.columnTitle, 100, FlagIconOfRegion(region.index)};
  }
  columns[30] = {"language", 0, kNoHeaderIcon};
  columns[31] = {"ID", 0, kNoHeaderIcon};
  return columns;
}

}  // namespace

const std::array<GameListColumn, kGameListColumns>& GameListColumns() {
  static const std::array<GameListColumn, kGameListColumns> columns = BuildColumns();
  return columns;
}

int RegionIndexOfHeaderIcon(int icon) {
  if (icon < 0 || icon >= kHeaderIconCount || icon == kLogoHeaderIcon || icon == kMagnifierHeaderIcon) return 0;
  return icon < kLogoHeaderIcon ? icon + 1 : icon - 1;
}

}  // namespace qlm
