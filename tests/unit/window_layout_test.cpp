// The layout table of the main window and the region chooser: names, parents,
// the rate panel and the chooser's regions. Where the Qt window puts each
// control is checked in tests/gui/main_window_test.cpp.
#include "window/window_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "window/region_table.h"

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
