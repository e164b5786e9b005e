// The watch list in the window, on the in-memory toolkit: the list menu's
// two items as the event table dispatches them, the dialog's rows made from
// the history, and what editing and removing in it keep in QLM.sqlite.
#include "watch/watch_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_window_events.h"
#include "app/startup.h"
#include "catalogue/game_list_fill.h"
#include "reports/selected_games.h"
#include "prices/list_menu.h"
#include "test_support.h"
#include "window/forwarding_toolkit.h"
#include "window/memory_toolkit.h"
#include "support/region_table.h"

namespace qlm {
namespace {

using ::testing::HasSubstr;

// Fixture for the window's watch-list paths: process objects on a temporary data folder, toolkit
// events passed to MainWindowEvents, and three game rows in the list that every test selects from.
class WatchWindowTest : public ::testing::Test {
 protected:
  // objects_ is built from data_ and events_ takes *objects_ and ui_, so this works only because
  // the fields are declared data_, objects_, ui_, events_ in that order; reordering them would
  // hand uninitialised members to the constructors.
  WatchWindowTest() : objects_(CreateProcessObjects(data_.path())), events_(*objects_, ui_) {
    // Log lines are kept in log_ so a test can check that a failing file is explained there once.
    objects_->log = [this](const std::string& line) { log_.push_back(line); };
    ui_.SetWaitsSkipped(true);
    // Each event the toolkit raises goes through the window's event table, so menu choices reach
    // the same handlers as in the real window.
    ui_.SetEventHandler([this](const UiEvent& event) { events_.Handle(event); });
    std::vector<RowTexts> rows;
    // Gamma's name carries tag-like text so the tests can show it is stored and shown verbatim;
    // the item name differs from the display name by its "_PC" suffix.
    for (const auto& [id, name] : {std::pair{"A", "Alpha"}, {"B", "Beta"}, {"C", "<b>Gamma</b>"}}) {
      RowTexts row(kGameListColumns);
      row[kColumnOfferId] = id;
      row[kColumnItemName] = std::string(name) + "_PC";
      row[kColumnDisplayName] = name;
      rows.push_back(std::move(row));
    }
    ui_.List().AppendRows(rows);
  }

  // The item chosen from the list's menu, as a person would.
  void Choose(std::string_view item) {
    // The menu choice must be queued before the right click, which opens the menu and takes the
    // queued item.
    ui_.SetNextMenuChoice(std::string(item));
    ASSERT_TRUE(ui_.RightClickList());
  }
  void AddRows(std::vector<int> rows) {
    ui_.List().SetSelectedRows(rows);
    Choose(kMenuItemAddToWatchList);
  }
  // Empty text when no message box has been shown yet.
  std::string LastMessage() const { return ui_.Messages().empty() ? "" : ui_.Messages().back().text; }
  // Reads through a fresh connection, so it sees only what the window's code has written to
  // QLM.sqlite; an unreadable list counts as empty.
  std::vector<WatchEntry> Entries() {
    HistoryDatabase db(data_ / "QLM.sqlite");
    return db.WatchEntries().value_or(std::vector<WatchEntry>{});
  }

  test::TempDir data_;
  std::unique_ptr<ProcessObjects> objects_;
  MemoryToolkit ui_;
  MainWindowEvents events_;
  std::vector<std::string> log_;
};

TEST_F(WatchWindowTest, AddingSaysWhatWasAddedAndASecondAddChangesNothing) {
  AddRows({0, 1});
  EXPECT_EQ(LastMessage(), "已加入关注列表 (2 个):\r\nAlpha\r\nBeta\r\n\r\n目标价可在 \"关注列表...\" 中设置。");
  ASSERT_EQ(Entries().size(), 2u);
  // The target is set behind the window's back so the second add can be shown to leave it alone.
  ASSERT_TRUE(HistoryDatabase(data_ / "QLM.sqlite").SetWatchTarget("B", 50.0));

  // Renamed in the list after being added: the messages use the list's current text, while the
  // stored entry keeps its first name.
  ui_.List().SetCellText(1, kColumnDisplayName, "Beta Renamed");
  AddRows({1, 2});
  EXPECT_EQ(LastMessage(),
            "已加入关注列表 (1 个):\r\n<b>Gamma</b>\r\n\r\n已在关注列表中, 未作更改 (1 个):\r\nBeta Renamed\r\n\r\n"
            "目标价可在 \"关注列表...\" 中设置。");
  AddRows({1});
  EXPECT_EQ(LastMessage(), "选中的游戏都已在关注列表中, 未作更改 (1 个):\r\nBeta Renamed");

  const std::vector<WatchEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].name, "Beta") << "the name of the time it was added";
  EXPECT_EQ(entries[1].targetCny, 50.0) << "a second add keeps the target";
  EXPECT_EQ(entries[2].name, "<b>Gamma</b>");
  EXPECT_EQ(ui_.Messages().back().title, "提示");

  // With no row selected, adding shows the plain nothing-selected text.
  ui_.List().SetSelectedRows(std::vector<int>{});
  Choose(kMenuItemAddToWatchList);
  EXPECT_EQ(LastMessage(), kNothingSelectedText);
}

TEST_F(WatchWindowTest, AFileThatCannotBeUsedIsSaidInTheWindowAndWhyInTheLog) {
  // A file that is no SQLite database, so opening it fails.
  test::WriteFileBytes(data_ / "QLM.sqlite", "[EX]\n" + std::string(4096, 'x'));
  AddRows({0});
  EXPECT_EQ(LastMessage(), "关注列表不可用: 数据库文件已损坏或不是数据库");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_THAT(log_[0], HasSubstr("QLM.sqlite: "));
  // The dialog refuses the same file with the same text and is never shown.
  Choose(kMenuItemWatchList);
  EXPECT_EQ(LastMessage(), "关注列表不可用: 数据库文件已损坏或不是数据库");
  EXPECT_TRUE(ui_.WatchListsShown().empty());
}

// Every observation has price and rate "1" under a placeholder currency; only the last field, the
// CNY text, matters to these tests.
PriceObservation Price(std::int64_t time, const char* offer, const char* country, const char* cny) {
  return {time, offer, country, "CUR", "1", "1", cny};
}

// Two queries of A (its price fell: a new low), one of B (under its
// target), none of C.
void FillHistory(const std::filesystem::path& folder) {
  HistoryDatabase db(folder / "QLM.sqlite");
  ASSERT_TRUE(db.IsOpen());
  // First query at 1000: A's cheapest is HK at 30, B's only price is US at 90.
  ASSERT_TRUE(db.RecordPrices(std::vector{Price(1000, "A", "TW", "40"), Price(1000, "A", "HK", "30"), Price(1000, "B", "US", "90")}));
  // Second query at 2000: HK's "无汇率" is no price, so A's latest cheapest is TW at 25.5, below its
  // earlier 30 and hence a new low.
  ASSERT_TRUE(db.RecordPrices(std::vector{Price(2000, "A", "TW", "25.5"), Price(2000, "A", "HK", "无汇率")}));
  ASSERT_TRUE(db.AddWatches(std::vector<WatchEntry>{{"A", "Alpha", {}, 10}, {"B", "Beta", 100.0, 11}, {"C", "Gamma", {}, 12}}));
  // Only B has a recorded check, at 3000, with nothing announced.
  ASSERT_TRUE(db.RecordWatchChecks(std::vector<WatchCheckRecord>{{"B", 3000, std::nullopt}}));
}

TEST_F(WatchWindowTest, TheDialogShowsEachGamesLatestCheapestItsLowAndItsMarks) {
  FillHistory(data_.path());
  Choose(kMenuItemWatchList);
  ASSERT_EQ(ui_.WatchListsShown().size(), 1u);
  const WatchListView view = ui_.WatchListsShown().front();
  EXPECT_EQ(view.title, "关注列表");
  EXPECT_THAT(view.summary, HasSubstr("关注 3 个游戏"));
  EXPECT_TRUE(view.checkEnabled);
  EXPECT_TRUE(view.removeEnabled);
  ASSERT_EQ(view.rows.size(), 3u);

  WatchListRow alpha;
  alpha.offerId = "A";
  alpha.name = "Alpha";
  // Region indexes count from 1, so index 1 is RegionTable()[0].
  alpha.cheapestRegionIndex = 1;
  alpha.cheapestRegion = std::string(RegionTable()[0].columnTitle);
  alpha.cheapestCny = "25.5";
  alpha.lowCny = "25.5";
  alpha.lowRegion = alpha.cheapestRegion;
  alpha.lowDate = FormatLocalDate(2000);
  // A has no check record, so it reads as never checked.
  alpha.lastCheck = "未检查";
  alpha.mark = "历史新低";
  EXPECT_EQ(view.rows[0], alpha);

  EXPECT_EQ(view.rows[1].target, "100");
  // 8 is the region index the table gives B's only price, the US one.
  EXPECT_EQ(view.rows[1].cheapestRegionIndex, 8);
  EXPECT_EQ(view.rows[1].cheapestCny, "90");
  EXPECT_EQ(view.rows[1].lastCheck, FormatLocalMinute(3000));
  EXPECT_EQ(view.rows[1].mark, "已达目标价") << "its only query: no low, but under the target";

  // Never priced: no region (index 0), no low and no mark.
  EXPECT_EQ(view.rows[2].cheapestCny, "未查询");
  EXPECT_EQ(view.rows[2].cheapestRegionIndex, 0);
  EXPECT_EQ(view.rows[2].lowCny, "");
  EXPECT_EQ(view.rows[2].mark, "");
}

TEST_F(WatchWindowTest, TargetsTypedInTheDialogAreKeptAndRemovedGamesLeaveTheList) {
  FillHistory(data_.path());
  using Kind = WatchListAction::Kind;
  // Full-width digits are accepted as a target; row 0's "cheap" is refused; the blank clears B's
  // target; the first Remove has no rows selected; the last removes rows 2 and 0.
  ui_.SetNextWatchListActions({{Kind::EditTarget, 2, "１２.345"},
                               {Kind::EditTarget, 0, "cheap"},
                               {Kind::EditTarget, 1, " "},
                               {Kind::Remove, -1, "", {}},
                               {Kind::Remove, -1, "", {2, 0}}});
  Choose(kMenuItemWatchList);

  // The refused target: said in a box, the row shows what it had.
  ASSERT_EQ(ui_.Messages().size(), 1u);
  // Only the refused target gets a box; the empty removal is reported under the table instead.
  EXPECT_EQ(LastMessage(), kWatchBadTargetText);
  const std::vector<WatchEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].offerId, "B");
  EXPECT_EQ(entries[0].targetCny, std::nullopt) << "a blank target clears it";

  const std::optional<WatchListView> last = ui_.LastWatchList();
  ASSERT_TRUE(last);
  ASSERT_EQ(last->rows.size(), 1u);
  EXPECT_EQ(last->rows[0].name, "Beta");
  EXPECT_EQ(last->rows[0].target, "");
  EXPECT_EQ(last->rows[0].mark, "") << "no target and no low: unmarked";
  // Removed names are listed in row order, Alpha before Gamma, though the selection listed row 2
  // first.
  EXPECT_EQ(last->status, "已移除 2 个游戏: Alpha, Gamma");
}

TEST_F(WatchWindowTest, EachStepSaysWhatItDidUnderTheTable) {
  FillHistory(data_.path());
  using Kind = WatchListAction::Kind;
  std::vector<std::string> statuses;
  // Each action alone, the dialog opened afresh for it.
  const std::vector<std::pair<WatchListAction, std::string>> steps = {
      {{Kind::EditTarget, 2, "１２.345"}, "已保存 Gamma 的目标价: 12.35 元"},
      {{Kind::EditTarget, 1, ""}, "已清除 Beta 的目标价: 价格创历史新低时提醒"},
      {{Kind::Remove, -1, "", {}}, "请先选中要移除的游戏"},
  };
  // Each action runs in its own freshly opened dialog, so each status belongs to that one action.
  for (const auto& [action, status] : steps) {
    ui_.SetNextWatchListActions({action});
    Choose(kMenuItemWatchList);
    ASSERT_TRUE(ui_.LastWatchList());
    EXPECT_EQ(ui_.LastWatchList()->status, status);
  }
  // Row 2 is C; 12.345 was saved rounded to 12.35.
  EXPECT_EQ(Entries()[2].targetCny, 12.35);
  EXPECT_FALSE(ui_.WatchListOpen());
}

// The dialog as each update showed it, besides the in-memory window's own.
class UpdateRecorder : public ForwardingToolkit {
 public:
  using ForwardingToolkit::ForwardingToolkit;
  // The lock guards updates_ between UpdateWatchList and Updates, which returns a copy.
  void UpdateWatchList(const WatchListView& view) override {
    {
      std::lock_guard lock(mutex_);
      updates_.push_back(view);
    }
    ForwardingToolkit::UpdateWatchList(view);
  }
  std::vector<WatchListView> Updates() {
    std::lock_guard lock(mutex_);
    return updates_;
  }

 private:
  std::mutex mutex_;
  std::vector<WatchListView> updates_;
};

TEST_F(WatchWindowTest, CheckNowShowsItsProgressThenWhatItFoundWithTheButtonsOffMeanwhile) {
  FillHistory(data_.path());  // A's low 25.5; B at 90 under its target 100; C never priced
  std::vector<std::vector<std::string>> asked;
  WatchWindowContext context;
  context.dataFolder = data_.path();
  // A fixed clock, so lastCheck and the recorded checks are all at 5000.
  context.clock = [] { return std::int64_t{5000}; };
  // The check runs through RunWhileHandlingEvents, so progress updates arrive while the dialog
  // keeps handling events.
  context.runBeside = [this](const std::function<void()>& work) { RunWhileHandlingEvents(ui_, work); };
  context.checkQuery = [&] {
    return WatchBatchQuery([&](std::span<const std::string> ids) {
      asked.emplace_back(ids.begin(), ids.end());
      WatchBatchAnswer answer;
      answer.answered = true;
      // A falls from its low of 25.5 to 20 (a drop and a new low); B rises from 90 to 95, still
      // under its target of 100, so it meets the target without dropping; C gets no price.
      answer.prices = {Price(5000, "A", "TW", "20"), Price(5000, "B", "US", "95")};
      HistoryDatabase(data_ / "QLM.sqlite").RecordPrices(answer.prices);  // as the query's recorder keeps it
      return answer;
    });
  };
  UpdateRecorder toolkit(ui_);
  WatchListDialog dialog(toolkit, context);
  // During Run the dialog, not the main window's event table, handles the toolkit's events.
  ui_.SetEventHandler([&](const UiEvent& event) { dialog.Handle(event); });
  ui_.SetNextWatchListActions({{WatchListAction::Kind::Check}});
  dialog.Run();

  // Three games fit in one batch, asked in list order.
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"A", "B", "C"}}));
  std::vector<std::string> statuses;
  const std::vector<WatchListView> updates = toolkit.Updates();
  for (const WatchListView& view : updates) {
    statuses.push_back(view.status);
    // Compared by address, since the loop runs over updates itself.
    const bool last = &view == &updates.back();
    // Both buttons stay off in every update until the final one.
    EXPECT_EQ(view.checkEnabled, last) << view.status;
    EXPECT_EQ(view.removeEnabled, last) << view.status;
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"检查中: 读取价格历史", "检查中: 第 1/1 批",
                                                "检查完毕: 3 个游戏; 降价 1 个: Alpha; 达到目标价 1 个: Beta; "
                                                "历史新低 1 个: Alpha"}));
  ASSERT_FALSE(updates.empty());
  const WatchListView& done = updates.back();
  ASSERT_EQ(done.rows.size(), 3u);
  EXPECT_EQ(done.rows[0].cheapestCny, "20");
  EXPECT_EQ(done.rows[0].lastCheck, FormatLocalMinute(5000));
  EXPECT_EQ(done.rows[1].cheapestCny, "95");
  // B's entry (row 1) keeps 95 as the price announced.
  EXPECT_EQ(Entries()[1].announcedCny, 95.0);
}

TEST_F(WatchWindowTest, CheckNowSaysWhyNothingCouldBeAsked) {
  FillHistory(data_.path());
  WatchWindowContext context;
  context.dataFolder = data_.path();
  context.checkQuery = [] {
    // Every batch comes back unanswered with only a problem text, which the status shows after
    // "检查失败: ".
    return WatchBatchQuery([](std::span<const std::string>) {
      WatchBatchAnswer answer;
      answer.problem = "请先更新/手动输入汇率! ";
      return answer;
    });
  };
  WatchListDialog dialog(ui_, context);
  ui_.SetEventHandler([&](const UiEvent& event) { dialog.Handle(event); });
  ui_.SetNextWatchListActions({{WatchListAction::Kind::Check}});
  dialog.Run();
  ASSERT_TRUE(ui_.LastWatchList());
  EXPECT_EQ(ui_.LastWatchList()->status, "检查失败: 请先更新/手动输入汇率! ");
  EXPECT_TRUE(ui_.LastWatchList()->checkEnabled);
  // With no answer, A's check time stays unset.
  EXPECT_FALSE(Entries()[0].lastCheckUtc) << "nothing was checked";
}

TEST(WatchCheckTextTest, TheLineUnderTheTable) {
  WatchCheckResult result;
  result.batches = 4;
  result.answeredBatches = 3;
  result.checkedGames = 900;
  for (int i = 0; i < 12; ++i) {
    // The first alert has no name, so its offer id O0 stands in; the last field set true counts
    // each alert as a new low.
    result.alerts.push_back({"O" + std::to_string(i), i == 0 ? "" : "N", 1, "1", WatchAlertKind::Low, {}, true});
  }
  EXPECT_EQ(WatchCheckDoneText(result),
            "检查完毕: 900 个游戏; 历史新低 12 个: O0, N, N, N, N, N, N, N, N, N 等; 1/4 批无应答, 其中的游戏未检查");
  // Each fact counted apart: a game at its target that got no cheaper is no
  // drop, one at its target and lower than ever is both, a cheaper one
  // need be neither.
  result.answeredBatches = 4;
  // The last field decides the low count: AtTarget (false) meets its target only, Both (true) is
  // also a new low.
  result.alerts = {{"T", "AtTarget", 1, "50", WatchAlertKind::Target, 60.0, false},
                   {"B", "Both", 1, "10", WatchAlertKind::Target, 20.0, true}};
  result.drops = {"Both", "Cheaper"};
  EXPECT_EQ(WatchCheckDoneText(result),
            "检查完毕: 900 个游戏; 降价 2 个: Both, Cheaper; 达到目标价 2 个: AtTarget, Both; 历史新低 1 个: Both");
  result.alerts.clear();
  result.drops.clear();
  // With no alerts and no drops the text says nothing was found.
  EXPECT_EQ(WatchCheckDoneText(result), "检查完毕: 900 个游戏, 没有降价、达到目标价或历史新低的游戏");
  result.answeredBatches = 0;
  // No answered batch means failure, whatever checkedGames holds.
  EXPECT_EQ(WatchCheckDoneText(result), "检查失败: 没有区域应答价格查询");
  EXPECT_EQ(WatchCheckProgressText(2, 4), "检查中: 第 2/4 批");
}

}  // namespace
}  // namespace qlm
