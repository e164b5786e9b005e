#pragma once
// The contract every toolkit keeps (app/toolkit.h), as one typed test suite.
// The in-memory toolkit and the Qt window both run it, so the program behaves
// the same on either.
//
// To run it for a toolkit, write a traits type with
//   static std::unique_ptr<qlm::test::ToolkitHarness> MakeHarness();
// returning a fresh toolkit (a fresh main window) per test, then, in exactly
// one source file of the test program:
//   #include "toolkit_contract_tests.h"
//   INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ToolkitContractTest, ::testing::Types<MemoryTraits>);
#include "window/memory_toolkit.h"
#include "window/toolkit.h"
#include "window/window_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace qlm::test {

// What the suite needs beyond the toolkit: a worker thread, and someone who
// answers the modal boxes a person would answer.
class ToolkitHarness {
 public:
  virtual ~ToolkitHarness() = default;
  virtual Toolkit& Ui() = 0;
  // Runs `work` on a new thread and returns when it has ended. The calling
  // (user-interface) thread stays responsive meanwhile, so that the worker's
  // calls can be carried out.
  virtual void RunOnWorker(std::function<void()> work) = 0;
  // How the next input box is closed: with this text and OK, or (nullopt) otherwise.
  virtual void AnswerNextInputBox(std::optional<std::string> answer) = 0;
  // The item chosen in the next popup menu.
  virtual void ChooseNextMenuItem(std::string item) = 0;
  // What the user does in the next region chooser.
  virtual void AnswerNextChooser(ChooserOutcome outcome) = 0;
  // The file chosen in the next save dialog, or (nullopt) Cancel. The totals
  // and chart dialogs are closed as soon as they are shown.
  virtual void AnswerNextSaveDialog(std::optional<std::string> path) = 0;
  // What the person does in the next watch-list dialog, in order, through
  // its own widgets (a target typed into its cell and Enter; rows clicked,
  // then "移除"; "立即检查"), waiting after each for the answer; then the
  // dialog is closed with its "关闭".
  virtual void ActInNextWatchList(std::vector<WatchListAction> actions) = 0;
  // What the last watch-list dialog showed when it was closed: its title,
  // the two lines, the rows and whether each button took clicks.
  virtual std::optional<WatchListView> LastWatchListShown() = 0;
  // Message boxes shown so far, in order; the harness dismisses each.
  virtual std::vector<ShownMessage> ShownMessages() = 0;
  // Exit codes asked of EndProcess so far; the harness keeps the process alive.
  virtual std::vector<int> EndRequests() = 0;

  // What a person does, through the toolkit's own input path (real mouse and
  // key events for the Qt window). Each returns when its events were raised.
  virtual void ClickButton(std::string_view name) = 0;
  virtual void ClickRow(int row) = 0;  // a plain left click on a row in view
  virtual void RightClickList() = 0;
  virtual void PressKey(std::string_view editBox, int key) = 0;
  // Opens the drop-down list, picks item `index` (-1: none) and closes it.
  virtual void CloseDropDown(std::string_view name, int index) = 0;
  // A click on the cancel control (when it shows), and Esc pressed on the
  // control that has the focus (the main window when none has).
  virtual void ClickCancel() = 0;
  virtual void PressEscape() = 0;
  // The mark of a cell as the list shows it (for the Qt list: its model's
  // roles); no colour and no tooltip for an unmarked cell.
  virtual CellHint HintOf(int row, int column) = 0;
};

template <typename Traits>
class ToolkitContractTest : public ::testing::Test {
 protected:
  void SetUp() override { harness_ = Traits::MakeHarness(); }
  ToolkitHarness& harness() { return *harness_; }
  Toolkit& ui() { return harness_->Ui(); }
  GameList& list() { return harness_->Ui().List(); }

  // Appends rows whose column 0 holds the texts given and whose column 1 holds
  // "#" and the row's index, so a row can be followed through a sort.
  void AppendTagged(const std::vector<std::string>& column0) {
    std::vector<RowTexts> rows;
    const int first = list().RowCount();
    for (std::size_t i = 0; i < column0.size(); ++i) {
      rows.push_back({column0[i], "#" + std::to_string(first + static_cast<int>(i))});
    }
    list().AppendRows(rows);
  }
  // Column 1 of every row, the tags of AppendTagged.
  std::vector<std::string> Tags() { return list().ColumnTexts(1); }
  // Every cell of every row.
  std::vector<RowTexts> Snapshot() {
    std::vector<RowTexts> rows;
    for (int row = 0; row < list().RowCount(); ++row) rows.push_back(list().RowCells(row));
    return rows;
  }
  // Sorts with integer sort values, one per row.
  void SortByIntegers(const std::vector<std::int64_t>& keys, const SortComparison& compare) {
    list().SetSortValues(std::vector<SortValue>(keys.begin(), keys.end()));
    list().SortRows(compare);
  }

 private:
  std::unique_ptr<ToolkitHarness> harness_;
};

TYPED_TEST_SUITE_P(ToolkitContractTest);

namespace contract {

inline std::int64_t IntegerOf(const SortValue& value) {
  const auto* number = std::get_if<std::int64_t>(&value);
  return number ? *number : 0;
}
// Greater value first: positive when the second value is the greater.
inline int GreaterFirst(const SortValue& first, const SortValue& second) {
  const std::int64_t a = IntegerOf(first), b = IntegerOf(second);
  return a < b ? 1 : (a > b ? -1 : 0);
}
// Lower value first: the first minus the second.
inline int LowerFirst(const SortValue& first, const SortValue& second) { return -GreaterFirst(first, second); }

inline std::vector<std::string> Strings(std::initializer_list<const char*> texts) {
  return {texts.begin(), texts.end()};
}

}  // namespace contract

// ---------------------------------------------------------------------------
// Windows and controls

TYPED_TEST_P(ToolkitContractTest, StartsAsTheLayoutSays) {
  Toolkit& ui = this->ui();
  for (const ControlLayout& control : MainWindowLayout()) {
    SCOPED_TRACE(std::string(control.name));
    switch (control.kind) {
      case ControlKind::Menu:
        continue;
      case ControlKind::List:
        EXPECT_EQ(this->list().RowCount(), 0);
        break;
      case ControlKind::DropDown:
        ASSERT_EQ(ui.ItemCount(control.name), static_cast<int>(control.items.size()));
        for (std::size_t i = 0; i < control.items.size(); ++i) {
          EXPECT_EQ(ui.ItemText(control.name, static_cast<int>(i)), control.items[i]);
        }
        EXPECT_EQ(ui.SelectedIndex(control.name), control.selected);
        EXPECT_EQ(ui.Text(control.name), control.items.at(static_cast<std::size_t>(control.selected)));
        break;
      default:
        EXPECT_EQ(ui.Text(control.name), control.text);
    }
    if (control.kind == ControlKind::RadioButton) {
      EXPECT_EQ(ui.IsChecked(control.name), control.checked);
    }
    if (control.kind == ControlKind::EditBox) {
      EXPECT_EQ(ui.TextColour(control.name), control.textColour.value_or(Rgb{}));
    }
    EXPECT_TRUE(ui.IsEnabled(control.name));
  }
  EXPECT_FALSE(ui.IsAlwaysOnTop(kMainWindow));
  EXPECT_EQ(ui.Text(kMainWindow), "Quillmarsh Ver.");
  EXPECT_EQ(ui.Text(kSearchBox), kSearchHint);
  EXPECT_EQ(ui.Text(kSortBox), "按是否打折排序");
  EXPECT_EQ(ui.Text(kRateProviderBox), "汇率接口:IP138");
  EXPECT_TRUE(ui.IsChecked(kRmbOnlyButton));
}

TYPED_TEST_P(ToolkitContractTest, TextsComeBackExactly) {
  Toolkit& ui = this->ui();
  struct Case { std::string_view name; std::string text; };
  const Case cases[] = {
      {kMainWindow, "当前加载商店可购买项目...请稍候! - 33.33%"},
      {kMainWindow, "Quillmarsh Ver.1.3.9  -  游戏本体:1 DLC:0 同捆包:0 内购:0 订阅:0 正在打折:"},
      {kPriceLabel, "台湾(13.54) < 香港(14.2) < 日本(15) "},
      {kPriceLabel, ""},
      {kPriceLabel, std::string(2000, 'x')},
      {kLanguageLabel, "英文(美国),繁体中文"},
      {kSearchBox, "  战地 ：风云 "},
      {kSearchBox, ""},
      {"新台币_edit", "4.43"},
      {kRateGroup, "汇率设置 - 1人民币 - 本地汇率最后更新时间: 2020/8/5"},
      {kPriceGroup, "当前选中游戏的价格排序 - <b>Game</b> & Co"},
      {kRateFetchButton, "更新汇率"},
      {kSourceOnlyButton, "仅显示原币种价格 ™®"},
  };
  for (const Case& c : cases) {
    ui.SetText(c.name, c.text);
    EXPECT_EQ(ui.Text(c.name), c.text) << c.name;
  }
}

TYPED_TEST_P(ToolkitContractTest, DropDownListsSelectByPosition) {
  Toolkit& ui = this->ui();
  ui.SetSelectedIndex(kRateProviderBox, 0);
  EXPECT_EQ(ui.SelectedIndex(kRateProviderBox), 0);
  EXPECT_EQ(ui.Text(kRateProviderBox), "汇率接口:123CHA");
  // A position that is no item is ignored; -1 clears the selection.
  for (int bad : {2, 99, -2}) {
    ui.SetSelectedIndex(kRateProviderBox, bad);
    EXPECT_EQ(ui.SelectedIndex(kRateProviderBox), 0) << bad;
  }
  ui.SetSelectedIndex(kRateProviderBox, -1);
  EXPECT_EQ(ui.SelectedIndex(kRateProviderBox), -1);
  EXPECT_EQ(ui.Text(kRateProviderBox), "");
  EXPECT_EQ(ui.ItemText(kRateProviderBox, -1), "");
  EXPECT_EQ(ui.ItemText(kRateProviderBox, 2), "");
  // The text of a drop-down list is its selection, not something to write.
  ui.SetSelectedIndex(kSortBox, 2);
  ui.SetText(kSortBox, "按是否打折排序");
  EXPECT_EQ(ui.SelectedIndex(kSortBox), 2);
  EXPECT_EQ(ui.Text(kSortBox), "按游戏名称排序");
  EXPECT_EQ(ui.ItemCount(kSortBox), 4);
}

TYPED_TEST_P(ToolkitContractTest, UnknownNamesAndWrongKindsAreHarmless) {
  Toolkit& ui = this->ui();
  for (std::string_view name : {std::string_view("没有这个控件"), std::string_view(""), std::string_view("PRICE")}) {
    SCOPED_TRACE(std::string(name));
    ui.SetText(name, "x");
    ui.SetEnabled(name, true);
    ui.SetAlwaysOnTop(name, true);
    ui.SetTextColour(name, Rgb{1, 2, 3});
    ui.SetSelectedIndex(name, 0);
    ui.SetChecked(name, true);
    ui.SetFocus(name);
    EXPECT_EQ(ui.Text(name), "");
    EXPECT_FALSE(ui.IsEnabled(name));
    EXPECT_FALSE(ui.IsAlwaysOnTop(name));
    EXPECT_EQ(ui.TextColour(name), Rgb{});
    EXPECT_EQ(ui.SelectedIndex(name), -1);
    EXPECT_EQ(ui.ItemCount(name), 0);
    EXPECT_EQ(ui.ItemText(name, 0), "");
    EXPECT_FALSE(ui.IsChecked(name));
  }
  // Operations of another kind of control change nothing.
  ui.SetChecked(kPriceLabel, true);
  EXPECT_FALSE(ui.IsChecked(kPriceLabel));
  ui.SetSelectedIndex(kSearchBox, 0);
  EXPECT_EQ(ui.SelectedIndex(kSearchBox), -1);
  EXPECT_EQ(ui.Text(kSearchBox), kSearchHint);
  ui.SetAlwaysOnTop(kPriceLabel, true);
  EXPECT_FALSE(ui.IsAlwaysOnTop(kPriceLabel));
  EXPECT_FALSE(ui.IsAlwaysOnTop(kMainWindow));
  ui.SetText(kGameListName, "x");
  EXPECT_EQ(ui.Text(kGameListName), "");
}

TYPED_TEST_P(ToolkitContractTest, EnabledStateIsEachControlsOwn) {
  Toolkit& ui = this->ui();
  ui.SetEnabled(kRateFetchButton, false);
  ui.SetEnabled(kRateProviderBox, false);
  EXPECT_FALSE(ui.IsEnabled(kRateFetchButton));
  EXPECT_FALSE(ui.IsEnabled(kRateProviderBox));
  EXPECT_TRUE(ui.IsEnabled(kSearchBox));
  EXPECT_TRUE(ui.IsEnabled(kMainWindow));
  ui.SetEnabled(kRateFetchButton, true);
  EXPECT_TRUE(ui.IsEnabled(kRateFetchButton));
  EXPECT_FALSE(ui.IsEnabled(kRateProviderBox));

  // The whole window: its controls keep their own state and get it back.
  ui.SetEnabled(kMainWindow, false);
  EXPECT_FALSE(ui.IsEnabled(kMainWindow));
  EXPECT_TRUE(ui.IsEnabled(kSearchBox));
  EXPECT_FALSE(ui.IsEnabled(kRateProviderBox));
  ui.SetEnabled(kMainWindow, true);
  EXPECT_TRUE(ui.IsEnabled(kMainWindow));
  EXPECT_FALSE(ui.IsEnabled(kRateProviderBox));

  // The list's state by name and through the list is one state.
  ui.SetEnabled(kGameListName, false);
  EXPECT_FALSE(this->list().IsEnabled());
  this->list().SetEnabled(true);
  EXPECT_TRUE(ui.IsEnabled(kGameListName));
}

TYPED_TEST_P(ToolkitContractTest, AlwaysOnTopSwitchesOnAndOff) {
  Toolkit& ui = this->ui();
  ui.SetAlwaysOnTop(kMainWindow, true);
  EXPECT_TRUE(ui.IsAlwaysOnTop(kMainWindow));
  ui.SetAlwaysOnTop(kMainWindow, false);
  EXPECT_FALSE(ui.IsAlwaysOnTop(kMainWindow));
}

TYPED_TEST_P(ToolkitContractTest, EditBoxesKeepTheirTextColour) {
  Toolkit& ui = this->ui();
  const Rgb orange{235, 106, 56};
  ui.SetTextColour(kSearchBox, orange);
  EXPECT_EQ(ui.TextColour(kSearchBox), orange);
  ui.SetText(kSearchBox, "");
  EXPECT_EQ(ui.TextColour(kSearchBox), orange);
  ui.SetTextColour(kSearchBox, kHintColour);
  EXPECT_EQ(ui.TextColour(kSearchBox), kHintColour);
  ui.SetTextColour("新台币_edit", Rgb{1, 2, 3});
  EXPECT_EQ(ui.TextColour("新台币_edit"), (Rgb{1, 2, 3}));
  EXPECT_EQ(ui.TextColour("港币_edit"), Rgb{});
}

TYPED_TEST_P(ToolkitContractTest, RadioButtonsOfAGroupExcludeEachOther) {
  Toolkit& ui = this->ui();
  auto checked = [&] {
    return std::vector<bool>{ui.IsChecked(kRmbOnlyButton), ui.IsChecked(kSourceOnlyButton),
                             ui.IsChecked(kSourceAndRmbButton)};
  };
  EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));
  ui.SetChecked(kSourceOnlyButton, true);
  EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
  ui.SetChecked(kSourceAndRmbButton, true);
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
  ui.SetChecked(kSourceAndRmbButton, true);
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
  // Clearing the checked one may leave none on; the price query copes with that.
  ui.SetChecked(kSourceAndRmbButton, false);
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, false}));
  ui.SetChecked(kRmbOnlyButton, true);
  EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));
}

TYPED_TEST_P(ToolkitContractTest, FocusGoesToTheNamedControl) {
  Toolkit& ui = this->ui();
  ui.SetFocus(kSearchBox);
  EXPECT_EQ(ui.FocusedControl(), kSearchBox);
  ui.SetFocus(kGameListName);
  EXPECT_EQ(ui.FocusedControl(), kGameListName);
  ui.SetFocus("没有这个控件");
  EXPECT_EQ(ui.FocusedControl(), kGameListName);
}

TYPED_TEST_P(ToolkitContractTest, MessageBoxesAreShownInOrderFromAnyThread) {
  Toolkit& ui = this->ui();
  ui.ShowMessage("请先更新/手动输入汇率! ", "提示");
  this->harness().RunOnWorker([&] { ui.ShowMessage("当前本店招待游戏为:\r\n\r\nA (B)", "本店招待 [限时免费]"); });
  ui.ShowMessage("<b>not bold</b>", "Announcement");
  const std::vector<ShownMessage> expected = {
      {"提示", "请先更新/手动输入汇率! "},
      {"本店招待 [限时免费]", "当前本店招待游戏为:\r\n\r\nA (B)"},
      {"Announcement", "<b>not bold</b>"},
  };
  EXPECT_EQ(this->harness().ShownMessages(), expected);
}

TYPED_TEST_P(ToolkitContractTest, InputBoxGivesTextOnlyOnOk) {
  Toolkit& ui = this->ui();
  const std::optional<std::string> answers[] = {
      std::string("https://www.example.com/usa/zh-tw/store/a/b/"), std::string(""), std::nullopt};
  for (const auto& answer : answers) {
    this->harness().AnswerNextInputBox(answer);
    EXPECT_EQ(ui.AskText("请输入需要查询的游戏的购买地址", "输入Origin游戏购买地址"), answer);
  }
}

TYPED_TEST_P(ToolkitContractTest, PopupMenuGivesTheChosenItem) {
  Toolkit& ui = this->ui();
  for (const char* item : {"查询选中游戏的价格", "输入网址查询", "在网页中查看"}) {
    this->harness().ChooseNextMenuItem(item);
    EXPECT_EQ(ui.ShowPopupMenu(kQueryMenu), item);
  }
}

TYPED_TEST_P(ToolkitContractTest, RegionChooserGivesButtonAndRegion) {
  Toolkit& ui = this->ui();
  const ChooserOutcome outcomes[] = {{"繁中", "香港"}, {"英文", "乌拉圭"}, {"", "台湾"}};
  for (const ChooserOutcome& outcome : outcomes) {
    this->harness().AnswerNextChooser(outcome);
    EXPECT_EQ(ui.RunRegionChooser(), outcome);
  }
}

TYPED_TEST_P(ToolkitContractTest, SaveDialogGivesThePathOnlyWhenSaved) {
  Toolkit& ui = this->ui();
  const std::string path = (std::filesystem::temp_directory_path() / "qlm-contract-export.csv").string();
  const SaveFileRequest request{"导出选中游戏", "prices.csv", {"CSV (*.csv)", "JSON (*.json)"}};
  for (const std::optional<std::string>& answer : {std::optional<std::string>(path), std::optional<std::string>()}) {
    this->harness().AnswerNextSaveDialog(answer);
    EXPECT_EQ(ui.AskSaveFilePath(request), answer);
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "the dialog only names the file";
}

TYPED_TEST_P(ToolkitContractTest, TotalsAndChartDialogsReturnOnceClosedFromEitherThread) {
  Toolkit& ui = this->ui();
  const TotalsView totals{"选中游戏合计", "选中 1 个游戏", {{1, "台湾", "13.54", {}}, {2, "香港", "-", {"<b>A</b>"}}}};
  PriceChartView chart;
  chart.title = "价格图表";
  chart.gameName = "<b>A</b>";
  chart.bars = {{2, "香港", 14.2, "14.2", {235, 106, 56}}, {1, "台湾", 20, "20", {128, 139, 150}}};
  chart.series = {{1, "台湾", {{100, 21}, {200, 20}}, true}, {2, "香港", {{200, 14.2}}, false}};
  ui.ShowTotals(totals);
  ui.ShowPriceChart(chart);
  ui.ShowPriceChart(PriceChartView{});  // nothing to draw is no fault
  bool returned = false;
  this->harness().RunOnWorker([&] {
    ui.ShowTotals(totals);
    ui.ShowPriceChart(chart);
    returned = true;
  });
  EXPECT_TRUE(returned);
}

TYPED_TEST_P(ToolkitContractTest, WatchListDialogRaisesWhatIsDoneInItAndShowsEachAnswer) {
  Toolkit& ui = this->ui();
  auto row = [](const char* id, const char* name, const char* target, int region, const char* mark) {
    WatchListRow r;
    r.offerId = id;
    r.name = name;
    r.target = target;
    r.cheapestRegionIndex = region;
    r.cheapestRegion = region == 8 ? "美元区" : "";
    r.cheapestCny = region == 8 ? "45.2" : "未查询";
    r.lowCny = region == 8 ? "40" : "";
    r.lowRegion = region == 8 ? "美元区" : "";
    r.lowDate = region == 8 ? "2026-12-01" : "";
    r.lastCheck = "未检查";
    r.mark = mark;
    return r;
  };
  WatchListView shown{"关注列表", "关注 3 个游戏", {row("A", "<b>Alpha</b>", "", 8, "历史新低"), row("B", "Beta", "50", 0, ""),
                                                     row("C", "Gamma & Co", "", 8, "")},
                      "", true, true};
  std::vector<UiEvent> events;
  // The answers a program gives: the edited target kept as typed, the rows
  // removed, and a check's line written from a worker.
  ui.SetEventHandler([&](const UiEvent& event) {
    events.push_back(event);
    switch (event.kind) {
      case EventKind::WatchTargetEdited:
        shown.rows[static_cast<std::size_t>(event.row)].target = event.text;
        ui.UpdateWatchList(shown);
        break;
      case EventKind::WatchRemoveClicked:
        for (auto at = event.rows.rbegin(); at != event.rows.rend(); ++at) {
          shown.rows.erase(shown.rows.begin() + *at);
        }
        shown.status = "已移除";
        ui.UpdateWatchList(shown);
        break;
      case EventKind::WatchCheckClicked:
        shown.status = "检查完毕";
        shown.checkEnabled = false;
        this->harness().RunOnWorker([&] { ui.UpdateWatchList(shown); });
        break;
      default:
        break;
    }
  });
  using Kind = WatchListAction::Kind;
  this->harness().ActInNextWatchList({{Kind::EditTarget, 1, "45.5"},
                                      {Kind::EditTarget, 0, ""},  // the text it holds: no change
                                      {Kind::Remove, -1, "", {0, 2}},
                                      {Kind::Check}});
  ui.ShowWatchList(shown);
  auto edited = [](int row, const char* text) {
    UiEvent event{EventKind::WatchTargetEdited, std::string(kWatchListDialog)};
    event.row = row;
    event.text = text;
    return event;
  };
  UiEvent removed{EventKind::WatchRemoveClicked, std::string(kWatchListDialog)};
  removed.rows = {0, 2};
  EXPECT_EQ(events, (std::vector<UiEvent>{edited(1, "45.5"), removed,
                                          {EventKind::WatchCheckClicked, std::string(kWatchListDialog)}}));
  ASSERT_TRUE(this->harness().LastWatchListShown());
  EXPECT_EQ(*this->harness().LastWatchListShown(), shown);
  ASSERT_EQ(shown.rows.size(), 1u);
  EXPECT_EQ(shown.rows[0].target, "45.5");

  // Disabled buttons take no clicks; an update with no dialog open is harmless.
  events.clear();
  shown.checkEnabled = false;
  shown.removeEnabled = false;
  this->harness().ActInNextWatchList({{Kind::Remove, -1, "", {0}}, {Kind::Check}});
  ui.ShowWatchList(shown);
  EXPECT_TRUE(events.empty());
  ui.UpdateWatchList(shown);
  ui.SetEventHandler({});
}

TYPED_TEST_P(ToolkitContractTest, WaitsAndEventRunsReturnOnEitherThread) {
  Toolkit& ui = this->ui();
  ui.Wait(0);
  ui.Wait(5);
  ui.ProcessPendingEvents();
  this->harness().RunOnWorker([&] {
    ui.Wait(0);
    ui.Wait(5);
    ui.ProcessPendingEvents();
    ui.SetText(kPriceLabel, "after the wait");
  });
  EXPECT_EQ(ui.Text(kPriceLabel), "after the wait");
}

// Rows posted from a worker, as texts or packed, are there for every later
// call of that worker, in order with the rows appended around them, and for
// the window afterwards.
TYPED_TEST_P(ToolkitContractTest, PostedRowsAreSeenByEveryLaterCall) {
  GameList& list = this->list();
  std::vector<std::string> seen;
  int found = -2;
  this->harness().RunOnWorker([&] {
    list.AppendRow("first");
    for (int batch = 0; batch < 20; ++batch) {
      std::vector<RowTexts> rows;
      for (int i = 0; i < 50; ++i) rows.push_back({"OFB-" + std::to_string(batch * 50 + i), "本体", "NAME"});
      if (batch % 2 == 0) {
        list.PostRows(std::move(rows));
        continue;
      }
      std::vector<PackedCells> packed;
      for (RowTexts& texts : rows) {
        PackedCells& row = packed.emplace_back();
        for (int column = 0; column < 3; ++column) row.Set(column, std::move(texts[static_cast<std::size_t>(column)]));
        row.Set(kColumnLanguages, "en_US");
      }
      list.PostPackedRows(std::move(packed));
    }
    list.AppendRows(std::vector<RowTexts>{{"last"}});
    found = list.FindRow(0, "ofb-999");
    seen = list.ColumnTexts(0);
  });
  ASSERT_EQ(seen.size(), 1002u);
  EXPECT_EQ(seen.front(), "first");
  EXPECT_EQ(seen[1], "OFB-0");
  EXPECT_EQ(seen[1000], "OFB-999");
  EXPECT_EQ(seen.back(), "last");
  EXPECT_EQ(found, 1000);
  EXPECT_EQ(list.RowCount(), 1002);
  EXPECT_EQ(list.CellText(500, 2), "NAME");
  RowTexts packedRow(kGameListColumns);
  packedRow[0] = "OFB-50";
  packedRow[1] = "本体";
  packedRow[2] = "NAME";
  packedRow[kColumnLanguages] = "en_US";
  EXPECT_EQ(list.RowCells(51), packedRow);
  EXPECT_EQ(list.CellText(1, kColumnLanguages), "");
  // On the window's own thread too.
  list.PostRows(std::vector<RowTexts>{{"own"}});
  EXPECT_EQ(list.CellText(1002, 0), "own");
}

TYPED_TEST_P(ToolkitContractTest, EndProcessIsRequestedWithItsCode) {
  this->ui().EndProcess(0);
  this->harness().RunOnWorker([&] { this->ui().EndProcess(3); });
  EXPECT_EQ(this->harness().EndRequests(), (std::vector<int>{0, 3}));
}

TYPED_TEST_P(ToolkitContractTest, WorkerCallsReachTheWindow) {
  Toolkit& ui = this->ui();
  int found = -2;
  std::vector<int> selected;
  this->harness().RunOnWorker([&] {
    ui.SetText(kMainWindow, "当前正在加载数据...请稍候!");
    ui.SetEnabled(kMainWindow, false);
    ui.SetText("新台币_edit", "4.43");
    GameList& list = ui.List();
    std::vector<RowTexts> rows;
    for (int i = 0; i < 300; ++i) rows.push_back({"OFB-" + std::to_string(i), "本体"});
    list.AppendRows(rows);
    list.SetCells(std::vector<CellUpdate>{{5, 6, "13.54"}, {7, 29, "0"}});
    list.SelectRow(7);
    list.SelectRow(5);
    found = list.FindRow(0, "ofb-299");
    selected = list.SelectedRows();
    ui.SetEnabled(kMainWindow, true);
  });
  EXPECT_EQ(ui.Text(kMainWindow), "当前正在加载数据...请稍候!");
  EXPECT_TRUE(ui.IsEnabled(kMainWindow));
  EXPECT_EQ(ui.Text("新台币_edit"), "4.43");
  EXPECT_EQ(found, 299);
  EXPECT_EQ(selected, (std::vector<int>{5, 7}));
  EXPECT_EQ(this->list().RowCount(), 300);
  EXPECT_EQ(this->list().CellText(5, 6), "13.54");
  EXPECT_EQ(this->list().CellText(7, 29), "0");
  EXPECT_EQ(this->list().CurrentRow(), 5);
}

// ---------------------------------------------------------------------------
// The game list

TYPED_TEST_P(ToolkitContractTest, EmptyListAnswersEmpty) {
  GameList& list = this->list();
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.CurrentRow(), -1);
  EXPECT_TRUE(list.SelectedRows().empty());
  EXPECT_EQ(list.FindRow(0, ""), -1);
  EXPECT_EQ(list.FindRow(4, ""), -1);
  EXPECT_EQ(list.CellText(0, 0), "");
  EXPECT_TRUE(list.RowCells(0).empty());
  EXPECT_TRUE(list.ColumnTexts(0).empty());
  EXPECT_EQ(list.CellTexts(0, std::vector<int>{0}), contract::Strings({""}));
  list.SortRows(contract::GreaterFirst);
  list.SetSelectedRows(std::vector<int>{0});
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_TRUE(list.IsEnabled());
}

TYPED_TEST_P(ToolkitContractTest, AppendedRowsStartEmptyAndUnselected) {
  GameList& list = this->list();
  EXPECT_EQ(list.AppendRow("OFB-EAST:1"), 0);
  EXPECT_EQ(list.AppendRow("Origin.OFR.50.0001"), 1);
  EXPECT_EQ(list.RowCount(), 2);
  const RowTexts cells = list.RowCells(1);
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(kGameListColumns));
  EXPECT_EQ(cells[0], "Origin.OFR.50.0001");
  for (int column = 1; column < kGameListColumns; ++column) EXPECT_EQ(cells[static_cast<std::size_t>(column)], "");
  EXPECT_FALSE(list.IsRowSelected(1));
  EXPECT_EQ(list.RowSortValue(1), SortValue(std::int64_t{0}));
  EXPECT_EQ(list.AppendRows(std::vector<RowTexts>{{"a"}, {"b"}}), 2);
  EXPECT_EQ(list.AppendRows(std::vector<RowTexts>{}), 4);
  EXPECT_EQ(list.RowCount(), 4);
}

TYPED_TEST_P(ToolkitContractTest, CellsHoldTheirExactText) {
  GameList& list = this->list();
  this->AppendTagged(contract::Strings({"r0", "r1", "r2"}));
  struct Case { int row; int column; std::string text; };
  const Case cases[] = {
      {0, 0, "OFB-EAST:109552444"}, {0, 1, "本体(DGS)"},  {0, 3, "Battlefield™ 1 & Co"},
      {1, 4, "/battlefield/battlefield-1/standard-edition"}, {1, 5, "2016-10-21"},
      {1, 30, "en_US,zh_TW"},     {2, 6, "59.99 (13.54)"}, {2, 29, " (0)"}, {2, 31, "999"},
      {2, 3, std::string(5000, 'n')}, {2, 2, "  padded  "}, {2, 1, ""}, {1, 3, "🎮 游戏"},
  };
  for (const Case& c : cases) list.SetCellText(c.row, c.column, c.text);
  for (const Case& c : cases) EXPECT_EQ(list.CellText(c.row, c.column), c.text) << c.row << "," << c.column;
  // Writing the same text again, or another, touches only that cell.
  list.SetCellText(0, 1, "DLC(G)");
  EXPECT_EQ(list.CellText(0, 1), "DLC(G)");
  EXPECT_EQ(list.CellText(0, 3), "Battlefield™ 1 & Co");
}

TYPED_TEST_P(ToolkitContractTest, OutOfRangeRowsAndColumnsAreHarmless) {
  GameList& list = this->list();
  this->AppendTagged(contract::Strings({"a", "b"}));
  list.SelectRow(1);
  list.SetSortValue(0, std::int64_t{5});
  const auto before = this->Snapshot();
  const std::pair<int, int> outside[] = {{-1, 0}, {2, 0}, {100, 1}, {0, -1}, {0, kGameListColumns}, {1, 1000}};
  for (const auto& [row, column] : outside) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
    list.SetCellText(row, column, "x");
    EXPECT_EQ(list.CellText(row, column), "");
    EXPECT_EQ(list.FindRow(column, "x"), -1);
  }
  for (int row : {-1, 2, 1000}) {
    list.SelectRow(row);
    list.DeselectRow(row);
    list.MakeRowVisible(row);
    list.SetSortValue(row, std::int64_t{9});
    EXPECT_FALSE(list.IsRowSelected(row));
    EXPECT_TRUE(list.RowCells(row).empty());
    EXPECT_EQ(list.RowSortValue(row), SortValue(std::int64_t{0}));
  }
  for (int column : {-1, int{kGameListColumns}}) {
    EXPECT_TRUE(list.ColumnTexts(column).empty());
    EXPECT_EQ(list.CellTexts(column, std::vector<int>{0, 1}), contract::Strings({"", ""}));
    list.SetColumnTexts(column, contract::Strings({"x", "y"}));
  }
  list.SetCells(std::vector<CellUpdate>{{-1, 0, "x"}, {0, 32, "x"}, {5, 1, "x"}});
  EXPECT_EQ(this->Snapshot(), before);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{1}));
  EXPECT_EQ(list.RowSortValue(0), SortValue(std::int64_t{5}));
}

TYPED_TEST_P(ToolkitContractTest, FindFollowsTheRulesOfItsColumn) {
  GameList& list = this->list();
  // The same texts in column 0 (letters without case) and column 4 (bytes).
  const std::vector<std::string> texts = {"xyz", "abc", "ABC", "Ａbc", "Über", "aBc", "OFB-EAST:1"};
  this->AppendTagged(texts);
  for (std::size_t row = 0; row < texts.size(); ++row) list.SetCellText(static_cast<int>(row), 4, texts[row]);
  list.AppendRow("empty-4");  // row 7: column 4 empty

  struct Case { int column; std::string query; int expected; };
  const Case cases[] = {
      {0, "abc", 1}, {0, "ABC", 1}, {0, "aBC", 1},
      {0, "Ａbc", 3}, {0, "ＡBC", 3},   // the ASCII letters after a full-width one still fold
      {0, "ａbc", -1},                  // full-width letters are no A to Z
      {0, "ÜBER", 4}, {0, "über", -1}, // only A to Z fold
      {0, "ofb-east:1", 6}, {0, "OFB-EAST:", -1}, {0, "ab", -1}, {0, "abc ", -1}, {0, " abc", -1},
      {0, "", -1}, {0, "EMPTY-4", 7},
      {4, "abc", 1}, {4, "ABC", 2}, {4, "aBc", 5}, {4, "abC", -1}, {4, "Ａbc", 3}, {4, "ＡBC", -1},
      {4, "Über", 4}, {4, "ÜBER", -1}, {4, "ofb-east:1", -1}, {4, "", 7}, {4, "Über ", -1},
      {2, "", 0}, {2, "abc", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(list.FindRow(c.column, c.query), c.expected) << c.column << " " << c.query;
}

TYPED_TEST_P(ToolkitContractTest, FindGivesTheFirstMatchAfterWritesAndSorts) {
  GameList& list = this->list();
  this->AppendTagged(contract::Strings({"dup", "x", "DUP", "dup", "y"}));
  for (int row : {0, 2, 3}) list.SetCellText(row, 4, "/same");
  EXPECT_EQ(list.FindRow(0, "dup"), 0);
  EXPECT_EQ(list.FindRow(4, "/same"), 0);

  list.SetCellText(0, 0, "other");
  list.SetCellText(0, 4, "/moved");
  EXPECT_EQ(list.FindRow(0, "dup"), 2);
  EXPECT_EQ(list.FindRow(0, "OTHER"), 0);
  EXPECT_EQ(list.FindRow(4, "/same"), 2);
  EXPECT_EQ(list.FindRow(4, "/moved"), 0);

  // Batch writes and appends count as much as single ones.
  list.SetColumnTexts(0, contract::Strings({"other", "DUP"}));
  EXPECT_EQ(list.FindRow(0, "dup"), 1);
  list.SetCells(std::vector<CellUpdate>{{1, 0, "x"}, {2, 0, "x2"}});
  EXPECT_EQ(list.FindRow(0, "dup"), 3);
  EXPECT_EQ(list.FindRow(0, "X2"), 2);
  list.AppendRows(std::vector<RowTexts>{{"new"}, {"Dup"}});
  EXPECT_EQ(list.FindRow(0, "NEW"), 5);
  EXPECT_EQ(list.FindRow(0, "dup"), 3);

  // Reverse the list: the first match is now the one nearest the old end.
  std::vector<std::int64_t> keys;
  for (int row = 0; row < list.RowCount(); ++row) keys.push_back(row);
  this->SortByIntegers(keys, contract::GreaterFirst);
  EXPECT_EQ(list.ColumnTexts(0), contract::Strings({"Dup", "new", "y", "dup", "x2", "x", "other"}));
  EXPECT_EQ(list.FindRow(0, "dup"), 0);
  EXPECT_EQ(list.FindRow(0, "other"), 6);
  EXPECT_EQ(list.FindRow(4, "/same"), 3);
  EXPECT_EQ(list.FindRow(4, "/moved"), 6);
  list.SetCellText(0, 0, "gone");
  EXPECT_EQ(list.FindRow(0, "dup"), 3);
}

TYPED_TEST_P(ToolkitContractTest, SelectingChangesOnlyTheRowNamed) {
  GameList& list = this->list();
  this->AppendTagged(contract::Strings({"a", "b", "c", "d", "e", "f"}));
  list.SelectRow(4);
  list.SelectRow(1);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{1, 4}));
  EXPECT_EQ(list.CurrentRow(), 1);
  list.SelectRow(1);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{1, 4}));
  list.DeselectRow(3);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{1, 4}));
  list.DeselectRow(1);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{4}));
  EXPECT_EQ(list.CurrentRow(), 4);
  EXPECT_TRUE(list.IsRowSelected(4));
  EXPECT_FALSE(list.IsRowSelected(1));
  list.SelectRow(0);
  EXPECT_EQ(list.CurrentRow(), 0);
  list.DeselectRow(0);
  list.DeselectRow(4);
  EXPECT_TRUE(list.SelectedRows().empty());
  EXPECT_EQ(list.CurrentRow(), -1);
  // Making a row visible selects nothing.
  list.MakeRowVisible(5);
  list.MakeRowVisible(0);
  EXPECT_TRUE(list.SelectedRows().empty());
}

TYPED_TEST_P(ToolkitContractTest, SetSelectedRowsSelectsExactlyTheSet) {
  GameList& list = this->list();
  this->AppendTagged(contract::Strings({"a", "b", "c", "d", "e"}));
  struct Case { std::vector<int> rows; std::vector<int> expected; };
  const Case cases[] = {
      {{3, 1}, {1, 3}}, {{}, {}}, {{2, 2, -1, 99, 0}, {0, 2}}, {{4}, {4}}, {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    list.SetSelectedRows(std::vector<int>{1, 4});  // something to replace
    list.SetSelectedRows(c.rows);
    EXPECT_EQ(list.SelectedRows(), c.expected);
    EXPECT_EQ(list.CurrentRow(), c.expected.empty() ? -1 : c.expected.front());
  }
}

TYPED_TEST_P(ToolkitContractTest, SortFollowsTheSignOfTheComparison) {
  this->AppendTagged(contract::Strings({"r0", "r1", "r2", "r3", "r4"}));
  // Positive puts the second row first: greater values rise to the top.
  this->SortByIntegers({3, 11, 0, 7, -2}, contract::GreaterFirst);
  EXPECT_EQ(this->Tags(), contract::Strings({"#1", "#3", "#0", "#2", "#4"}));
  // The first minus the second: lower values first.
  // The values go to the rows as they now stand: #1 3, #3 11, #0 0, #2 7, #4 -2.
  this->SortByIntegers({3, 11, 0, 7, -2}, contract::LowerFirst);
  EXPECT_EQ(this->Tags(), contract::Strings({"#4", "#0", "#1", "#2", "#3"}));
  // Zero everywhere keeps the order.
  this->SortByIntegers({5, 4, 3, 2, 1}, [](const SortValue&, const SortValue&) { return 0; });
  EXPECT_EQ(this->Tags(), contract::Strings({"#4", "#0", "#1", "#2", "#3"}));
}

TYPED_TEST_P(ToolkitContractTest, SortIsStableAndMovesWholeRows) {
  GameList& list = this->list();
  this->AppendTagged(contract::Strings({"a", "b", "c", "d", "e", "f", "g"}));
  for (int row = 0; row < 7; ++row) list.SetCellText(row, 31, "cell" + std::to_string(row));
  list.SetSelectedRows(std::vector<int>{1, 4, 6});
  // On sale (11) first, the others after, each group in its old order.
  const std::vector<std::int64_t> keys = {0, 11, 0, 11, 0, 0, 11};
  this->SortByIntegers(keys, contract::GreaterFirst);
  EXPECT_EQ(list.ColumnTexts(0), contract::Strings({"b", "d", "g", "a", "c", "e", "f"}));
  EXPECT_EQ(this->Tags(), contract::Strings({"#1", "#3", "#6", "#0", "#2", "#4", "#5"}));
  EXPECT_EQ(list.ColumnTexts(31), contract::Strings({"cell1", "cell3", "cell6", "cell0", "cell2", "cell4", "cell5"}));
  // Selection and sort values went along.
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{0, 2, 5}));
  EXPECT_EQ(list.CurrentRow(), 0);
  const std::vector<std::int64_t> movedKeys = {11, 11, 11, 0, 0, 0, 0};
  for (int row = 0; row < 7; ++row) EXPECT_EQ(list.RowSortValue(row), SortValue(movedKeys[static_cast<std::size_t>(row)]));
  // A second sort by the values that travelled changes nothing.
  list.SortRows(contract::GreaterFirst);
  EXPECT_EQ(this->Tags(), contract::Strings({"#1", "#3", "#6", "#0", "#2", "#4", "#5"}));
}

TYPED_TEST_P(ToolkitContractTest, TextSortValuesReachTheComparison) {
  GameList& list = this->list();
  this->AppendTagged(contract::Strings({"old", "none", "new", "mid"}));
  list.SetSortValues({SortValue("2001-01-01"), SortValue(""), SortValue("2020-08-05"), SortValue("2016-10-21")});
  // Later date first; an empty date is the earliest.
  list.SortRows([](const SortValue& first, const SortValue& second) {
    const auto* a = std::get_if<std::string>(&first);
    const auto* b = std::get_if<std::string>(&second);
    if (!a || !b) return 0;
    return *a < *b ? 1 : (*a > *b ? -1 : 0);
  });
  EXPECT_EQ(list.ColumnTexts(0), contract::Strings({"new", "mid", "old", "none"}));
  EXPECT_EQ(list.RowSortValue(0), SortValue("2020-08-05"));
  EXPECT_EQ(list.RowSortValue(3), SortValue(""));
}

TYPED_TEST_P(ToolkitContractTest, ContradictoryComparisonsStillKeepEveryRow) {
  GameList& list = this->list();
  std::vector<std::string> names;
  for (int i = 0; i < 37; ++i) names.push_back("row" + std::to_string(i));
  this->AppendTagged(names);
  unsigned state = 12345;
  const SortComparison comparisons[] = {
      [](const SortValue&, const SortValue&) { return 1; },
      [](const SortValue&, const SortValue&) { return -1; },
      [&state](const SortValue&, const SortValue&) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % 3) - 1;
      },
  };
  for (const SortComparison& compare : comparisons) {
    list.SortRows(compare);
    ASSERT_EQ(list.RowCount(), 37);
    auto sortedNames = list.ColumnTexts(0);
    std::sort(sortedNames.begin(), sortedNames.end());
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedNames, expected);
    // Each row kept its own cells.
    for (int row = 0; row < 37; ++row) {
      const std::string name = list.CellText(row, 0);
      EXPECT_EQ(list.CellText(row, 1), "#" + name.substr(3));
    }
  }
}

TYPED_TEST_P(ToolkitContractTest, BatchFormsEqualTheirSingleForms) {
  GameList& list = this->list();
  const std::vector<RowTexts> block = {
      {"A-1", "本体(DGS)", "Name", "名称", "/a/1", "2019-11-15"},
      {"B-2"},
      {},
      {"C-3", "", "", "", "", "", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
       "16", "17", "18", "19", "20", "21", "22", "23", "24", "en_US", "999", "past the last column"},
  };
  // The batch form...
  EXPECT_EQ(list.AppendRows(block), 0);
  // ...and the single forms.
  for (const RowTexts& texts : block) {
    const int row = list.AppendRow(texts.empty() ? "" : texts[0]);
    for (std::size_t column = 1; column < std::min<std::size_t>(texts.size(), kGameListColumns); ++column) {
      list.SetCellText(row, static_cast<int>(column), texts[column]);
    }
  }
  const int n = static_cast<int>(block.size());
  for (int row = 0; row < n; ++row) EXPECT_EQ(list.RowCells(row), list.RowCells(row + n)) << row;
  EXPECT_EQ(list.CellText(3, 31), "999");

  // A column at once against cell by cell.
  const std::vector<std::string> column = {"x0", "x1", "x2", "x3"};
  list.SetColumnTexts(6, column);
  for (int row = 0; row < n; ++row) list.SetCellText(row + n, 6, column[static_cast<std::size_t>(row)]);
  std::vector<CellUpdate> updates;
  for (int row = 0; row < n; ++row) updates.push_back({row, 29, "p" + std::to_string(row)});
  list.SetCells(updates);
  for (int row = 0; row < n; ++row) list.SetCellText(row + n, 29, "p" + std::to_string(row));
  for (int row = 0; row < n; ++row) EXPECT_EQ(list.RowCells(row), list.RowCells(row + n)) << row;
  // Reading a column equals reading its cells.
  const std::vector<std::string> texts = list.ColumnTexts(29);
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(2 * n));
  for (int row = 0; row < 2 * n; ++row) EXPECT_EQ(texts[static_cast<std::size_t>(row)], list.CellText(row, 29));
  // Reading chosen rows equals reading their cells, in the order asked,
  // repeats included; rows outside the list read empty.
  const std::vector<int> chosen = {6, 0, 3, 6, -1, 2 * n, 1};
  const std::vector<std::string> picked = list.CellTexts(29, chosen);
  ASSERT_EQ(picked.size(), chosen.size());
  for (std::size_t at = 0; at < chosen.size(); ++at) EXPECT_EQ(picked[at], list.CellText(chosen[at], 29)) << at;
  EXPECT_EQ(picked[0], "p2");
  EXPECT_EQ(picked[4], "");
  EXPECT_TRUE(list.CellTexts(29, std::vector<int>{}).empty());

  // Later writes of one batch win over earlier ones.
  list.SetCells(std::vector<CellUpdate>{{0, 5, "first"}, {0, 5, "second"}});
  EXPECT_EQ(list.CellText(0, 5), "second");

  // Selection of a set against single selects.
  list.SetSelectedRows(std::vector<int>{5, 1});
  std::vector<int> batch = list.SelectedRows();
  list.SetSelectedRows(std::vector<int>{});
  list.SelectRow(1);
  list.SelectRow(5);
  EXPECT_EQ(list.SelectedRows(), batch);

  // Sort values for all rows against one by one.
  list.SetSortValues({SortValue(std::int64_t{4}), SortValue("t"), SortValue(std::int64_t{-1})});
  EXPECT_EQ(list.RowSortValue(0), SortValue(std::int64_t{4}));
  EXPECT_EQ(list.RowSortValue(1), SortValue("t"));
  EXPECT_EQ(list.RowSortValue(2), SortValue(std::int64_t{-1}));
  EXPECT_EQ(list.RowSortValue(3), SortValue(std::int64_t{0}));  // past the values: unchanged
  list.SetSortValue(3, SortValue("u"));
  EXPECT_EQ(list.RowSortValue(3), SortValue("u"));
}

TYPED_TEST_P(ToolkitContractTest, CellHintsMarkCellsAndMoveWithTheirRows) {
  GameList& list = this->list();
  ToolkitHarness& harness = this->harness();
  this->AppendTagged({"A", "B", "C"});
  const Rgb green{0, 140, 0}, red{200, 0, 0};
  auto none = [](int row, int column) { return CellHint{row, column, std::nullopt, {}}; };
  EXPECT_EQ(harness.HintOf(0, 6), none(0, 6));

  const std::vector<CellHint> hints = {
      {0, 6, green, "上次: 59.99 (2026-12-01)", CellTrend::Down},
      {1, 7, red, ""},                 // a colour alone
      {2, 8, std::nullopt, "tip"},     // a tooltip alone
      {1, 8, std::nullopt, "", CellTrend::Up},  // an arrow alone
      {2, 9, red, "first"},
      {2, 9, green, "second"},         // a later hint of a batch wins
      {7, 6, red, "outside"},          // rows and columns outside the list are skipped
      {0, kGameListColumns, red, "x"},
  };
  list.SetCellHints(hints);
  EXPECT_EQ(harness.HintOf(0, 6), hints[0]);
  EXPECT_EQ(harness.HintOf(1, 7), hints[1]);
  EXPECT_EQ(harness.HintOf(2, 8), hints[2]);
  EXPECT_EQ(harness.HintOf(2, 9), hints[5]);
  EXPECT_EQ(harness.HintOf(1, 8), hints[3]);
  EXPECT_EQ(harness.HintOf(0, 7), none(0, 7));
  EXPECT_EQ(list.RowCount(), 3);

  // The text is not the mark's: writing it keeps the mark, and the mark leaves the text.
  EXPECT_EQ(list.CellText(0, 6), "");
  list.SetCellText(0, 6, "13.54");
  EXPECT_EQ(harness.HintOf(0, 6), hints[0]);

  // A sort moves the marks with their rows: C, B, A.
  this->SortByIntegers({1, 2, 3}, contract::GreaterFirst);
  ASSERT_EQ(this->Tags(), contract::Strings({"#2", "#1", "#0"}));
  EXPECT_EQ(harness.HintOf(2, 6), (CellHint{2, 6, green, "上次: 59.99 (2026-12-01)", CellTrend::Down}));
  EXPECT_EQ(harness.HintOf(0, 8), (CellHint{0, 8, std::nullopt, "tip"}));
  EXPECT_EQ(harness.HintOf(0, 6), none(0, 6));

  // An empty hint clears; from a worker as from this thread.
  harness.RunOnWorker([&] { list.SetCellHints(std::vector<CellHint>{none(2, 6), {1, 6, red, "w"}}); });
  EXPECT_EQ(harness.HintOf(2, 6), none(2, 6));
  EXPECT_EQ(harness.HintOf(1, 6), (CellHint{1, 6, red, "w"}));
}

TYPED_TEST_P(ToolkitContractTest, ToolTipsComeBackExactly) {
  Toolkit& ui = this->ui();
  EXPECT_EQ(ui.ToolTip("新台币_edit"), "");
  ui.SetToolTip("新台币_edit", "IP138, 2026-12-12 10:31");
  ui.SetToolTip(kPriceLabel, "手动输入");
  EXPECT_EQ(ui.ToolTip("新台币_edit"), "IP138, 2026-12-12 10:31");
  EXPECT_EQ(ui.ToolTip(kPriceLabel), "手动输入");
  EXPECT_EQ(ui.ToolTip("港币_edit"), "");
  // The box's text is not its tooltip.
  ui.SetText("新台币_edit", "4.43");
  EXPECT_EQ(ui.ToolTip("新台币_edit"), "IP138, 2026-12-12 10:31");
  this->harness().RunOnWorker([&] { ui.SetToolTip("新台币_edit", ""); });
  EXPECT_EQ(ui.ToolTip("新台币_edit"), "");
}

TYPED_TEST_P(ToolkitContractTest, ColumnWritesStopAtTheEndOfEither) {
  GameList& list = this->list();
  this->AppendTagged(contract::Strings({"a", "b", "c"}));
  list.SetColumnTexts(31, contract::Strings({"999"}));
  EXPECT_EQ(list.ColumnTexts(31), contract::Strings({"999", "", ""}));
  list.SetColumnTexts(31, contract::Strings({"1", "2", "3", "4", "5"}));
  EXPECT_EQ(list.ColumnTexts(31), contract::Strings({"1", "2", "3"}));
  EXPECT_EQ(list.RowCount(), 3);
  list.SetSortValues(std::vector<SortValue>(10, SortValue(std::int64_t{7})));
  EXPECT_EQ(list.RowCount(), 3);
}

TYPED_TEST_P(ToolkitContractTest, DisabledListStillAnswersAndChanges) {
  GameList& list = this->list();
  this->AppendTagged(contract::Strings({"a", "b"}));
  list.SetEnabled(false);
  EXPECT_FALSE(list.IsEnabled());
  this->harness().RunOnWorker([&] {
    list.SetCellText(1, 6, "13.54");
    list.SelectRow(1);
  });
  EXPECT_EQ(list.CellText(1, 6), "13.54");
  EXPECT_EQ(list.CurrentRow(), 1);
  list.SetEnabled(true);
  EXPECT_TRUE(list.IsEnabled());
}

// ---------------------------------------------------------------------------
// Events

namespace contract {

// Records the events raised, in order.
class EventLog {
 public:
  explicit EventLog(Toolkit& ui) : ui_(ui) {
    ui_.SetEventHandler([this](const UiEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    });
  }
  ~EventLog() { ui_.SetEventHandler({}); }
  std::vector<UiEvent> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  Toolkit& ui_;
  std::mutex mutex_;
  std::vector<UiEvent> events_;
};

}  // namespace contract

TYPED_TEST_P(ToolkitContractTest, PersonsActionsRaiseTheirEvents) {
  Toolkit& ui = this->ui();
  this->AppendTagged(contract::Strings({"a", "b", "c"}));
  contract::EventLog log(ui);
  using Events = std::vector<UiEvent>;

  this->harness().ClickButton("按钮2");
  EXPECT_EQ(log.Take(), (Events{{EventKind::ButtonClicked, "按钮2"}}));

  this->harness().ClickRow(2);
  EXPECT_EQ(log.Take(), (Events{{EventKind::ListCurrentRowChanged, std::string(kGameListName), 0, 2}}));
  EXPECT_EQ(this->list().SelectedRows(), std::vector<int>{2});

  this->harness().RightClickList();
  EXPECT_EQ(log.Take(), (Events{{EventKind::ListRightClicked, std::string(kGameListName)}}));

  ui.SetFocus(kSearchBox);
  Events focus = log.Take();
  ASSERT_FALSE(focus.empty());
  EXPECT_EQ(focus.back(), (UiEvent{EventKind::EditFocusGained, std::string(kSearchBox)}));
  this->harness().PressKey(kSearchBox, kEnterKey);
  this->harness().PressKey(kSearchBox, 'A');
  EXPECT_EQ(log.Take(), (Events{{EventKind::EditKeyPressed, std::string(kSearchBox), kEnterKey},
                                {EventKind::EditKeyPressed, std::string(kSearchBox), 'A'}}));
  ui.SetFocus(kGameListName);
  EXPECT_EQ(log.Take(), (Events{{EventKind::EditFocusLost, std::string(kSearchBox)}}));

  this->harness().CloseDropDown(kSortBox, 2);
  EXPECT_EQ(log.Take(), (Events{{EventKind::DropDownClosed, std::string(kSortBox)}}));
  EXPECT_EQ(ui.SelectedIndex(kSortBox), 2);
  this->harness().CloseDropDown(kSortBox, -1);  // closed without a change still counts
  EXPECT_EQ(log.Take(), (Events{{EventKind::DropDownClosed, std::string(kSortBox)}}));
}

// The details below the list follow its first selected row, whatever makes
// another row that: the program's own selections, from any thread, and sorts.
TYPED_TEST_P(ToolkitContractTest, ANewFirstSelectedRowRaisesTheEventWhateverChangedIt) {
  Toolkit& ui = this->ui();
  this->AppendTagged(contract::Strings({"a", "b", "c", "d"}));
  contract::EventLog log(ui);
  const auto settle = [&] {
    ui.ProcessPendingEvents();  // the window raises it once the change is done
    return log.Take();
  };
  const auto current = [](int row) {
    return std::vector<UiEvent>{{EventKind::ListCurrentRowChanged, std::string(kGameListName), 0, row}};
  };

  const int rows[] = {1, 2};
  this->list().SetSelectedRows(rows);
  EXPECT_EQ(settle(), current(1));
  this->list().SelectRow(0);
  EXPECT_EQ(settle(), current(0));
  this->list().SelectRow(3);  // the first selected row stays row 0
  EXPECT_TRUE(settle().empty());
  this->harness().RunOnWorker([&] { this->list().DeselectRow(0); });
  EXPECT_EQ(settle(), current(1));

  // A sort that puts another selected game first ("d" before "b")...
  this->SortByIntegers({0, 1, 2, 3}, contract::GreaterFirst);
  EXPECT_EQ(this->Tags(), contract::Strings({"#3", "#2", "#1", "#0"}));
  EXPECT_EQ(settle(), current(0));
  // ... and one that leaves the same game first at the same row.
  this->SortByIntegers({9, 1, 2, 3}, contract::GreaterFirst);
  EXPECT_EQ(this->Tags(), contract::Strings({"#3", "#0", "#1", "#2"}));
  EXPECT_TRUE(settle().empty());

  this->list().SetSelectedRows({});
  EXPECT_EQ(settle(), current(-1));

  // A disabled list raises nothing.
  this->list().SetEnabled(false);
  settle();  // disabling may move the focus, which is an event of its own
  this->list().SelectRow(2);
  EXPECT_TRUE(settle().empty());
  this->list().SetEnabled(true);
}

TYPED_TEST_P(ToolkitContractTest, DisabledControlsAndWindowRaiseNoEvents) {
  Toolkit& ui = this->ui();
  this->AppendTagged(contract::Strings({"a", "b", "c"}));
  contract::EventLog log(ui);

  ui.SetEnabled("按钮2", false);
  this->list().SetEnabled(false);
  log.Take();  // disabling may move the focus, which is an event of its own
  this->harness().ClickButton("按钮2");
  this->harness().ClickRow(1);
  this->harness().RightClickList();
  EXPECT_TRUE(log.Take().empty());
  EXPECT_TRUE(this->list().SelectedRows().empty());  // the click did not reach the list

  ui.SetEnabled("按钮2", true);
  this->list().SetEnabled(true);
  ui.SetEnabled(kMainWindow, false);
  log.Take();
  this->harness().ClickButton("按钮2");
  this->harness().ClickRow(1);
  this->harness().RightClickList();
  this->harness().PressKey(kSearchBox, kEnterKey);
  this->harness().CloseDropDown(kSortBox, 1);
  EXPECT_TRUE(log.Take().empty());

  ui.SetEnabled(kMainWindow, true);
  log.Take();
  this->harness().ClickButton("按钮2");
  EXPECT_EQ(log.Take(), (std::vector<UiEvent>{{EventKind::ButtonClicked, "按钮2"}}));
}

// The cancel control is the one way to stop a price query or a rate fetch:
// it must take a click and Esc while the list is disabled (as it is during a
// query) and whichever box has the focus, and nothing while it is hidden.
TYPED_TEST_P(ToolkitContractTest, CancelControlAsksForACancelOnlyWhileItShows) {
  Toolkit& ui = this->ui();
  this->AppendTagged(contract::Strings({"a", "b"}));
  contract::EventLog log(ui);
  const UiEvent cancel{EventKind::CancelAsked, std::string(kCancelControl)};
  using Events = std::vector<UiEvent>;

  EXPECT_FALSE(ui.IsCancelShown());
  this->harness().ClickCancel();
  this->harness().PressEscape();
  EXPECT_TRUE(log.Take().empty());

  // Workers show and hide it.
  this->harness().RunOnWorker([&] { ui.SetCancelShown(true); });
  EXPECT_TRUE(ui.IsCancelShown());
  this->list().SetEnabled(false);
  log.Take();  // disabling may move the focus
  this->harness().ClickCancel();
  EXPECT_EQ(log.Take(), (Events{cancel}));
  this->harness().PressEscape();
  EXPECT_EQ(log.Take(), (Events{cancel}));
  ui.SetFocus(kSearchBox);
  log.Take();
  this->harness().PressEscape();  // the search box does not keep Esc to itself
  EXPECT_EQ(log.Take(), (Events{cancel}));

  ui.SetEnabled(kMainWindow, false);
  log.Take();
  this->harness().ClickCancel();
  this->harness().PressEscape();
  EXPECT_TRUE(log.Take().empty());
  ui.SetEnabled(kMainWindow, true);

  this->harness().RunOnWorker([&] { ui.SetCancelShown(false); });
  EXPECT_FALSE(ui.IsCancelShown());
  log.Take();
  this->harness().ClickCancel();
  this->harness().PressEscape();
  EXPECT_TRUE(log.Take().empty());
  this->list().SetEnabled(true);
}

REGISTER_TYPED_TEST_SUITE_P(ToolkitContractTest, StartsAsTheLayoutSays, PostedRowsAreSeenByEveryLaterCall, TextsComeBackExactly,
                            DropDownListsSelectByPosition, UnknownNamesAndWrongKindsAreHarmless,
                            EnabledStateIsEachControlsOwn, AlwaysOnTopSwitchesOnAndOff, EditBoxesKeepTheirTextColour,
                            RadioButtonsOfAGroupExcludeEachOther, FocusGoesToTheNamedControl,
                            MessageBoxesAreShownInOrderFromAnyThread, InputBoxGivesTextOnlyOnOk,
                            PopupMenuGivesTheChosenItem, RegionChooserGivesButtonAndRegion,
                            SaveDialogGivesThePathOnlyWhenSaved, TotalsAndChartDialogsReturnOnceClosedFromEitherThread,
                            WatchListDialogRaisesWhatIsDoneInItAndShowsEachAnswer,
                            WaitsAndEventRunsReturnOnEitherThread, EndProcessIsRequestedWithItsCode,
                            WorkerCallsReachTheWindow, EmptyListAnswersEmpty, AppendedRowsStartEmptyAndUnselected,
                            CellsHoldTheirExactText, OutOfRangeRowsAndColumnsAreHarmless,
                            FindFollowsTheRulesOfItsColumn, FindGivesTheFirstMatchAfterWritesAndSorts,
                            SelectingChangesOnlyTheRowNamed, SetSelectedRowsSelectsExactlyTheSet,
                            SortFollowsTheSignOfTheComparison, SortIsStableAndMovesWholeRows,
                            TextSortValuesReachTheComparison, ContradictoryComparisonsStillKeepEveryRow,
                            BatchFormsEqualTheirSingleForms, CellHintsMarkCellsAndMoveWithTheirRows,
                            ToolTipsComeBackExactly, ColumnWritesStopAtTheEndOfEither,
                            DisabledListStillAnswersAndChanges, PersonsActionsRaiseTheirEvents,
                            ANewFirstSelectedRowRaisesTheEventWhateverChangedIt, DisabledControlsAndWindowRaiseNoEvents,
                            CancelControlAsksForACancelOnlyWhileItShows);

}  // namespace qlm::test
