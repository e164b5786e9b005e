// The main window's event table on the in-memory window: each person's action
// reaches the handler that the table names for it, and nothing else.
#include "app/main_window_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/about.h"
#include "app/startup.h"
#include "catalogue/game_list_fill.h"
#include "listtools/list_tools.h"
#include "prices/game_details.h"
#include "prices/list_menu.h"
#include "prices/store_address.h"
#include "reports/export.h"
#include "rates/rate_panel.h"
#include "test_support.h"
#include "window/memory_toolkit.h"
#include "support/region_table.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture that builds the process objects on a temporary data folder and sends every event the
// in-memory window raises to MainWindowEvents, so each test acts on the window and reads back what
// the handlers did.
class MainWindowEventsTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order (data_, objects_, ui_, events_), so data_ has a
  // path for CreateProcessObjects, and both *objects_ and ui_ exist before events_ takes
  // references to them.
  MainWindowEventsTest() : objects_(CreateProcessObjects(data_.path())), events_(*objects_, ui_) {
    // Waits are skipped so a handler that asks the window to wait does not slow the test.
    ui_.SetWaitsSkipped(true);
    // Without this handler, clicks and key presses on ui_ would reach no handler at all.
    ui_.SetEventHandler([this](const UiEvent& event) { events_.Handle(event); });
    std::vector<RowTexts> rows;
    // Row 0 is offer 1 and row 1 is offer 2, so ClickRow(1) in the tests makes HARBOR_KINGS, path
    // /harbor/kings, the current game.
    for (const auto& [id, name, path] : {std::tuple{"1", "IRONCLAD_RACING", "/ironclad/racing"},
                                         std::tuple{"2", "HARBOR_KINGS", "/harbor/kings"}}) {
      // Each row is sized to kGameListColumns so every column index written below is in range.
      RowTexts row(kGameListColumns);
      row[kColumnOfferId] = id;
      row[kColumnItemName] = name;
      row[kColumnDisplayName] = name;
      row[kColumnOfferPath] = path;
      row[kColumnLanguages] = "en_US";
      rows.push_back(std::move(row));
    }
    ui_.List().AppendRows(rows);
  }

  test::TempDir data_;
  std::unique_ptr<ProcessObjects> objects_;
  MemoryToolkit ui_;
  MainWindowEvents events_;
};

// No prices have been queried, so the label shows kNoRanking while the group caption names the
// clicked row.
TEST_F(MainWindowEventsTest, ClickingARowShowsItsDetails) {
  ASSERT_TRUE(ui_.ClickRow(1));
  EXPECT_EQ(ui_.Text(kPriceGroup), std::string(kDetailsCaptionPrefix) + "HARBOR_KINGS");
  EXPECT_EQ(ui_.Text(kPriceLabel), kNoRanking);
}

TEST_F(MainWindowEventsTest, AboutOpensTheHomePageWhenOneIsSet) {
  objects_->state.endpoints.homePage = "https://quillmarsh.example/about";
  ASSERT_TRUE(ui_.ClickButton(kAboutButton));
  EXPECT_THAT(ui_.OpenedAddresses(), ElementsAre("https://quillmarsh.example/about"));
  EXPECT_TRUE(ui_.Messages().empty());
}

// Without a home page the button opens nothing and shows one message; endpoints the test does not
// set appear with the values the process objects start with, and unset ones show a placeholder.
TEST_F(MainWindowEventsTest, AboutBoxWithoutAHomePage) {
  objects_->state.versionText = "1.4.0";
  objects_->state.dataFolder = "/home/player/quillmarsh";
  objects_->state.endpoints.storeApi = "http://127.0.0.1:8080";
  ASSERT_TRUE(ui_.ClickButton(kAboutButton));
  EXPECT_TRUE(ui_.OpenedAddresses().empty());
  const std::vector<ShownMessage> messages = ui_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "关于");
  EXPECT_EQ(messages[0].text,
            "Quillmarsh 1.4.0\r\n"
            "Copyright (c) 2026 the Quillmarsh authors"
            "\r\n许可证: MIT"
            "\r\n主页: https://github.com/quillmarsh/quillmarsh"
            "\r\n问题反馈: https://github.com/quillmarsh/quillmarsh/issues\r\n"
            "\r\n数据文件夹: /home/player/quillmarsh"
            "\r\nStoreApi: http://127.0.0.1:8080"
            "\r\nStoreWeb: https://www.origin.com"
            "\r\nRateProvider1: https://www.123cha.com"
            "\r\nRateProvider2: http://qq.ip138.com"
            "\r\nMaker: (无)"
            "\r\nHomePage: (无)"
            "\r\nCaFile: (无)");
}

// All three right-clicks show the same query menu; the choice queued before each one decides the
// command.
TEST_F(MainWindowEventsTest, TheListMenuRunsTheChosenCommand) {
  ui_.ClickRow(1);
  ui_.SetNextMenuChoice(std::string(kMenuItemOpenStorePage));
  ASSERT_TRUE(ui_.RightClickList());
  EXPECT_THAT(ui_.OpenedAddresses(), ElementsAre(StorePageAddress(objects_->state.endpoints.storeWeb, "/harbor/kings")));

  // The query's first check: no rates typed or fetched yet.
  ui_.SetNextMenuChoice(std::string(kMenuItemPriceQuery));
  // The price query stops at its rate check, so no worker threads may be running afterwards.
  ASSERT_TRUE(ui_.RightClickList());
  EXPECT_THAT(ui_.Messages(), ElementsAre(ShownMessage{"提示", "请先更新/手动输入汇率! "}));
  EXPECT_FALSE(events_.WorkersRunning());

  // Closing the menu without a choice does nothing.
  ui_.ClearMessages();
  ASSERT_TRUE(ui_.RightClickList());
  EXPECT_THAT(ui_.Messages(), IsEmpty());
  // Still one opened address: the dismissed menu ran nothing.
  EXPECT_EQ(ui_.OpenedAddresses().size(), 1u);
  EXPECT_THAT(ui_.MenusShown(), ElementsAre("查询", "查询", "查询"));
}

// Every rate box reads 1 and offer 2 is filed in region 1 at price 30, so the totals row for the
// selected game comes out as 30.
TEST_F(MainWindowEventsTest, TheItemsAfterTheSecondSeparatorUseTheQueriedPrices) {
  for (const RegionInfo& region : RegionTable()) ui_.SetText(region.rateBox, "1");
  objects_->prices.priceTable.File("2", 1, "30", 100);
  std::vector<std::string> historyAsked;
  // Records the offer ids the chart asks the history for and answers with no observations.
  objects_->priceHistory = [&](std::string_view offerId) {
    historyAsked.emplace_back(offerId);
    return std::vector<PriceObservation>{};
  };
  // Typed by hand: the history keeps that as each rate's provenance, and the export names it.
  for (const RegionInfo& region : RegionTable()) ASSERT_TRUE(ui_.PressKey(region.rateBox, '1'));
  ASSERT_TRUE(ui_.ClickRow(1));

  ui_.SetNextMenuChoice(std::string(kMenuItemSelectionTotals));
  ASSERT_TRUE(ui_.RightClickList());
  ASSERT_EQ(ui_.TotalsShown().size(), 1u);
  EXPECT_EQ(ui_.TotalsShown()[0].rows[0].total, "30");

  ui_.SetNextMenuChoice(std::string(kMenuItemPriceChart));
  ASSERT_TRUE(ui_.RightClickList());
  ASSERT_EQ(ui_.ChartsShown().size(), 1u);
  // The chart asked the history once, for offer 2, the current game.
  EXPECT_THAT(historyAsked, ElementsAre("2"));

  const std::filesystem::path file = data_ / "out.json";
  ui_.SetNextSavePath(file.string());
  ui_.SetNextMenuChoice(std::string(kMenuItemExport));
  ASSERT_TRUE(ui_.RightClickList());
  // The typed-by-hand provenance from the key presses above must appear in the exported file.
  EXPECT_NE(test::ReadFileBytes(file).find("\"provenance\":\"手动输入\""), std::string::npos);
  // The done message counts one game and all kRegionCount regions.
  EXPECT_THAT(ui_.Messages(), ElementsAre(ShownMessage{"提示", ExportDoneText(1, kRegionCount, file.string())}));
}

TEST_F(MainWindowEventsTest, ListToolsAndTheButtonsReachTheirHandlers) {
  ui_.SetText(kSearchBox, "harbor");
  // Enter runs the search: the matching row moves to the top and is selected, so the offer column
  // reads 2 then 1 and the selection is row 0.
  ASSERT_TRUE(ui_.PressKey(kSearchBox, kEnterKey));
  EXPECT_EQ(ui_.List().ColumnTexts(kColumnOfferId), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(ui_.List().SelectedRows(), (std::vector<int>{0}));

  objects_->state.endpoints.homePage = "https://quillmarsh.example/";
  ASSERT_TRUE(ui_.ClickButton(kAboutButton));
  EXPECT_THAT(ui_.OpenedAddresses(), ElementsAre("https://quillmarsh.example/"));

  EXPECT_THAT(ui_.EndRequests(), IsEmpty());
  // The exit button asks the window to end with code 0; the empty check before it shows nothing
  // had asked earlier.
  ASSERT_TRUE(ui_.ClickButton(kExitButton));
  EXPECT_THAT(ui_.EndRequests(), ElementsAre(0));
}

TEST_F(MainWindowEventsTest, TypingIntoARateBoxMarksItAsTyped) {
  const std::string box(RateBoxTable()[3].editBox);
  // The history learns the boxes' texts as the start-up leaves them.
  objects_->history->ShowRateProvenance(ui_);
  // The text is unchanged, so the tooltip stays empty.
  ASSERT_TRUE(ui_.PressKey(box, 37));  // a key that changes nothing
  EXPECT_EQ(ui_.ToolTip(box), "");
  ui_.SetText(box, "5.2");
  // Changed text plus a key press gives the box the typed provenance.
  ASSERT_TRUE(ui_.PressKey(box, '2'));
  EXPECT_EQ(ui_.ToolTip(box), "手动输入");
  // Pasted text is seen when the box loses the focus.
  const std::string other(RateBoxTable()[4].editBox);
  // Focus enters the other box, its text is set as a paste would, and only leaving the box makes
  // the change noticed.
  ASSERT_TRUE(ui_.MoveFocus(other));
  ui_.SetText(other, "0.3");
  ASSERT_TRUE(ui_.MoveFocus(kSearchBox));
  EXPECT_EQ(ui_.ToolTip(other), "手动输入");
  // Box 5 was never touched, so its tooltip stays empty.
  EXPECT_EQ(ui_.ToolTip(RateBoxTable()[5].editBox), "");
}

}  // namespace
}  // namespace qlm
