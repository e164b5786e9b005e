// The watch list's alert rules and the values they read: the cheapest
// region of a query as the ranking orders it, the all-time low, targets as
// typed, and the lines and texts made of alerts.
#include "watch/watch_alerts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "watch/desktop_notification.h"
#include "watch/watch_list.h"

namespace qlm {
namespace {

// NaN and infinity stand for broken prices, earlier values and targets, none of which may count.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each case gives one check's inputs and expected outputs; announcedBefore and announcedAfter are
// the announced price carried into the check and out of it.
struct AlertCase {
  const char* name;
  std::optional<double> cheapest;
  std::vector<double> earlier;
  std::optional<double> target;
  std::optional<double> announcedBefore;
  WatchAlertKind alert;
  std::optional<double> announcedAfter;
  bool targetReached;
  bool newLow;
};

// Per the cases, a price counts only when it is finite and above zero. A new low needs a valid
// earlier price strictly above it. The target is reached at or below a valid positive target, and
// Target wins when both apply. An alert fires only below what was already announced, taken to the
// fen. Within the target the announced price follows the current price, even upward. Leaving the
// target clears it, and an unusable price leaves it untouched.
TEST(WatchAlertTest, OneCheckAgainstTheTargetTheEarlierQueriesAndWhatWasAnnounced) {
  const std::optional<double> none;
  using enum WatchAlertKind;
  const AlertCase cases[] = {
      {"first query sets the baseline", 50, {}, none, none, None, none, false, false},
      {"new low without a target", 40, {50, 45}, none, none, Low, 40, false, true},
      {"equal to the earlier low is no new low", 45, {50, 45}, none, none, None, none, false, false},
      {"same low seen again", 40, {50, 40}, none, 40, None, none, false, false},
      {"higher than an earlier price is no low", 48, {50, 45}, none, none, None, none, false, false},
      {"target reached on the first query", 45, {}, 50, none, Target, 45, true, false},
      {"target reached exactly", 50, {60}, 50, none, Target, 50, true, true},
      {"a fen above the target", 50.01, {}, 50, none, None, none, false, false},
      {"target and low: announced as target", 44, {45}, 50, none, Target, 44, true, true},
      {"same price again within the target", 45, {45}, 50, 45, None, 45, true, false},
      {"45.2 and 45.20 are one price", 45.2, {}, 50, 45.2000001, None, 45.2, true, false},
      {"a lower price within the target", 44, {45}, 50, 45, Target, 44, true, true},
      {"a rise within the target is kept, not announced", 48, {45}, 50, 45, None, 48, true, false},
      {"the drop after it is announced", 45, {45, 48}, 50, 48, Target, 45, true, false},
      {"a rise out of the target ends the alert", 60, {45}, 50, 45, None, none, false, false},
      {"the drop back after it is announced", 45, {45, 60}, 50, none, Target, 45, true, false},
      {"no price this time", none, {50}, 60, 45, None, 45, false, false},
      {"not a number", kNaN, {50}, 60, 45, None, 45, false, false},
      {"infinite", kInf, {50}, 60, none, None, none, false, false},
      {"negative", -5, {50}, 60, 45, None, 45, false, false},
      {"zero (free or unpriced)", 0, {50}, 60, none, None, none, false, false},
      {"broken earlier values are no baseline", 40, {kNaN, -5, 0, kInf}, none, none, None, none, false, false},
      {"broken earlier values beside a real one", 40, {kNaN, 50}, none, none, Low, 40, false, true},
      {"a negative target is none", 40, {}, -1, none, None, none, false, false},
      {"a target that is not a number is none", 40, {}, kNaN, none, None, none, false, false},
  };
  for (const AlertCase& c : cases) {
    SCOPED_TRACE(c.name);
    WatchAlertInput input;
    input.cheapestCny = c.cheapest;
    input.earlierCheapest = c.earlier;
    input.targetCny = c.target;
    input.announcedCny = c.announcedBefore;
    const WatchAlertOutcome outcome = EvaluateWatchAlert(input);
    EXPECT_EQ(outcome.alert, c.alert);
    EXPECT_EQ(outcome.targetReached, c.targetReached);
    EXPECT_EQ(outcome.newLow, c.newLow);
    // Presence is checked before the value, so a missing announcement is never dereferenced.
    ASSERT_EQ(outcome.announcedCny.has_value(), c.announcedAfter.has_value());
    if (c.announcedAfter) {
      EXPECT_DOUBLE_EQ(*outcome.announcedCny, *c.announcedAfter);
    }
  }
}

// Each float passed in converts to a double with stray digits, yet the announced value must equal
// the two-decimal double exactly; a target of 100000 makes every case announce.
TEST(WatchAlertTest, WhatIsAnnouncedIsKeptInWholeFen) {
  // The ranking compares single-precision values: 39.11 reaches the check
  // as 39.1100006103516, which the watch table must not keep.
  const std::pair<float, double> cases[] = {{39.11F, 39.11}, {0.1F, 0.1}, {1234.57F, 1234.57}, {99999.99F, 99999.99}};
  for (const auto& [cheapest, announced] : cases) {
    SCOPED_TRACE(cheapest);
    WatchAlertInput input;
    input.cheapestCny = cheapest;
    input.targetCny = 100000;
    const WatchAlertOutcome outcome = EvaluateWatchAlert(input);
    ASSERT_TRUE(outcome.announcedCny.has_value());
    EXPECT_EQ(*outcome.announcedCny, announced);
  }
}

// Daily checks of one game, what was announced carried from one to the next
// as the watch table carries it.
std::vector<WatchAlertKind> AlertsOver(const std::vector<std::optional<double>>& prices, std::optional<double> target) {
  std::vector<WatchAlertKind> alerts;
  std::vector<double> earlier;
  std::optional<double> announced;
  for (const std::optional<double>& price : prices) {
    WatchAlertInput input;
    input.cheapestCny = price;
    input.earlierCheapest = earlier;
    input.targetCny = target;
    input.announcedCny = announced;
    const WatchAlertOutcome outcome = EvaluateWatchAlert(input);
    alerts.push_back(outcome.alert);
    // The announcement is carried from one check to the next, which is what stops the same price
    // being announced twice.
    announced = outcome.announcedCny;
    // A day with no price joins neither the earlier prices nor the baseline.
    if (price) earlier.push_back(*price);
  }
  return alerts;
}

TEST(WatchAlertTest, APriceIsAnnouncedOnceUntilItRisesAndDropsAgain) {
  using enum WatchAlertKind;
  // Traced against target 50: 60 is above it, 45 is announced, 45 again is not, 48 is kept
  // silently, 45 falls below 48 and is announced, 60 clears it, 45 is announced, a missing day
  // keeps it, and the final 45 is silent.
  EXPECT_EQ(AlertsOver({60, 45, 45, 48, 45, 60, 45, std::nullopt, 45}, 50),
            (std::vector<WatchAlertKind>{None, Target, None, None, Target, None, Target, None, None}));
  // Without a target only lows fire: 40 is below 50, 40 again and 60 are not new lows, 40 ties the
  // earlier 40, and 35 fires once.
  EXPECT_EQ(AlertsOver({50, 40, 40, 60, 40, 35, 35}, std::nullopt),
            (std::vector<WatchAlertKind>{None, Low, None, None, None, Low, None}));
}

// Only the country, the CNY text in the last field and the time vary; the other fields are the
// same for every observation.
PriceObservation Cny(const char* country, const char* cnyText, std::int64_t time = 100) {
  return {time, "A", country, "CUR", "1", "1", cnyText};
}

// The result is {region index, float value, text as given}. TW wins the tie at 13.5 even though HK
// comes first in the vector, so the index is the region's place in the program's list. Empty, zero
// and non-numeric texts and the unknown XX are skipped, and full-width digits still read as 9.5.
TEST(WatchCheapestTest, TheRankingsOrderDecidesTheCheapestRegion) {
  // Equal values: the earlier region (TW before HK); texts that rank nothing
  // are passed over; a country the program does not know is ignored.
  EXPECT_EQ(CheapestOfRun(std::vector{Cny("HK", "13.5"), Cny("TW", "13.50"), Cny("US", "20")}),
            (CheapestRegion{1, 13.5f, "13.50"}));
  EXPECT_EQ(CheapestOfRun(std::vector{Cny("TW", ""), Cny("HK", "0"), Cny("KR", "无汇率"), Cny("XX", "1"),
                                      Cny("JP", "９.５"), Cny("US", "20")}),
            (CheapestRegion{5, 9.5f, "９.５"}));
  EXPECT_EQ(CheapestOfRun(std::vector{Cny("TW", "0"), Cny("HK", "无汇率")}), std::nullopt);
  EXPECT_EQ(CheapestOfRun({}), std::nullopt);
}

// Rows are grouped per run. Run 2 has only a zero, so its query has no cheapest region. Runs 1 and
// 3 both reach 30, and AllTimeLow picks run 1 as the first at that price; a list with no priced
// query gives nullptr.
TEST(WatchCheapestTest, QueriesAreGroupedByRunAndTheLowIsTheFirstAtItsPrice) {
  const std::vector<RunObservation> rows = {
      {1, Cny("TW", "40", 100)}, {1, Cny("HK", "30", 100)},  // run 1: HK 30
      {2, Cny("TW", "0", 200)},                               // run 2: nothing counts
      {3, Cny("US", "30.00", 300)}, {3, Cny("TW", "50", 300)},  // run 3: US 30, as low as run 1
  };
  const std::vector<QueriedPrice> queries = QueriedPrices(rows);
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_EQ(queries[0], (QueriedPrice{1, 100, CheapestRegion{2, 30, "30"}}));
  EXPECT_EQ(queries[1], (QueriedPrice{2, 200, std::nullopt}));
  EXPECT_EQ(queries[2].cheapest->regionIndex, 8);
  ASSERT_NE(AllTimeLow(queries), nullptr);
  EXPECT_EQ(AllTimeLow(queries)->runId, 1);
  EXPECT_EQ(AllTimeLow(std::vector<QueriedPrice>{queries[1]}), nullptr);

  // The dialog's view of the game: the last query, the low, and its marks.
  WatchEntry entry{"A", "Alpha", 35.0, 50};
  // The summary takes the last query as latest and the all-time low as low; its status marks the
  // target reached but no new low, because run 3's 30 only equals run 1's.
  const WatchedGame game = SummariseWatchedGame(entry, queries);
  EXPECT_EQ(game.latest->runId, 3);
  EXPECT_EQ(game.low->runId, 1);
  EXPECT_TRUE(game.status.targetReached);
  EXPECT_FALSE(game.status.newLow) << "30 is no lower than the earlier 30";
  EXPECT_EQ(WatchMarkText(game.status), "已达目标价");
}

// Surrounding blanks are trimmed, a blank entry is a valid "no target", and full-width digits are
// read. Amounts round to the fen, so 0.005 gives 0.01 and 12.345 gives 12.35. Anything that rounds
// to zero, and any sign, exponent, comma, word, extra dot, lone dot, unit or oversized amount, is
// invalid.
TEST(WatchTargetTextTest, AmountsOfYuanOnly) {
  struct Case {
    const char* typed;
    bool valid;
    std::optional<double> target;
  };
  const Case cases[] = {
      {"", true, std::nullopt},        {"   ", true, std::nullopt}, {"50", true, 50},
      {" 45.5 ", true, 45.5},          {"４５.５", true, 45.5},      {"0.005", true, 0.01},
      {"12.345", true, 12.35},         {".5", true, 0.5},            {"5.", true, 5},
      {"0", false, std::nullopt},      {"0.001", false, std::nullopt}, {"-5", false, std::nullopt},
      {"+5", false, std::nullopt},     {"1e3", false, std::nullopt},  {"5,5", false, std::nullopt},
      {"inf", false, std::nullopt},    {"nan", false, std::nullopt},  {"abc", false, std::nullopt},
      {"1.2.3", false, std::nullopt},  {".", false, std::nullopt},    {"10000000000", false, std::nullopt},
      {"50元", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const TargetText read = ReadTargetText(c.typed);
    EXPECT_EQ(read.valid, c.valid);
    EXPECT_EQ(read.targetCny, c.target);
  }
  for (const auto& [value, text] : {std::pair{45.5, "45.5"}, {50.0, "50"}, {0.01, "0.01"}, {12.3, "12.3"},
                                    {99.999, "100"}, {1234567.8, "1234567.8"}}) {
    EXPECT_EQ(FormatCny(value), text) << value;
  }
}

// A line holds the id with its tab turned into a space, the region name found by index, the price
// text and the kind word, separated by tabs. The notification summary names a single game or
// counts several. With 12 alerts the body ends with a line for the last 2. Names go into the body
// unescaped, and EscapeNotificationMarkup is checked separately.
TEST(WatchAlertTextTest, LinesAndTheNotificationSayWhatDropped) {
  const WatchAlert target{"Origin.OFR.50.1", "Alpha", 8, "45.2", WatchAlertKind::Target, 50.0};
  const WatchAlert low{"A\tB", "<b>Beta</b> & Co", 1, "13.54", WatchAlertKind::Low, std::nullopt};
  EXPECT_EQ(WatchAlertLine(target), "Origin.OFR.50.1\t美元区\t45.2\ttarget\n");
  EXPECT_EQ(WatchAlertLine(low), "A B\t台湾\t13.54\tlow\n");

  const std::vector<WatchAlert> one{target};
  EXPECT_EQ(WatchAlertsNotification(one).summary, "关注的游戏降价了: Alpha");
  EXPECT_EQ(WatchAlertsNotification(one).body, "Alpha: 美元区 45.2 元, 达到目标价 50 元");
  std::vector<WatchAlert> many(12, low);
  many.front() = target;
  const DesktopNotification notification = WatchAlertsNotification(many);
  EXPECT_EQ(notification.summary, "关注的游戏降价了: 12 个");
  EXPECT_EQ(notification.body.substr(0, notification.body.find('\n')), "Alpha: 美元区 45.2 元, 达到目标价 50 元");
  EXPECT_NE(notification.body.find("\n<b>Beta</b> & Co: 台湾 13.54 元, 历史新低\n"), std::string::npos);
  EXPECT_TRUE(notification.body.ends_with("\n... 另有 2 个")) << notification.body;
  EXPECT_EQ(EscapeNotificationMarkup("<b>Beta</b> & Co"), "&lt;b&gt;Beta&lt;/b&gt; &amp; Co");
}

}  // namespace
}  // namespace qlm
