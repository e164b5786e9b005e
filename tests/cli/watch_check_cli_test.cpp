// qlm watch check end to end: the built program against a store simulator
// the test starts on the loopback, whose prices the test changes between
// checks; the alert lines are checked byte for byte.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/history_database.h"
#include "store_server.h"
#include "store_wire.h"
#include "test_support.h"
#include "support/region_table.h"

namespace qlm {
namespace {

using Outcome = test::CommandOutcome;

class WatchCheckCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    for (const RegionInfo& region : RegionTable()) Serve(region.countryCode, {});
    // HKD at 1: the yuan are the prices served in HK. Rates from provider 2
    // are the simulator's, for --fetch-rates.
    std::string ini = test::ReadFileBytes(test::TestDataDir() / "prices_rates" / "QLM.ini");
    ini += "\r\n[Endpoints]\r\nStoreApi=" + server_.BaseUrl() + "\r\nRateProvider2=" + server_.BaseUrl() + "\r\n";
    test::WriteFileBytes(dir_ / "QLM.ini", ini);
  }

  void Serve(std::string_view country, const std::vector<std::pair<std::string, std::string>>& prices) {
    sim::PriceRegionRule rule;
    rule.body = test::PriceAnswerXml(prices);
    server_.AddPriceRegionRule(std::string(country), rule);
  }

  // `qlm watch ACTION --data-dir DIR ARGS...`
  Outcome Watch(const std::string& action, const std::vector<std::string>& args = {}) {
    std::string command = std::string("'") + QLM_EXECUTABLE + "' watch '" + action + "' --data-dir '" +
                          dir_.path().string() + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    return test::RunShellCommand(command, errDir_ / "err");
  }

  sim::StoreServer server_{[] {
    sim::StoreServerOptions options;
    options.offers = 0;
    return options;
  }()};
  test::TempDir dir_;
  test::TempDir errDir_;
};

TEST_F(WatchCheckCliTest, AlertsAsPricesChangeBetweenChecks) {
  ASSERT_EQ(Watch("add", {"--below", "50", "A"}).status, 0);
  ASSERT_EQ(Watch("add", {"B"}).status, 0);
  struct Step {
    const char* name;
    std::string a, b;  // yuan in HK
    std::string out;
  };
  const Step steps[] = {
      {"the first check sets the baseline", "60", "100", ""},
      {"a drop below target; a new low without a target", "45.5", "90", "A\t香港\t45.5\ttarget\nB\t香港\t90\tlow\n"},
      {"the same prices twice: told once", "45.5", "90", ""},
      {"a rise", "70", "110", ""},
      {"and a drop: told again; 80 is a new low", "45.5", "80", "A\t香港\t45.5\ttarget\nB\t香港\t80\tlow\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Serve("HK", {{"A", step.a}, {"B", step.b}});
    const Outcome outcome = Watch("check");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, step.out);
    EXPECT_EQ(outcome.err, "");
  }
  // Each check was kept in the history like any query, and the list knows it.
  HistoryDatabase db(dir_ / "QLM.sqlite");
  const auto runs = db.ObservationsByRun("A");
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->size(), 5u);
  const Outcome list = Watch("list");
  EXPECT_NE(list.out.find("\t香港\t45.5\t45.5\t香港\t"), std::string::npos) << list.out;
}

// Another program holds the history's lock past the check's wait: the
// check's prices wait beside the file, so the list keeps no check of them
// (no last check, nothing announced) until they are in; the alert is said,
// and said again by the next check, which then keeps it.
TEST_F(WatchCheckCliTest, ALongLockKeepsTheCheckOnlyWithItsPrices) {
  ASSERT_EQ(Watch("add", {"--below", "50", "A"}).status, 0);
  Serve("HK", {{"A", "45.5"}});
  const std::filesystem::path file = dir_ / "QLM.sqlite";
  std::optional<test::ProcessHoldingLock> holder;
  holder.emplace(file, 13);  // past the 10 s that the price query's history waits
  ASSERT_TRUE(holder->ok());
  const Outcome locked = Watch("check");
  holder.reset();
  EXPECT_EQ(locked.status, 0) << locked.err;
  EXPECT_EQ(locked.out, "A\t香港\t45.5\ttarget\n");
  EXPECT_NE(locked.err.find(" waits in "), std::string::npos) << locked.err;
  EXPECT_TRUE(locked.err.ends_with("qlm: the check of 1 of 1 games is not kept, since their prices are not in the "
                                   "history yet: they are checked again next time\n"))
      << locked.err;
  {
    HistoryOpenOptions reading;
    reading.readOnly = true;
    HistoryDatabase db(file, reading);
    const auto entries = db.WatchEntries();
    ASSERT_TRUE(entries && entries->size() == 1U);
    EXPECT_EQ(entries->front().lastCheckUtc, std::nullopt);
    EXPECT_EQ(entries->front().announcedCny, std::nullopt);
    EXPECT_TRUE(db.ObservationsByRun("A")->empty());
  }

  const Outcome next = Watch("check");
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.out, "A\t香港\t45.5\ttarget\n");
  HistoryDatabase db(file);
  EXPECT_EQ(db.ObservationsByRun("A")->size(), 2U);  // the run that waited, then this one
  EXPECT_EQ(db.WatchEntries()->front().announcedCny, 45.5);
}

TEST_F(WatchCheckCliTest, ADeadStoreExitsThreeAndLeavesTheGamesUnchecked) {
  ASSERT_EQ(Watch("add", {"--below", "50", "A"}).status, 0);
  const Outcome outcome = Watch("check", {"--store", "http://127.0.0.1:1"});
  EXPECT_EQ(outcome.status, 3) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.ends_with("qlm: no region answered the price query\nqlm: nothing could be queried\n"))
      << outcome.err;
  HistoryDatabase db(dir_ / "QLM.sqlite");
  const auto entries = db.WatchEntries();
  ASSERT_TRUE(entries && entries->size() == 1);
  EXPECT_FALSE(entries->front().lastCheckUtc);
}

TEST_F(WatchCheckCliTest, FetchRatesFirstConvertsWithTheRatesFetched) {
  ASSERT_EQ(Watch("add", {"--below", "30", "A"}).status, 0);
  server_.SetRateText("HKD", "2");
  Serve("HK", {{"A", "45.5"}});
  const Outcome outcome = Watch("check", {"--fetch-rates"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "A\t香港\t22.75\ttarget\n");
  EXPECT_NE(test::ReadFileBytes(dir_ / "QLM.ini").find("HKD=2"), std::string::npos);
}

TEST_F(WatchCheckCliTest, NothingToCheckAndUsage) {
  const Outcome empty = Watch("check");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "qlm: the watch list is empty\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "QLM.sqlite"));

  const Outcome extra = Watch("check", {"A"});
  EXPECT_EQ(extra.status, 2);
  EXPECT_EQ(extra.err, "qlm: unexpected argument A\nTry 'qlm watch --help'.\n");
  const Outcome badStore = Watch("check", {"--store", "ftp://x"});
  EXPECT_EQ(badStore.status, 2) << badStore.err;
  const Outcome switchElsewhere = Watch("list", {"--notify"});
  EXPECT_EQ(switchElsewhere.status, 2) << switchElsewhere.err;
}

}  // namespace
}  // namespace qlm
