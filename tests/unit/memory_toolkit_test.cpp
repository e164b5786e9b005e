/*
 * Tests the in-memory toolkit and its game list. A harness adapter maps the shared toolkit
 * contract's hooks onto MemoryToolkit's queued answers and recorders, and the typed contract suite
 * is instantiated for it, so the same contract tests run against this window. Further tests check
 * the hooks themselves: queued answers consumed in order, the records of boxes, messages, texts,
 * waits and end requests, and names that match no control. The game list's find index is compared
 * with a plain scan model through thousands of random changes, and checked under concurrent
 * appends and finds.
 */
#include "window/memory_toolkit.h"
#include "support/region_table.h"

#include "toolkit_contract_tests.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <thread>

namespace qlm {
namespace {

// Adapter whose overrides all forward to one MemoryToolkit, with waits skipped so contract tests
// never sleep.
class MemoryHarness final : public test::ToolkitHarness {
 public:
  MemoryHarness() { ui_.SetWaitsSkipped(true); }
  Toolkit& Ui() override { return ui_; }
  // The work runs on a new thread and is joined before returning, so it runs off the caller's
  // thread yet is finished when the call ends.
  void RunOnWorker(std::function<void()> work) override { std::thread(std::move(work)).join(); }
  void AnswerNextInputBox(std::optional<std::string> answer) override { ui_.SetNextInputAnswer(std::move(answer)); }
  void ChooseNextMenuItem(std::string item) override { ui_.SetNextMenuChoice(std::move(item)); }
  void AnswerNextChooser(ChooserOutcome outcome) override { ui_.SetNextChooserOutcome(std::move(outcome)); }
  void AnswerNextSaveDialog(std::optional<std::string> path) override { ui_.SetNextSavePath(std::move(path)); }
  std::vector<ShownMessage> ShownMessages() override { return ui_.Messages(); }
  std::vector<int> EndRequests() override { return ui_.EndRequests(); }
  void ClickButton(std::string_view name) override { ui_.ClickButton(name); }
  void ClickRow(int row) override { ui_.ClickRow(row); }
  void RightClickList() override { ui_.RightClickList(); }
  void PressKey(std::string_view editBox, int key) override { ui_.PressKey(editBox, key); }
  void CloseDropDown(std::string_view name, int index) override { ui_.CloseDropDown(name, index); }
  void ClickCancel() override { ui_.ClickCancel(); }
  void PressEscape() override { ui_.PressEscape(); }
  // Hints are read through MemoryList, the toolkit's own list.
  CellHint HintOf(int row, int column) override { return ui_.MemoryList().HintOf(row, column); }
  void ActInNextWatchList(std::vector<WatchListAction> actions) override {
    ui_.SetNextWatchListActions(std::move(actions));
  }
  std::optional<WatchListView> LastWatchListShown() override { return ui_.LastWatchList(); }

 private:
  MemoryToolkit ui_;
};

// The traits type the typed suite is instantiated with; each test gets a fresh harness from
// MakeHarness.
struct MemoryTraits {
  static std::unique_ptr<test::ToolkitHarness> MakeHarness() { return std::make_unique<MemoryHarness>(); }
};

}  // namespace
}  // namespace qlm

namespace qlm::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ToolkitContractTest, ::testing::Types<MemoryTraits>);
}  // namespace qlm::test

namespace qlm {
namespace {

// ---------------------------------------------------------------------------
// The hooks a test drives the in-memory window with.

TEST(MemoryToolkit, RecordsBoxesInTheOrderShown) {
  MemoryToolkit ui;
  // Answers queue up in order: the first AskText gets "first", the second nullopt, and the third
  // finds the queue empty and also gets nullopt.
  ui.SetNextInputAnswer("first");
  ui.SetNextInputAnswer(std::nullopt);
  EXPECT_EQ(ui.AskText("p1", "t1"), "first");
  EXPECT_EQ(ui.AskText("p2", "t2"), std::nullopt);
  EXPECT_EQ(ui.AskText("p3", "t3"), std::nullopt);  // nothing queued: closed without OK
  // Each record holds the title before the prompt, the reverse of AskText's argument order.
  EXPECT_EQ(ui.InputBoxes(), (std::vector<ShownInputBox>{{"t1", "p1"}, {"t2", "p2"}, {"t3", "p3"}}));

  // ShowMessage takes the text then the title, while ShownMessage holds the title then the text,
  // so the expected pairs below swap the arguments.
  ui.ShowMessage("数据解析失败!", "发生错误");
  ui.ShowMessage("商店数据加载失败,请重试!", "错误");
  EXPECT_EQ(ui.Messages(), (std::vector<ShownMessage>{{"发生错误", "数据解析失败!"}, {"错误", "商店数据加载失败,请重试!"}}));
  ui.ClearMessages();
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(MemoryToolkit, MenusGiveOnlyTheirOwnItems) {
  MemoryToolkit ui;
  // Each menu shown takes the next queued choice even when it matches no item, so the separator
  // and the near miss with a trailing space both use up a choice and give an empty one.
  ui.SetNextMenuChoice("-");
  ui.SetNextMenuChoice("查询选中游戏的价格 ");
  ui.SetNextMenuChoice("在网页中查看");
  EXPECT_EQ(ui.ShowPopupMenu(kQueryMenu), "");  // a separator is no item
  EXPECT_EQ(ui.ShowPopupMenu(kQueryMenu), "");  // nor is a near miss
  EXPECT_EQ(ui.ShowPopupMenu(kQueryMenu), "在网页中查看");
  EXPECT_EQ(ui.ShowPopupMenu(kQueryMenu), "");  // nothing queued: dismissed
  // The unknown menu gives no choice and is not recorded: five calls, four entries in MenusShown.
  EXPECT_EQ(ui.ShowPopupMenu("没有的菜单"), "");
  EXPECT_EQ(ui.MenusShown().size(), 4u);
}

TEST(MemoryToolkit, AnUntouchedChooserGivesNoLanguageAndTheFirstRegion) {
  MemoryToolkit ui;
  // With nothing queued, the chooser gives an empty language and the first region.
  EXPECT_EQ(ui.RunRegionChooser(), (ChooserOutcome{"", "台湾"}));
  ui.SetNextChooserOutcome({"繁中", "香港"});
  EXPECT_EQ(ui.RunRegionChooser(), (ChooserOutcome{"繁中", "香港"}));
  // Both runs are counted, queued answer or not.
  EXPECT_EQ(ui.ChoosersShown(), 2);
}

TEST(MemoryToolkit, KeepsTheTextsEachControlShowed) {
  MemoryToolkit ui;
  ui.SetText(kMainWindow, "当前正在解析折扣数据...请稍候!");
  ui.SetText(kMainWindow, "当前正在加载数据...请稍候!");
  ui.SetText(kMainWindow, "当前正在加载数据...请稍候!");
  // A drop-down list keeps no text, so this write leaves no history.
  ui.SetText(kSortBox, "ignored: a drop-down list has no text of its own");
  // Identical texts set again are each recorded, in order.
  EXPECT_EQ(ui.TextHistory(kMainWindow),
            (std::vector<std::string>{"当前正在解析折扣数据...请稍候!", "当前正在加载数据...请稍候!",
                                      "当前正在加载数据...请稍候!"}));
  EXPECT_TRUE(ui.TextHistory(kSortBox).empty());
  EXPECT_TRUE(ui.TextHistory(kPriceLabel).empty());

  // With history off a write still changes the text but adds no history entry.
  ui.SetTextHistoryEnabled(false);
  ui.SetText(kPriceLabel, "x");
  EXPECT_TRUE(ui.TextHistory(kPriceLabel).empty());
  EXPECT_EQ(ui.Text(kPriceLabel), "x");
  // Clearing empties the history of every control, not just the one last written.
  ui.ClearTextHistory();
  EXPECT_TRUE(ui.TextHistory(kMainWindow).empty());
}

TEST(MemoryToolkit, RecordsWindowStateChangesWaitsAndEndRequests) {
  MemoryToolkit ui;
  ui.SetAlwaysOnTop(kMainWindow, true);
  ui.SetAlwaysOnTop(kMainWindow, false);
  EXPECT_EQ(ui.AlwaysOnTopChanges(),
            (std::vector<std::pair<std::string, bool>>{{std::string(kMainWindow), true}, {std::string(kMainWindow), false}}));

  // Each wait is recorded with its milliseconds even when skipped; ProcessPendingEvents is counted
  // apart from them.
  ui.SetWaitsSkipped(true);
  ui.Wait(1000);
  ui.Wait(500);
  ui.ProcessPendingEvents();
  EXPECT_EQ(ui.Waits(), (std::vector<int>{1000, 500}));
  EXPECT_EQ(ui.PendingEventRuns(), 1);

  // EndProcess records its code and sets EndRequested.
  EXPECT_FALSE(ui.EndRequested());
  ui.EndProcess(0);
  EXPECT_TRUE(ui.EndRequested());
  EXPECT_EQ(ui.EndRequests(), (std::vector<int>{0}));
}

// Unknown names are listed once each in first-seen order, whether the name is written, read or
// queried; the other three names are controls and are not listed.
TEST(MemoryToolkit, NotesNamesThatAreNoControl) {
  MemoryToolkit ui;
  ui.SetText("pirce", "x");
  ui.IsEnabled("按钮9");
  ui.SetText(kPriceLabel, "y");
  ui.Text("新台币_edit");
  ui.SetEnabled(kGameListName, false);
  EXPECT_EQ(ui.UnknownNames(), (std::vector<std::string>{"pirce", "按钮9"}));
}

// Every region's rate box keeps the text written to it, and none is reported unknown.
TEST(MemoryToolkit, HasEveryRateBoxOfTheRegionTable) {
  MemoryToolkit ui;
  for (const RegionInfo& region : RegionTable()) {
    ui.SetText(region.rateBox, std::string(region.currencyCode));
    EXPECT_EQ(ui.Text(region.rateBox), region.currencyCode);
  }
  EXPECT_TRUE(ui.UnknownNames().empty());
}

// LastVisibleRow starts at -1; a row past the end leaves it at the last valid row made visible,
// and a sort is counted even when the comparison finds all rows equal.
TEST(MemoryGameList, RemembersTheRowLastMadeVisibleAndCountsSorts) {
  MemoryGameList list;
  EXPECT_EQ(list.LastVisibleRow(), -1);
  list.AppendRows(std::vector<RowTexts>{{"a"}, {"b"}, {"c"}});
  list.MakeRowVisible(2);
  list.MakeRowVisible(7);  // outside: ignored
  EXPECT_EQ(list.LastVisibleRow(), 2);
  list.SortRows([](const SortValue&, const SortValue&) { return 0; });
  EXPECT_EQ(list.SortCount(), 1);
}

// ---------------------------------------------------------------------------
// The find index against a plain scan, through a long run of random changes:
// appends, single and batch writes, sorts. A fault in keeping the index up to
// date shows as a find that disagrees with the scan.

class ScanModel {
 public:
  // Short rows get empty cells past the given texts, and texts past kGameListColumns are dropped.
  void Append(const RowTexts& texts) {
    std::array<std::string, kGameListColumns> cells;
    for (std::size_t c = 0; c < std::min<std::size_t>(texts.size(), kGameListColumns); ++c) cells[c] = texts[c];
    rows_.push_back(cells);
  }
  // Writes outside the rows are ignored, so out-of-range writes below change neither side.
  void Set(int row, int column, const std::string& text) {
    if (row >= 0 && row < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
  }
  // order gives, for each new position, the index of the old row to put there.
  void Reorder(const std::vector<int>& order) {
    std::vector<std::array<std::string, kGameListColumns>> sorted;
    for (int from : order) sorted.push_back(rows_[static_cast<std::size_t>(from)]);
    rows_ = std::move(sorted);
  }
  // Returns the first matching row or -1; column 0 compares with ASCII case folded, and every
  // other column must match exactly.
  int Find(int column, const std::string& text) const {
    auto fold = [&](std::string s) {
      if (column == 0) {
        // Only A to Z fold, so the full-width letter and the non-ASCII word keep their bytes.
        for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      }
      return s;
    };
    for (std::size_t row = 0; row < rows_.size(); ++row) {
      if (fold(rows_[row][static_cast<std::size_t>(column)]) == fold(text)) return static_cast<int>(row);
    }
    return -1;
  }
  int Size() const { return static_cast<int>(rows_.size()); }

 private:
  std::vector<std::array<std::string, kGameListColumns>> rows_;
};

TEST(MemoryGameList, FindAgreesWithAPlainScanThroughRandomChanges) {
  // A fixed seed makes a failing run repeat; the step number is printed on a mismatch.
  std::mt19937 random(20200805);
  // Empty text, case variants, a non-ASCII word and a full-width letter probe the case folding of
  // column 0.
  const std::vector<std::string> words = {"", "a", "A", "ab", "AB", "Ab", "本体", "Ａ", "x", "X"};
  auto word = [&] { return words[random() % words.size()]; };
  // Column 0 folds case while 4 and 31 compare exactly.
  const int columns[] = {0, 4, 31};
  auto column = [&] { return columns[random() % 3]; };

  MemoryGameList list;
  ScanModel model;
  for (int step = 0; step < 4000; ++step) {
    // Picks 0 to 4 change the list and the model alike, pick 5 is a rare sort, and pick 6 is the
    // find check.
    switch (random() % 7) {
      case 0: {
        const std::string text = word();
        list.AppendRow(text);
        model.Append({text});
        break;
      }
      case 1: {
        // Zero to three rows of five texts each, so columns past 4 stay empty.
        std::vector<RowTexts> rows(random() % 4);
        for (auto& row : rows) row = {word(), "", "", "", word()};
        list.AppendRows(rows);
        for (const auto& row : rows) model.Append(row);
        break;
      }
      case 2: {
        // The row runs from -1 to Size, so both out-of-range ends are tried.
        const int row = static_cast<int>(random() % (model.Size() + 2)) - 1;  // sometimes outside
        const int c = column();
        const std::string text = word();
        list.SetCellText(row, c, text);
        model.Set(row, c, text);
        break;
      }
      case 3: {
        const int c = column();
        // Up to Size+1 texts, so the batch may be shorter than the list, as long, or longer; texts
        // past the last row change nothing in the model.
        std::vector<std::string> texts(random() % (model.Size() + 2));
        for (auto& text : texts) text = word();
        list.SetColumnTexts(c, texts);
        for (std::size_t row = 0; row < texts.size(); ++row) model.Set(static_cast<int>(row), c, texts[row]);
        break;
      }
      case 4: {
        std::vector<CellUpdate> updates(random() % 5);
        for (auto& update : updates) {
          // Rows go up to Size, one past the end; the model is written before the list gets the
          // whole batch.
          update = {static_cast<int>(random() % (model.Size() + 1)), column(), word()};
          model.Set(update.row, update.column, update.text);
        }
        list.SetCells(updates);
        break;
      }
      case 5: {
        // Only one in eight of these picks sorts.
        if (random() % 8 != 0) break;  // sorts are rarer than finds
        std::vector<SortValue> values;
        for (int row = 0; row < model.Size(); ++row) values.emplace_back(static_cast<std::int64_t>(random() % 4));
        const SortComparison compare = [](const SortValue& a, const SortValue& b) {
          // Orders rows by descending value; for example values 1 and 3 give 3 - 1 = 2 > 0, so the
          // row with 3 comes first.
          return static_cast<int>(std::get<std::int64_t>(b) - std::get<std::int64_t>(a));
        };
        // The model takes the order SortedRowOrder gives, and the list sorts by the same values
        // and comparison, so both should end alike.
        model.Reorder(SortedRowOrder(values, compare));
        list.SetSortValues(values);
        list.SortRows(compare);
        break;
      }
      default: {
        const int c = column();
        const std::string text = word();
        ASSERT_EQ(list.FindRow(c, text), model.Find(c, text)) << "step " << step << " column " << c << " '" << text << "'";
      }
    }
  }
  // The row counts must agree at the end as well.
  ASSERT_EQ(list.RowCount(), model.Size());
}

// Four threads each append 250 rows in batches of ten, finding each batch's first row through the
// lowercase text that column 0's folding must match.
TEST(MemoryGameList, ThreadsMayAppendAndFindAtOnce) {
  MemoryGameList list;
  constexpr int kThreads = 4, kRowsEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&list, t] {
      for (int i = 0; i < kRowsEach; i += 10) {
        std::vector<RowTexts> rows;
        for (int j = i; j < i + 10; ++j) rows.push_back({"T" + std::to_string(t) + "-" + std::to_string(j)});
        list.AppendRows(rows);
        EXPECT_GE(list.FindRow(0, "t" + std::to_string(t) + "-" + std::to_string(i)), 0);
        // Writes the current last row, which may belong to another thread's batch; only writing
        // alongside appends and finds matters here.
        list.SetCellText(list.RowCount() - 1, 31, "999");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // No append is lost: 4 × 250 = 1000 rows, each found again by its exact text.
  EXPECT_EQ(list.RowCount(), kThreads * kRowsEach);
  for (int t = 0; t < kThreads; ++t) {
    for (int j = 0; j < kRowsEach; ++j) {
      EXPECT_GE(list.FindRow(0, "T" + std::to_string(t) + "-" + std::to_string(j)), 0);
    }
  }
}

}  // namespace
}  // namespace qlm
