#include "window/window_layout.h"

#include "window/region_table.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qlm {

namespace {

struct RateBoxPlace {
  std::string_view label;  // the label's name; its caption is the region's rate label
  int labelLeft, labelTop;
  int boxLeft, boxTop, boxWidth;
};

// Places inside "分组框2", in region order. The boxes stand in eight columns of
// three; the last column holds UYU, MYR and VND from the top, so the screen
// order differs from the region order there.
constexpr RateBoxPlace kRateBoxPlaces[kRegionCount] = {
    {"标签1", 16, 24, 56, 24, 32},    {"标签2", 16, 48, 56, 48, 32},    {"标签3", 16, 72, 56, 72, 32},
    {"标签4", 99, 22, 139, 22, 32},   {"标签5", 99, 46, 139, 46, 32},   {"标签6", 99, 70, 139, 70, 32},
    {"标签7", 184, 23, 224, 23, 32},  {"标签8", 184, 47, 224, 47, 32},  {"标签9", 184, 71, 224, 71, 32},
    {"标签10", 265, 23, 305, 23, 32}, {"标签11", 265, 47, 305, 47, 32}, {"标签12", 265, 71, 305, 71, 32},
    {"标签13", 350, 23, 409, 23, 32}, {"标签14", 350, 47, 409, 47, 32}, {"标签15", 350, 71, 409, 71, 32},
    {"标签16", 448, 24, 507, 24, 32}, {"标签17", 448, 48, 507, 48, 32}, {"标签18", 459, 72, 507, 72, 32},
    {"标签19", 547, 24, 611, 24, 33}, {"标签22", 663, 49, 717, 49, 32}, {"标签21", 547, 48, 611, 48, 33},
    {"标签23", 547, 72, 611, 72, 32}, {"标签24", 663, 73, 717, 73, 32}, {"标签20", 653, 25, 717, 25, 32},
};

// Labels are 16 high and reach up to their box, at most 60 wide.
constexpr int kRateLabelHeight = 16;
constexpr int kRateLabelMaxWidth = 60;
constexpr int kRateBoxHeight = 16;

ControlLayout Place(std::string_view name, ControlKind kind, std::string_view parent, int left, int top, int width,
                    int height, std::string_view text) {
  ControlLayout control;
  control.name = name;
  control.kind = kind;
  control.parent = parent;
  control.left = left;
  control.top = top;
  control.width = width;
  control.height = height;
  control.text = text;
  return control;
}

ControlLayout WithItems(ControlLayout control, std::vector<std::string_view> items, int selected) {
  control.items = std::move(items);
  control.selected = selected;
  return control;
}

ControlLayout Checked(ControlLayout control) {
  control.checked = true;
  return control;
}

ControlLayout InColour(ControlLayout control, Rgb colour) {
  control.textColour = colour;
  return control;
}

std::vector<ControlLayout> BuildMainWindow() {
  using enum ControlKind;
  const std::string_view main = kMainWindow;
  std::vector<ControlLayout> layout = {
      // Outer size; the client area is what the toolkit leaves inside it.
      Place(kMainWindow, Window, "", 50, 50, 1309, 727, "Quillmarsh Ver."),
      Place(kGameListName, List, main, 8, 6, 1288, 522, ""),
      InColour(Place(kSearchBox, EditBox, main, 967, 477, 312, 32, kSearchHint), kHintColour),
      Place("分组框1", GroupBox, main, 8, 535, 152, 158, ""),
      WithItems(Place(kSortBox, DropDown, "分组框1", 13, 13, 120, 20, ""),
                {"按发行日期排序", "按销售类型排序", "按游戏名称排序", "按是否打折排序"}, 3),
      Checked(Place(kRmbOnlyButton, RadioButton, "分组框1", 13, 40, 128, 24, "仅显示人民币价格")),
      Place(kSourceOnlyButton, RadioButton, "分组框1", 13, 65, 128, 24, "仅显示原币种价格"),
      Place(kSourceAndRmbButton, RadioButton, "分组框1", 13, 93, 131, 24, "显示原币种与人民币"),
      Place("按钮3", Button, "分组框1", 8, 119, 60, 32, "关于"),
      Place("按钮1", Button, "分组框1", 81, 119, 60, 32, "退出"),
      Place(kPriceGroup, GroupBox, main, 165, 535, 1131, 40, "当前选中游戏的价格排序"),
      Place(kPriceLabel, Label, kPriceGroup, 8, 13, 1115, 21, ""),
      Place(kRateGroup, GroupBox, main, 166, 590, 762, 103, "汇率设置 - 1人民币"),
  };
  for (int i = 0; i < kRegionCount; ++i) {
    const RegionInfo& region = RegionTable()[static_cast<std::size_t>(i)];
    const RateBoxPlace& place = kRateBoxPlaces[i];
    const int labelWidth = std::min(place.boxLeft - place.labelLeft, kRateLabelMaxWidth);
    layout.push_back(Place(place.label, Label, kRateGroup, place.labelLeft, place.labelTop, labelWidth,
                           kRateLabelHeight, region.rateLabel));
    layout.push_back(
        Place(region.rateBox, EditBox, kRateGroup, place.boxLeft, place.boxTop, place.boxWidth, kRateBoxHeight, ""));
  }
  // "ex_" and "按钮2" sit on the upper frame of "分组框2" but belong to the window.
  layout.push_back(WithItems(Place(kRateProviderBox, DropDown, main, 578, 586, 120, 20, ""),
                             {"汇率接口:123CHA", "汇率接口:IP138"}, 1));
  layout.push_back(Place(kRateFetchButton, Button, main, 710, 584, 106, 24, "更新汇率"));
  layout.push_back(Place("分组框3", GroupBox, main, 936, 589, 361, 104, "个别区域版本可能不包含部分语言,请进入网页查看"));
  layout.push_back(Place(kLanguageLabel, Label, "分组框3", 16, 24, 327, 63, "该游戏支持的语言"));
  // The store API probe: it has no address to ask and no token to send, so
  // the button keeps its place in the layout but is never shown.
  ControlLayout probe = Place("按钮4", Button, main, 1080, 696, 128, 96, "");
  probe.hidden = true;
  layout.push_back(std::move(probe));
  layout.push_back(WithItems(Place(kQueryMenu, Menu, "", 0, 0, 0, 0, "查询"),
                             {"查询选中游戏的价格", "输入网址查询", "-", "在网页中查看", "-", "选中游戏合计", "价格图表",
                              "导出选中游戏...", "-", "加入关注列表", "关注列表..."},
                             -1));
  return layout;
}

std::vector<ControlLayout> BuildRegionChooser() {
  using enum ControlKind;
  constexpr std::string_view chooser = kRegionChooserWindow;
  std::vector<std::string_view> regions;
  for (const RegionInfo& region : RegionTable()) regions.push_back(region.chooserName);
  return {
      Place(chooser, Window, "", 50, 50, 270, 146, "选择游戏名称显示语言及数据区域"),
      Place("按钮1", Button, chooser, 16, 16, 104, 32, "繁中"),
      Place("按钮2", Button, chooser, 144, 16, 104, 32, "英文"),
      Place("标签1", Label, chooser, 24, 58, 64, 24, "数据区域:"),
      WithItems(Place("组合框1", DropDown, chooser, 96, 62, 128, 20, ""), std::move(regions), 0),
      Place("标签2", Label, chooser, 5, 82, 254, 24, "部分区域ID可能异同,建议选择目标购买区域"),
  };
}

// Free pixels between the room's side edges and the outer columns, between
// a label and its box, and at least between two columns and two rows.
constexpr int kSideMargin = 5;
constexpr int kLabelToBox = 4;
constexpr int kSmallestColumnGap = 6;
constexpr int kSmallestRowGap = 2;

// Columns of region indices (0-based), top to bottom, and each row's top.
struct RateGrid {
  std::vector<std::vector<int>> columns;
  std::vector<int> tops;
};

// The layout's own columns: the boxes grouped by their left edge, each
// column from the top, on the first column's rows.
RateGrid LayoutGrid() {
  std::vector<int> order(kRegionCount);
  for (int i = 0; i < kRegionCount; ++i) order[static_cast<std::size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [](int a, int b) {
    const RateBoxPlace& pa = kRateBoxPlaces[a];
    const RateBoxPlace& pb = kRateBoxPlaces[b];
    return pa.boxLeft != pb.boxLeft ? pa.boxLeft < pb.boxLeft : pa.boxTop < pb.boxTop;
  });
  RateGrid grid;
  for (int i : order) {
    if (grid.columns.empty() || kRateBoxPlaces[grid.columns.back().front()].boxLeft != kRateBoxPlaces[i].boxLeft) {
      grid.columns.emplace_back();
    }
    grid.columns.back().push_back(i);
  }
  for (int i : grid.columns.front()) grid.tops.push_back(kRateBoxPlaces[i].boxTop);
  return grid;
}

// Region order down `rows` rows, the rows spread over the room's height.
RateGrid RegionOrderGrid(int rows, const RatePanelRoom& room) {
  RateGrid grid;
  for (int i = 0; i < kRegionCount; ++i) {
    if (i % rows == 0) grid.columns.emplace_back();
    grid.columns.back().push_back(i);
  }
  const int spread = room.height - kRateBoxHeight;
  for (int r = 0; r < rows; ++r) grid.tops.push_back(room.top + (rows > 1 ? spread * r / (rows - 1) : 0));
  return grid;
}

std::optional<std::array<RateBoxGeometry, kRegionCount>> PlaceOnGrid(const RateGrid& grid,
                                                                     std::span<const int, kRegionCount> labelWidths,
                                                                     int boxWidth, const RatePanelRoom& room) {
  // Rows must not run into each other or out of the room.
  for (std::size_t r = 0; r < grid.tops.size(); ++r) {
    if (r > 0 && grid.tops[r] - grid.tops[r - 1] < kRateBoxHeight + kSmallestRowGap) return std::nullopt;
    if (grid.tops[r] < room.top || grid.tops[r] + kRateBoxHeight > room.top + room.height) return std::nullopt;
  }
  std::vector<int> labelColumn;
  int used = 2 * kSideMargin;
  for (const std::vector<int>& column : grid.columns) {
    int widest = 0;
    for (int i : column) widest = std::max(widest, labelWidths[static_cast<std::size_t>(i)]);
    labelColumn.push_back(widest);
    used += widest + kLabelToBox + boxWidth;
  }
  const int gaps = static_cast<int>(grid.columns.size()) - 1;
  const int spare = room.width - used;
  if (spare < gaps * kSmallestColumnGap) return std::nullopt;
  std::array<RateBoxGeometry, kRegionCount> places{};
  int left = room.left + kSideMargin;
  for (std::size_t c = 0; c < grid.columns.size(); ++c) {
    for (std::size_t r = 0; r < grid.columns[c].size(); ++r) {
      const int i = grid.columns[c][r];
      const int top = grid.tops[std::min(r, grid.tops.size() - 1)];
      // A label stands right against its box, as the layout has them.
      const int labelWidth = labelWidths[static_cast<std::size_t>(i)];
      const int boxLeft = left + labelColumn[c] + kLabelToBox;
      places[static_cast<std::size_t>(i)] = {boxLeft - kLabelToBox - labelWidth, top, labelWidth, boxLeft, top, boxWidth};
    }
    left += labelColumn[c] + kLabelToBox + boxWidth;
    // The spare width, shared out without losing a pixel.
    if (gaps > 0) left += spare / gaps + (static_cast<int>(c) < spare % gaps ? 1 : 0);
  }
  return places;
}

// The layout's places with each box widened towards its right neighbour.
std::optional<std::array<RateBoxGeometry, kRegionCount>> WidenInPlace(std::span<const int, kRegionCount> labelWidths,
                                                                      int boxWidth, const RatePanelRoom& room) {
  std::array<RateBoxGeometry, kRegionCount> places{};
  for (int i = 0; i < kRegionCount; ++i) {
    const RateBoxPlace& place = kRateBoxPlaces[i];
    // The label must fit between its own left edge and its box.
    if (labelWidths[static_cast<std::size_t>(i)] > place.boxLeft - place.labelLeft) return std::nullopt;
    if (place.boxTop < room.top || place.boxTop + kRateBoxHeight > room.top + room.height) return std::nullopt;
    // The nearest label to the right on the same row, or the room's edge.
    int limit = room.left + room.width - kSideMargin;
    for (const RateBoxPlace& other : kRateBoxPlaces) {
      const bool sameRow = std::abs(other.boxTop - place.boxTop) < kRateBoxHeight;
      if (sameRow && other.labelLeft > place.boxLeft) limit = std::min(limit, other.labelLeft - kSmallestColumnGap);
    }
    if (place.boxLeft + boxWidth > limit) return std::nullopt;
    places[static_cast<std::size_t>(i)] = {place.labelLeft, place.labelTop, place.boxLeft - place.labelLeft,
                                           place.boxLeft,   place.boxTop,   std::max(boxWidth, place.boxWidth)};
  }
  return places;
}

}  // namespace

std::optional<std::array<RateBoxGeometry, kRegionCount>> FitRateBoxes(std::span<const int, kRegionCount> labelWidths,
                                                                      int boxWidth, const RatePanelRoom& room) {
  if (auto places = WidenInPlace(labelWidths, boxWidth, room)) return places;
  if (auto places = PlaceOnGrid(LayoutGrid(), labelWidths, boxWidth, room)) return places;
  return PlaceOnGrid(RegionOrderGrid(4, room), labelWidths, boxWidth, room);
}

const std::vector<ControlLayout>& MainWindowLayout() {
  static const std::vector<ControlLayout> layout = BuildMainWindow();
  return layout;
}

const std::vector<ControlLayout>& RegionChooserLayout() {
  static const std::vector<ControlLayout> layout = BuildRegionChooser();
  return layout;
}

const ControlLayout* FindMainWindowControl(std::string_view name) {
  for (const ControlLayout& control : MainWindowLayout()) {
    if (control.name == name) return &control;
  }
  return nullptr;
}

}  // namespace qlm
