#pragma once
// The layout of the main window and of the region chooser: every control with
// its name, kind, place and initial state. The Qt windows are built from it and
// the in-memory toolkit registers its controls from it, so both start alike.
#include "support/region_table.h"
#include "window/toolkit.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qlm {

// Names the program uses; the layout below holds every name of the window.
inline constexpr std::string_view kMainWindow = "主窗口";
inline constexpr std::string_view kRegionChooserWindow = "RegionChooser";
inline constexpr std::string_view kGameListName = "超级列表框1";
inline constexpr std::string_view kSearchBox = "编辑框1";
inline constexpr std::string_view kSortBox = "组合框1";
inline constexpr std::string_view kRateProviderBox = "ex_";
inline constexpr std::string_view kRateFetchButton = "按钮2";
inline constexpr std::string_view kPriceLabel = "price";
inline constexpr std::string_view kPriceGroup = "分组框4";
inline constexpr std::string_view kLanguageLabel = "语言";
inline constexpr std::string_view kRateGroup = "分组框2";
inline constexpr std::string_view kRmbOnlyButton = "rmbonly";
inline constexpr std::string_view kSourceOnlyButton = "sourceonly";
inline constexpr std::string_view kSourceAndRmbButton = "sourceandrmb";
inline constexpr std::string_view kQueryMenu = "查询";

enum class ControlKind { Window, List, EditBox, GroupBox, DropDown, RadioButton, Label, Button, Menu };

struct ControlLayout {
  std::string_view name;
  ControlKind kind = ControlKind::Label;
  std::string_view parent;  // kMainWindow, a group box, or "" for a window or menu
  int left = 0, top = 0, width = 0, height = 0;  // pixels in the parent's client area
  std::string_view text;                         // caption or text
  std::vector<std::string_view> items;           // drop-down items, menu items ("-" is a separator)
  int selected = -1;                             // drop-down selection
  bool checked = false;                          // radio buttons
  std::optional<Rgb> textColour;                 // edit boxes that start in a colour of their own
  bool hidden = false;                           // laid out but never shown
};

// The main window first, then its controls in creation order (a group box
// before what it holds), then the hidden menu "查询".
const std::vector<ControlLayout>& MainWindowLayout();
// The chooser's window and controls. Its names ("按钮1", "组合框1", ...) are its
// own and overlap the main window's; the toolkit never addresses them by name.
const std::vector<ControlLayout>& RegionChooserLayout();

// The entry of `name` in MainWindowLayout(), nullptr when there is none.
const ControlLayout* FindMainWindowControl(std::string_view name);

// Where a rate label and its box stand inside "分组框2" (pixels in the
// group's client area).
struct RateBoxGeometry {
  int labelLeft = 0, labelTop = 0, labelWidth = 0;
  int boxLeft = 0, boxTop = 0, boxWidth = 0;
  friend bool operator==(const RateBoxGeometry&, const RateBoxGeometry&) = default;
};

// The part of "分组框2" that labels and boxes may take: inside its frame and
// below its title (pixels in the group's client area).
struct RatePanelRoom {
  int left = 0, top = 0, width = 0, height = 0;
};

// The places of the 24 rate labels and boxes (region order) when each box
// must be `boxWidth` wide to show a rate whole and label i `labelWidths[i]`
// wide to show its text, within `room`:
//  - the layout's own places, each box widened up to its right neighbour,
//    when every box gets its width that way;
//  - else the layout's eight columns of three (the last one UYU, MYR, VND),
//    each column as wide as its widest label and a box, the room left over
//    shared between the columns;
//  - else six columns of four, region order down the columns, the same way;
//  - nullopt when not even that fits (the caller keeps the layout's places).
// Labels and boxes keep the layout's height; nothing overlaps.
std::optional<std::array<RateBoxGeometry, kRegionCount>> FitRateBoxes(std::span<const int, kRegionCount> labelWidths,
                                                                      int boxWidth, const RatePanelRoom& room);

// The search box's hint, its initial text, and the grey it is shown in.
inline constexpr std::string_view kSearchHint = "输入游戏的部分名称并按下回车进行搜索";
inline constexpr Rgb kHintColour{192, 192, 192};

}  // namespace qlm
