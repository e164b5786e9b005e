// The price query with the history plugged in, against the store simulator:
// a second run with changed prices marks the changed cells, and a database
// locked by another program leaves the query's cells, ranking line and list
// exactly as without a history, with one notice after them.
#include "history/price_history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "prices/price_query.h"
#include "prices/price_query_window.h"
#include "state/app_state.h"
#include "store_server.h"
#include "store_server_test.h"
#include "store_wire.h"
#include "test_support.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using sim::PriceRegionRule;
using sim::StoreServer;

int Column(std::string_view country) {
  const RegionInfo* region = RegionByCountry(country);
  return region != nullptr ? PriceColumn(region->index) : -1;
}

class PriceHistoryQueryTest : public test::StoreServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartStore({}, &state_.endpoints.storeApi));
    for (const RegionInfo& region : RegionTable()) Serve(region.countryCode, {});
    Serve("TW", {{"A", "59.99"}, {"B", "100"}});
    Serve("HK", {{"A", "14.2"}});
    Serve("US", {{"A", "9.99"}});
  }

  void Serve(std::string_view country, const std::vector<std::pair<std::string, std::string>>& entries) {
    PriceRegionRule rule;
    rule.body = test::PriceAnswerXml(entries);
    server_->AddPriceRegionRule(std::string(country), rule);
  }

  // A window with rows A and B, both selected, every rate 1 (TWD 4.43).
  static void Prepare(MemoryToolkit& ui) {
    for (const RegionInfo& region : RegionTable()) ui.SetText(region.rateBox, region.countryCode == "TW" ? "4.43" : "1");
    ui.List().AppendRows(std::vector<RowTexts>{{"A"}, {"B"}});
    ui.List().SetSelectedRows(std::vector<int>{0, 1});
  }

  static void Query(const AppState& state, PriceQueryContext& context, MemoryToolkit& ui) {
    WorkerThread run = StartPriceQuery(state, context, ui);
    ASSERT_TRUE(run.joinable());
    run.join();
  }

  PriceHistoryOptions Options(std::int64_t& now) {
    PriceHistoryOptions options;
    options.busyTimeout = std::chrono::milliseconds(200);
    options.clock = [&now] { return now; };
    return options;
  }

  AppState state_;
  test::TempDir dir_;
};

TEST_F(PriceHistoryQueryTest, ASecondRunMarksTheChangedPrices) {
  std::int64_t now = 1796126400;  // 2026-12-01 12:00 UTC
  PriceHistory history(dir_.path(), Options(now));
  MemoryToolkit ui;
  Prepare(ui);
  PriceQueryContext context;
  context.recorder = &history;
  Query(state_, context, ui);

  now += 86400;
  Serve("TW", {{"A", "49.99"}, {"B", "100"}});
  Serve("HK", {{"A", "15"}});
  Query(state_, context, ui);

  const MemoryGameList& list = ui.MemoryList();
  const CellHint tw = list.HintOf(0, Column("TW"));
  EXPECT_EQ(tw.colour, kCheaperColour);
  EXPECT_TRUE(tw.toolTip.starts_with("上次: 59.99 (")) << tw.toolTip;
  const CellHint hk = list.HintOf(0, Column("HK"));
  EXPECT_EQ(hk.colour, kDearerColour);
  EXPECT_TRUE(hk.toolTip.starts_with("上次: 14.2 (")) << hk.toolTip;
  for (const CellHint& same : {list.HintOf(0, Column("US")), list.HintOf(1, Column("TW")), list.HintOf(0, Column("JP"))}) {
    EXPECT_EQ(same.colour, std::nullopt) << same.column;
    EXPECT_EQ(same.toolTip, "") << same.column;
  }
  // The cells are the query's as ever.
  EXPECT_EQ(list.CellText(0, Column("TW")), "11.28");
  EXPECT_EQ(list.CellText(0, Column("HK")), "15");
  EXPECT_FALSE(history.IsOff());
}

TEST_F(PriceHistoryQueryTest, ALockedDatabaseChangesNothingAndTheRunWaitsForIt) {
  MemoryToolkit plain;
  Prepare(plain);
  PriceQueryContext plainContext;
  Query(state_, plainContext, plain);

  { HistoryDatabase made(dir_ / "QLM.sqlite"); }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "QLM.sqlite").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  std::int64_t now = 1796126400;
  PriceHistory history(dir_.path(), Options(now));
  MemoryToolkit ui;
  Prepare(ui);
  PriceQueryContext context;
  context.recorder = &history;
  Query(state_, context, ui);

  for (int row = 0; row < 2; ++row) EXPECT_EQ(ui.List().RowCells(row), plain.List().RowCells(row)) << row;
  EXPECT_TRUE(ui.List().IsEnabled());
  // The query's own texts, the ranking last; one box says where the run
  // waits (on disk, beside the file): nothing is lost.
  EXPECT_EQ(ui.TextHistory(kPriceLabel), plain.TextHistory(kPriceLabel));
  const std::vector<ShownMessage> told = {
      {"提示", "价格历史暂时无法写入, 本次结果已保存, 下次写入时自动加入: " + (dir_ / "QLM.pending").string()}};
  EXPECT_EQ(ui.Messages(), told);
  EXPECT_FALSE(history.IsOff());
  EXPECT_EQ(history.LastKept(), RunKept::Waiting);
  EXPECT_EQ(history.PendingCount(), 0u);  // nothing in memory

  // Once the lock has gone, the next run writes both.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  now += 60;
  Query(state_, context, ui);
  EXPECT_EQ(history.LastKept(), RunKept::Written);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "QLM.pending"));
  HistoryDatabase db(dir_ / "QLM.sqlite");
  const auto kept = db.Observations("A");
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 6u);
  EXPECT_EQ(kept->front().timeUtc, 1796126400);
  EXPECT_EQ(kept->back().timeUtc, 1796126460);
  EXPECT_EQ(ui.Messages(), told);  // told once
}

}  // namespace
}  // namespace qlm
