// The watch list's check against a batch query of the test's own: alerts
// over a sequence of checks, batches of at most 300 with their progress,
// and batches that get no answer.
#include "watch/watch_check.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace qlm {
namespace {

// A store whose prices (yuan in one region) the test sets between checks;
// each batch's answer is also kept in the history, on a connection of its
// own, as the query's recorder keeps it.
class FakeStore {
 public:
  explicit FakeStore(const std::filesystem::path& file) : db_(file) {}

  std::map<std::string, std::string> cny;  // offer id -> CNY text in TW
  bool answering = true;
  bool keeping = true;  // false: the history could not take the run now
  std::int64_t time = 1000;
  std::vector<std::vector<std::string>> asked;

  WatchBatchQuery Query() {
    return [this](std::span<const std::string> ids) {
      asked.emplace_back(ids.begin(), ids.end());
      WatchBatchAnswer answer;
      if (!answering) {
        answer.problem = "no region answered the price query";
        return answer;
      }
      answer.answered = true;
      for (const std::string& id : ids) {
        const auto found = cny.find(id);
        if (found == cny.end()) continue;
        answer.prices.push_back({time, id, "TW", "TWD", found->second, "1", found->second});
      }
      if (keeping) {
        EXPECT_TRUE(db_.RecordPrices(answer.prices));
      } else {
        answer.runInHistory = false;
      }
      return answer;
    };
  }

 private:
  HistoryDatabase db_;
};

std::vector<std::string> Lines(const std::vector<WatchAlert>& alerts) {
  std::vector<std::string> lines;
  for (const WatchAlert& alert : alerts) lines.push_back(WatchAlertLine(alert));
  return lines;
}

TEST(WatchCheckTest, AlertsOverChecksWithPricesChangedBetweenThem) {
  test::TempDir dir;
  HistoryDatabase db(dir / "QLM.sqlite");
  ASSERT_TRUE(db.IsOpen());
  ASSERT_TRUE(db.AddWatches(std::vector<WatchEntry>{{"T", "Target game", 50.0, 1}, {"L", "Low game", std::nullopt, 1}}));
  FakeStore store(dir / "QLM.sqlite");

  struct Step {
    const char* name;
    std::string targetPrice, lowPrice;
    std::vector<std::string> lines;
    // Cheaper than at the check before, news or not.
    std::vector<std::string> drops = {};
  };
  const std::vector<std::string> both = {"Target game", "Low game"};
  const Step steps[] = {
      {"first check: the baseline", "60", "100", {}},
      {"a drop below target, a new low", "45.5", "90", {"T\t台湾\t45.5\ttarget\n", "L\t台湾\t90\tlow\n"}, both},
      {"the same prices again", "45.5", "90", {}},
      {"a rise", "70", "110", {}},
      {"the drop back raises the target again; 90 is no new low", "45.5", "90", {"T\t台湾\t45.5\ttarget\n"}, both},
      {"lower still", "40", "80", {"T\t台湾\t40\ttarget\n", "L\t台湾\t80\tlow\n"}, both},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    store.cny = {{"T", step.targetPrice}, {"L", step.lowPrice}};
    store.time += 86400;
    const std::optional<std::vector<WatchEntry>> entries = db.WatchEntries();
    ASSERT_TRUE(entries);
    const WatchCheckResult result = CheckWatchList(db, *entries, store.Query(), store.time);
    EXPECT_EQ(result.failure, HistoryFailure::None);
    EXPECT_EQ(result.answeredBatches, 1u);
    EXPECT_EQ(result.checkedGames, 2u);
    EXPECT_EQ(Lines(result.alerts), step.lines);
    EXPECT_EQ(result.drops, step.drops);
    const std::optional<std::vector<WatchEntry>> after = db.WatchEntries();
    ASSERT_TRUE(after);
    for (const WatchEntry& entry : *after) EXPECT_EQ(entry.lastCheckUtc, store.time);
  }
}

TEST(WatchCheckTest, AsksInBatchesOfAtMost300AndKeepsGamesOfABatchWithoutAnswerAsTheyWere) {
  test::TempDir dir;
  HistoryDatabase db(dir / "QLM.sqlite");
  std::vector<WatchEntry> entries;
  for (int i = 0; i < 650; ++i) entries.push_back({"O" + std::to_string(i), "", 1000.0, 1});
  ASSERT_TRUE(db.AddWatches(entries));
  FakeStore store(dir / "QLM.sqlite");
  for (const WatchEntry& entry : entries) store.cny[entry.offerId] = "99";
  store.cny.erase("O5");  // listed by no region: checked, no price

  std::vector<std::string> progress;
  const WatchBatchQuery query = store.Query();
  int calls = 0;
  const WatchCheckResult result = CheckWatchList(
      db, entries,
      [&](std::span<const std::string> ids) {
        store.answering = ++calls != 2;  // the second batch gets no answer
        return query(ids);
      },
      5000, [&](std::size_t batch, std::size_t batches) {
        progress.push_back(std::to_string(batch) + "/" + std::to_string(batches));
      });

  ASSERT_EQ(store.asked.size(), 3u);
  EXPECT_EQ(store.asked[0].size(), 300u);
  EXPECT_EQ(store.asked[1].size(), 300u);
  EXPECT_EQ(store.asked[2].size(), 50u);
  EXPECT_EQ(store.asked[0].front(), "O0");
  EXPECT_EQ(store.asked[2].back(), "O649");
  EXPECT_EQ(progress, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
  EXPECT_EQ(result.batches, 3u);
  EXPECT_EQ(result.answeredBatches, 2u);
  EXPECT_EQ(result.checkedGames, 350u);
  EXPECT_EQ(result.problems, std::vector<std::string>{"no region answered the price query"});
  EXPECT_EQ(result.alerts.size(), 349u);  // every priced game is within its target
  EXPECT_EQ(result.alerts.front().offerId, "O0");

  const std::optional<std::vector<WatchEntry>> after = db.WatchEntries();
  ASSERT_TRUE(after);
  for (std::size_t i = 0; i < after->size(); ++i) {
    SCOPED_TRACE((*after)[i].offerId);
    const bool answered = i < 300 || i >= 600;
    EXPECT_EQ((*after)[i].lastCheckUtc.has_value(), answered);
    EXPECT_EQ((*after)[i].announcedCny.has_value(), answered && i != 5);
  }
}

// A batch whose run the history could not take now (another program held
// its lock; the run waits beside it) leaves its games' check unrecorded:
// the list claims no check the history does not hold, and what was
// announced is told again next time.
TEST(WatchCheckTest, ABatchWhoseRunIsNotInTheHistoryLeavesItsGamesAsTheyWere) {
  test::TempDir dir;
  HistoryDatabase db(dir / "QLM.sqlite");
  ASSERT_TRUE(db.AddWatches(std::vector<WatchEntry>{{"T", "Target game", 50.0, 1}}));
  FakeStore store(dir / "QLM.sqlite");
  store.cny = {{"T", "45"}};
  store.keeping = false;
  const std::vector<WatchEntry> before = *db.WatchEntries();
  WatchCheckResult result = CheckWatchList(db, before, store.Query(), 5000);
  EXPECT_EQ(Lines(result.alerts), std::vector<std::string>{"T\t台湾\t45\ttarget\n"});
  EXPECT_EQ(result.checkedGames, 1U);
  EXPECT_EQ(result.uncheckedGames, 1U);
  EXPECT_EQ(result.failure, HistoryFailure::None);
  EXPECT_EQ(*db.WatchEntries(), before);

  store.keeping = true;
  result = CheckWatchList(db, before, store.Query(), 6000);
  EXPECT_EQ(Lines(result.alerts), std::vector<std::string>{"T\t台湾\t45\ttarget\n"});
  EXPECT_EQ(result.uncheckedGames, 0U);
  EXPECT_EQ(db.WatchEntries()->front().lastCheckUtc, 6000);
  EXPECT_EQ(db.WatchEntries()->front().announcedCny, 45.0);
}

TEST(WatchCheckTest, TheEarlierLowCountsOnlyPricesTheRankingCounts) {
  test::TempDir dir;
  HistoryDatabase db(dir / "QLM.sqlite");
  ASSERT_TRUE(db.AddWatches(std::vector<WatchEntry>{{"A", "", std::nullopt, 1}}));
  // None of these is a price: no rate, listed without a price, a broken
  // number another tool wrote, a country that is none of the 24.
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{{10, "A", "TW", "TWD", "1", "0", "无汇率"},
                                                            {10, "A", "HK", "HKD", "0", "1", "0"},
                                                            {10, "A", "JP", "JPY", "1", "1", "-3"},
                                                            {10, "A", "XX", "XXX", "1", "1", "1"},
                                                            {10, "A", "US", "USD", "50", "1", "50"}}));
  FakeStore store(dir / "QLM.sqlite");
  for (const auto& [price, lines] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"50", {}}, {"49.99", {"A\t台湾\t49.99\tlow\n"}}}) {
    store.cny = {{"A", price}};
    const WatchCheckResult result = CheckWatchList(db, *db.WatchEntries(), store.Query(), ++store.time);
    EXPECT_EQ(Lines(result.alerts), lines) << price;
  }
}

TEST(WatchCheckTest, AnEmptyListAsksNothing) {
  test::TempDir dir;
  HistoryDatabase db(dir / "QLM.sqlite");
  FakeStore store(dir / "QLM.sqlite");
  const WatchCheckResult result = CheckWatchList(db, {}, store.Query(), 1);
  EXPECT_TRUE(store.asked.empty());
  EXPECT_EQ(result.batches, 0u);
  EXPECT_TRUE(result.alerts.empty());
}

}  // namespace
}  // namespace qlm
