// The layout table of the main window and the region chooser: names, parents,
// the rate panel and the chooser's regions. Where the Qt window puts each
// control is checked in tests/gui/main_window_test.cpp.
#include "window/window_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>
#include <set>
#include <string_view>

#include "support/region_table.h"

namespace qlm {
namespace {

TEST(WindowLayout, NamesAreUniqueAndParentsExist) {
  std::set<std::string_view> names;
  for (const ControlLayout& control : MainWindowLayout()) {
    EXPECT_TRUE(names.insert(control.name).second) << control.name;
    if (control.kind == ControlKind::Window || control.kind == ControlKind::Menu) continue;
    const ControlLayout* parent = FindMainWindowControl(control.parent);
    ASSERT_NE(parent, nullptr) << control.name;
    EXPECT_TRUE(parent->kind == ControlKind::Window || parent->kind == ControlKind::GroupBox) << control.name;
    if (control.kind == ControlKind::DropDown) {
      EXPECT_GE(control.selected, 0) << control.name;
      EXPECT_LT(control.selected, static_cast<int>(control.items.size())) << control.name;
    }
  }
  EXPECT_EQ(MainWindowLayout().front().name, kMainWindow);
  EXPECT_EQ(FindMainWindowControl("no such control"), nullptr);
}

TEST(WindowLayout, RatePanelFollowsTheRegionTable) {
  for (const RegionInfo& region : RegionTable()) {
    const ControlLayout* box = FindMainWindowControl(region.rateBox);
    ASSERT_NE(box, nullptr) << region.rateBox;
    EXPECT_EQ(box->kind, ControlKind::EditBox);
    EXPECT_EQ(box->parent, kRateGroup);
    EXPECT_EQ(box->text, "");
  }
  // Each label stands left of its box at the same height; the last column's
  // labels are numbered out of region order.
  const ControlLayout* label = FindMainWindowControl("标签20");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "乌拉圭比索");
  EXPECT_EQ(FindMainWindowControl("标签22")->text, "林吉特");
}

// The rate panel fitted to what its texts need: whatever arrangement is
// chosen, every label and box gets its width, stays in the room and overlaps
// nothing; the layout's own places while they allow that.
TEST(FitRateBoxes, GivesEveryBoxItsWidthInTheRoomWithoutOverlaps) {
  const RatePanelRoom room{3, 20, 756, 80};  // "分组框2" below its title
  std::array<int, kRegionCount> narrow{};
  narrow.fill(24);
  std::array<int, kRegionCount> wide{};  // the labels' texts at 12 pixels a character
  for (const RegionInfo& region : RegionTable()) {
    wide[static_cast<std::size_t>(region.index - 1)] = 12 * static_cast<int>(region.rateLabel.size() / 3) + 1;
  }
  struct Case {
    const char* what;
    std::array<int, kRegionCount> labels;
    int box;
    bool fits;
  };
  const Case cases[] = {
      {"the layout's own sizes", narrow, 32, true},
      {"wider boxes in place", narrow, 38, true},
      {"eight columns of three, spread", wide, 40, true},
      {"six columns of four", wide, 64, true},
      {"too wide for any", wide, 90, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto places = FitRateBoxes(c.labels, c.box, room);
    ASSERT_EQ(places.has_value(), c.fits);
    if (!places) continue;
    std::vector<std::pair<int, int>> spans;  // [left, right) per row top, to find overlaps
    for (std::size_t k = 0; k < places->size(); ++k) {
      const RateBoxGeometry& place = (*places)[k];
      EXPECT_GE(place.boxWidth, c.box) << k;
      EXPECT_GE(place.labelWidth, c.labels[k]) << k;
      EXPECT_EQ(place.labelTop, place.boxTop) << k;
      EXPECT_LE(place.labelLeft + place.labelWidth, place.boxLeft) << k;
      EXPECT_GE(place.labelLeft, room.left) << k;
      EXPECT_LE(place.boxLeft + place.boxWidth, room.left + room.width) << k;
      EXPECT_GE(place.boxTop, room.top) << k;
      EXPECT_LE(place.boxTop + 16, room.top + room.height) << k;
      for (std::size_t other = 0; other < k; ++other) {
        const RateBoxGeometry& o = (*places)[other];
        const bool sameRows = std::abs(o.boxTop - place.boxTop) < 16;
        const bool apart = o.labelLeft >= place.boxLeft + place.boxWidth || place.labelLeft >= o.boxLeft + o.boxWidth;
        EXPECT_TRUE(!sameRows || apart) << k << " and " << other;
      }
    }
  }
  // While the layout's places allow it, they are kept.
  const auto kept = FitRateBoxes(narrow, 32, room);
  ASSERT_TRUE(kept);
  const ControlLayout* box = FindMainWindowControl("菲律宾比索_edit");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ((*kept)[18].boxLeft, box->left);
  EXPECT_EQ((*kept)[18].boxWidth, 33);
}

TEST(WindowLayout, ChooserListsTheRegionsWithTheFirstSelected) {
  const auto& chooser = RegionChooserLayout();
  const auto dropDown = std::find_if(chooser.begin(), chooser.end(),
                                     [](const ControlLayout& c) { return c.kind == ControlKind::DropDown; });
  ASSERT_NE(dropDown, chooser.end());
  ASSERT_EQ(dropDown->items.size(), static_cast<std::size_t>(kRegionCount));
  EXPECT_EQ(dropDown->items.front(), "台湾");
  EXPECT_EQ(dropDown->items.back(), "乌拉圭");
  EXPECT_EQ(dropDown->selected, 0);
  EXPECT_EQ(chooser.front().text, "选择游戏名称显示语言及数据区域");
}

}  // namespace
}  // namespace qlm
