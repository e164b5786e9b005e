#pragma once
// The headings of the 32 columns of the game list "超级列表框1" as the window
// shows them: title, width and header icon. What each column holds is
// GameListColumn's (game_list_column.h).
#include "window/toolkit.h"

#include <array>
#include <string_view>

namespace qlm {

// Header icons: 26 pictures of 16x15 pixels. Icons 0 to 17 and 20 to 25 are
// the flags of the 24 regions in region order; two icons sit between them.
inline constexpr int kHeaderIconCount = 26;
inline constexpr int kNoHeaderIcon = -1;
inline constexpr int kLogoHeaderIcon = 18;        // a round orange logo, over "游戏名称"
inline constexpr int kMagnifierHeaderIcon = 19;   // a magnifying glass, over "类型"
inline constexpr int kHeaderIconWidth = 16;
inline constexpr int kHeaderIconHeight = 15;

struct GameListHeading {
  std::string_view title;
  int width = 0;  // pixels; 0 hides the column, which keeps its data
  int headerIcon = kNoHeaderIcon;
};

// Column 0 first. All columns are left-aligned.
const std::array<GameListHeading, kGameListColumns>& GameListHeadings();

// The region whose flag header icon `icon` is (1..24), 0 for the two other icons
// and for numbers outside 0..25.
int RegionIndexOfHeaderIcon(int icon);

}  // namespace qlm
