// Stopping a price query or a rate fetch part-way: through the service's
// stop token, and in the window through Esc and the cancel control (the
// program's own event table on the in-memory window), against the store
// simulator with one region or currency that never answers in time. What
// was answered before the stop is kept: the cells, the rates, the history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_events.h"
#include "app/startup.h"
#include "prices/list_menu.h"
#include "prices/price_query.h"
#include "rates/rate_fetch.h"
#include "rates/rate_panel.h"
#include "store_server_test.h"
#include "store_wire.h"
#include "test_support.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

// Waits up to 20 s for `done`; false when it never came.
bool WaitFor(const std::function<bool()>& done) {
  const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// TW and HK answer at once, KR only after a minute, the rest at once; the
// rate pages likewise for TWD, HKD and KRW. One request at a time, so the
// stop always finds KR (or KRW) under way and the rest not yet asked.
class QueryCancelTest : public test::StoreServerTest {
 protected:
  void SetUp() override {
    sim::StoreServerOptions options;
    options.offers = 0;
    options.workerThreads = 8;
    StartStore(options);
    if (HasFatalFailure()) return;
    for (const RegionInfo& region : RegionTable()) {
      sim::PriceRegionRule rule;
      rule.body = test::PriceAnswerXml({{"A", region.countryCode == "TW" ? "10" : "11"}});
      if (region.countryCode == "KR") rule.delay = std::chrono::minutes(1);
      server_->AddPriceRegionRule(std::string(region.countryCode), rule);
    }
    sim::Fault slow;
    slow.delay = std::chrono::minutes(1);
    server_->InjectFault("/hl.asp?from=CNY&to=KRW&", slow, sim::FaultMatch::kPrefix);
  }

  bool Asked(std::string_view part) const {
    for (const sim::RecordedRequest& request : server_->Requests()) {
      if (request.target.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(QueryCancelTest, AStoppedQueryKeepsTheRegionsAnsweredAndFailsTheRestWithTheReason) {
  PriceQueryRequest request;
  request.offerIds = {"A"};
  request.endpoints.storeApi = server_->BaseUrl();
  request.network.maxParallelRequests = 1;
  std::stop_source source;
  request.stop = source.get_token();
  std::thread stopper([&] {
    // Once KR is under way.
    EXPECT_TRUE(WaitFor([&] { return Asked("country=KR&"); }));
    source.request_stop();
  });
  PriceTable table;
  QueryRegion region;
  const Clock::time_point start = Clock::now();
  const auto answered = RunPriceQuery(request, table, region);
  const auto took = Clock::now() - start;
  stopper.join();
  ASSERT_TRUE(answered);
  // At once, not when KR answers after a minute.
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_EQ(answered->stopped, StopReason::Cancelled);
  ASSERT_EQ(answered->failures.size(), static_cast<std::size_t>(kRegionCount - 2));
  for (std::size_t i = 0; i < answered->failures.size(); ++i) {
    EXPECT_EQ(answered->failures[i], (RegionFailure{static_cast<int>(i) + 3, 0, StopReason::Cancelled}));
  }
  // Only KR was asked after HK: the regions after it were not.
  EXPECT_FALSE(Asked("country=SG&"));
  const OfferPrices* prices = answered->Find("A");
  ASSERT_NE(prices, nullptr);
  EXPECT_EQ(prices->regions[0].priceText, "10");
  EXPECT_EQ(prices->regions[1].priceText, "11");
  EXPECT_EQ(prices->regions[2].priceText, "");
  EXPECT_EQ(answered->filed.size(), 2u);
}

// The wait a throttled region asks for (up to 5 s) ends with the query too.
TEST_F(QueryCancelTest, AThrottledRegionsWaitEndsAtTheQuerysDeadline) {
  sim::PriceRegionRule throttled;
  throttled.status = 429;
  throttled.retryAfter = "5";
  server_->AddPriceRegionRule("TW", throttled);
  PriceQueryRequest request;
  request.offerIds = {"A"};
  request.endpoints.storeApi = server_->BaseUrl();
  request.network.maxParallelRequests = 1;
  request.network.queryDeadlineSeconds = 1;
  PriceTable table;
  QueryRegion region;
  const Clock::time_point start = Clock::now();
  const auto answered = RunPriceQuery(request, table, region);
  const auto took = Clock::now() - start;
  ASSERT_TRUE(answered);
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::milliseconds(4500));  // before the retry would have been sent
  EXPECT_EQ(answered->stopped, StopReason::DeadlinePassed);
  ASSERT_EQ(answered->failures.size(), static_cast<std::size_t>(kRegionCount));
  EXPECT_EQ(answered->failures[0], (RegionFailure{1, 429, StopReason::DeadlinePassed}));
  EXPECT_EQ(answered->failures[1], (RegionFailure{2, 0, StopReason::DeadlinePassed}));
  EXPECT_EQ(server_->RequestCount(), 1u);  // no retry, and no other region asked
  EXPECT_EQ(table.Find("A"), nullptr);
}

// The program's window in memory, on a data folder of its own.
class WindowCancelTest : public QueryCancelTest {
 protected:
  void SetUp() override {
    QueryCancelTest::SetUp();
    objects_ = CreateProcessObjects(data_.path());
    objects_->state.endpoints.storeApi = server_->BaseUrl();
    objects_->state.endpoints.rateProvider2 = server_->BaseUrl();
    objects_->state.network.maxParallelRequests = 1;
    events_ = std::make_unique<MainWindowEvents>(*objects_, ui_);
    ui_.SetWaitsSkipped(true);
    ui_.SetEventHandler([this](const UiEvent& event) { events_->Handle(event); });
    for (const RateBoxRow& row : RateBoxTable()) ui_.SetText(row.editBox, "1");
    ui_.SetChecked(kSourceOnlyButton, true);
    ui_.List().AppendRow("A");
    ui_.List().AppendRow("B");
    const int rows[] = {0, 1};
    ui_.List().SetSelectedRows(rows);
  }
  void TearDown() override {
    // A failed check must not leave a worker waiting on KR for a minute.
    ui_.PressEscape();
    events_.reset();
  }

  // The 24 price cells of row 0.
  std::vector<std::string> Cells() {
    const RowTexts cells = ui_.List().RowCells(0);
    return std::vector<std::string>(cells.begin() + kFirstPriceColumn, cells.begin() + kFirstPriceColumn + kRegionCount);
  }

  test::TempDir data_;
  std::unique_ptr<ProcessObjects> objects_;
  MemoryToolkit ui_;
  std::unique_ptr<MainWindowEvents> events_;
};

TEST_F(WindowCancelTest, EscEndsAPriceQueryAndKeepsWhatWasAnswered) {
  ui_.SetNextMenuChoice(std::string(kMenuItemPriceQuery));
  ASSERT_TRUE(ui_.RightClickList());
  ASSERT_TRUE(WaitFor([&] { return Asked("country=KR&"); }));
  EXPECT_FALSE(ui_.List().IsEnabled());
  EXPECT_TRUE(ui_.IsCancelShown());
  EXPECT_EQ(ui_.Text(kPriceLabel), QueryingText("KR"));

  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(ui_.PressEscape());
  ASSERT_TRUE(WaitFor([&] { return !events_->WorkersRunning(); }));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));

  // As after a whole run: the list enabled and focused, the control gone.
  EXPECT_TRUE(ui_.List().IsEnabled());
  EXPECT_EQ(ui_.FocusedControl(), kGameListName);
  EXPECT_THAT(ui_.CancelShownChanges(), ElementsAre(true, false));
  std::vector<std::string> expected(kRegionCount, "");
  expected[0] = "10";
  expected[1] = "11";
  EXPECT_EQ(Cells(), expected);
  ASSERT_EQ(objects_->prices.failedRegions.size(), static_cast<std::size_t>(kRegionCount - 2));
  EXPECT_EQ(objects_->prices.failedRegions.front().stopped, StopReason::Cancelled);
  EXPECT_FALSE(Asked("country=SG&"));
  EXPECT_EQ(test::HistoryTexts(data_.path(), "SELECT offer_id || ' ' || country || ' ' || price_text FROM observation"
                                       " ORDER BY offer_id, country"),
            (std::vector<std::string>{"A HK 11", "A TW 10"}));
  EXPECT_THAT(ui_.Messages(), ::testing::IsEmpty());

  // The next query runs to its end as usual: the stop was this run's only.
  server_->ClearPriceRules();
  ui_.SetNextMenuChoice(std::string(kMenuItemPriceQuery));
  ASSERT_TRUE(ui_.RightClickList());
  ASSERT_TRUE(WaitFor([&] { return !events_->WorkersRunning(); }));
  EXPECT_TRUE(objects_->prices.failedRegions.empty());
}

TEST_F(WindowCancelTest, TheCancelControlEndsARateFetchAndKeepsTheRatesIn) {
  ui_.SetSelectedIndex(kRateProviderBox, 1);
  ASSERT_TRUE(ui_.ClickButton(kRateFetchButton));
  ASSERT_TRUE(WaitFor([&] { return Asked("to=KRW&"); }));
  EXPECT_FALSE(ui_.IsEnabled(kRateFetchButton));
  EXPECT_TRUE(ui_.IsCancelShown());

  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(ui_.ClickCancel());
  ASSERT_TRUE(WaitFor([&] { return !events_->WorkersRunning(); }));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));

  EXPECT_TRUE(ui_.IsEnabled(kRateFetchButton));
  EXPECT_TRUE(ui_.IsEnabled(kRateProviderBox));
  EXPECT_FALSE(ui_.IsCancelShown());
  std::vector<std::string_view> notFetched;
  for (std::size_t k = 2; k < RateBoxTable().size(); ++k) notFetched.push_back(RateBoxTable()[k].code);
  EXPECT_EQ(ui_.Text(kPriceLabel), RateFetchFailedText(notFetched, kRateFetchCancelledPrefix));
  // TWD and HKD came in and were saved; KRW keeps what its box had.
  EXPECT_NE(ui_.Text(RateBoxTable()[0].editBox), "1");
  EXPECT_NE(ui_.Text(RateBoxTable()[1].editBox), "1");
  EXPECT_EQ(ui_.Text(RateBoxTable()[2].editBox), "1");
  const std::string ini = test::ReadFileBytes(data_.path() / "QLM.ini");
  EXPECT_THAT(ini, ::testing::HasSubstr("TWD=" + ui_.Text(RateBoxTable()[0].editBox)));
  EXPECT_FALSE(Asked("to=SGD&"));
}

// One Esc stops both when a rate fetch runs beside a price query; the control
// stays until the last of them has ended.
TEST_F(WindowCancelTest, OneEscEndsAQueryAndAFetchRunningTogether) {
  ui_.SetSelectedIndex(kRateProviderBox, 1);
  ui_.SetNextMenuChoice(std::string(kMenuItemPriceQuery));
  ASSERT_TRUE(ui_.RightClickList());
  ASSERT_TRUE(ui_.ClickButton(kRateFetchButton));
  ASSERT_TRUE(WaitFor([&] { return Asked("country=KR&") && Asked("to=KRW&"); }));
  ASSERT_TRUE(ui_.PressEscape());
  ASSERT_TRUE(WaitFor([&] { return !events_->WorkersRunning(); }));
  EXPECT_TRUE(ui_.List().IsEnabled());
  EXPECT_TRUE(ui_.IsEnabled(kRateFetchButton));
  EXPECT_FALSE(ui_.IsCancelShown());
  EXPECT_THAT(ui_.CancelShownChanges(), ElementsAre(true, false));
  EXPECT_FALSE(Asked("country=SG&"));
  EXPECT_FALSE(Asked("to=SGD&"));
}

}  // namespace
}  // namespace qlm
