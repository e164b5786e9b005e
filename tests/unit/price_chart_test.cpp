// The view the chart dialog draws: bars in CNY order with the cheapest
// highlighted, lines from the history source (or the current prices), and
// the messages when there is no game or no price.
#include "reports/price_chart.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/memory_toolkit.h"
#include "support/region_table.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

int RegionOf(std::string_view country) {
  const RegionInfo* region = RegionByCountry(country);
  return region != nullptr ? region->index : 0;
}

std::string TitleOf(std::string_view country) { return std::string(RegionByIndex(RegionOf(country))->columnTitle); }

class PriceChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const RegionInfo& region : RegionTable()) ui_.SetText(region.rateBox, "1");
    ui_.SetText(RegionByIndex(RegionOf("KR"))->rateBox, "0");
    ui_.List().AppendRows(std::vector<RowTexts>{{"A", "", "Alpha", "阿尔法"}, {"B", "", "Beta", ""}});
    const std::pair<const char*, const char*> prices[] = {
        {"TW", "30"}, {"HK", "10"}, {"KR", "5"}, {"SG", "0"}, {"JP", "20"}, {"US", "10"}, {"GB", "40"}};
    for (const auto& [country, price] : prices) table_.File("A", RegionOf(country), price, 1000 + RegionOf(country));
  }

  std::vector<std::string> BarLabels(const PriceChartView& view) {
    std::vector<std::string> labels;
    for (const ChartBar& bar : view.bars) labels.push_back(bar.label);
    return labels;
  }

  MemoryToolkit ui_;
  PriceTable table_;
};

TEST_F(PriceChartTest, BarsCheapestFirstOnlyThePricedOnesCheapestInOrange) {
  const std::optional<PriceChartView> view =
      BuildPriceChartView(table_, {"A", "Alpha", "阿尔法"}, ReadRateBoxes(ui_), nullptr);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->gameName, "阿尔法");
  // KR has no rate, SG no price, the others no answer: left out. HK and US tie: region order.
  EXPECT_THAT(BarLabels(*view), ElementsAre(TitleOf("HK"), TitleOf("US"), TitleOf("JP"), TitleOf("TW"), TitleOf("GB")));
  EXPECT_EQ(view->bars[0].colour, (Rgb{235, 106, 56}));
  for (std::size_t i = 1; i < view->bars.size(); ++i) EXPECT_EQ(view->bars[i].colour, kOtherBarColour);
  EXPECT_EQ(view->bars[2].value, 20.0);
  EXPECT_EQ(view->bars[2].valueText, "20");
}

TEST_F(PriceChartTest, WithoutHistoryEachLineIsTheCurrentPrice) {
  const std::optional<PriceChartView> view = BuildPriceChartView(table_, {"A", "", ""}, ReadRateBoxes(ui_), nullptr);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->linesNote, kNoHistoryNote);
  ASSERT_EQ(view->series.size(), 5u);
  // Region order; the three cheapest ticked.
  EXPECT_EQ(view->series[0], (ChartSeries{RegionOf("TW"), TitleOf("TW"), {{1000 + RegionOf("TW"), 30}}, false,
                                          RegionLineColour(RegionOf("TW"))}));
  EXPECT_EQ(view->series[1], (ChartSeries{RegionOf("HK"), TitleOf("HK"), {{1000 + RegionOf("HK"), 10}}, true,
                                          RegionLineColour(RegionOf("HK"))}));
  std::vector<std::string> ticked;
  for (const ChartSeries& series : view->series) {
    if (series.shown) ticked.push_back(series.label);
  }
  EXPECT_THAT(ticked, ElementsAre(TitleOf("HK"), TitleOf("JP"), TitleOf("US")));
}

TEST_F(PriceChartTest, HistoryLinesSortedByTimeWithoutPricesThatDoNotCount) {
  std::vector<std::string> asked;
  const PriceHistorySource history = [&](std::string_view offerId) {
    asked.emplace_back(offerId);
    return std::vector<PriceObservation>{
        {300, "A", "HK", "HKD", "10", "1", "10"},
        {100, "A", "HK", "HKD", "12", "1", "12"},
        {200, "A", "HK", "HKD", "0", "1", "0"},       // listed without a price
        {100, "A", "KR", "KRW", "5", "0", "无汇率"},  // no rate
        {100, "A", "GB", "GBP", "40", "1", "40"},
        {100, "A", "XX", "XXX", "1", "1", "1"},       // no such region
    };
  };
  const std::optional<PriceChartView> view = BuildPriceChartView(table_, {"A", "", ""}, ReadRateBoxes(ui_), history);
  ASSERT_TRUE(view);
  EXPECT_THAT(asked, ElementsAre("A"));
  EXPECT_EQ(view->linesNote, "");
  // Both ticked: the three cheapest regions that have a line.
  EXPECT_THAT(view->series,
              ElementsAre(ChartSeries{RegionOf("HK"), TitleOf("HK"), {{100, 12}, {300, 10}}, true, RegionLineColour(RegionOf("HK"))},
                          ChartSeries{RegionOf("GB"), TitleOf("GB"), {{100, 40}}, true, RegionLineColour(RegionOf("GB"))}));
}

// Every line its own colour, whichever regions are shown together, and none
// white like the chart's ground.
TEST(RegionLineColour, EachRegionHasItsOwn) {
  std::vector<Rgb> colours;
  for (int region = 1; region <= kRegionCount; ++region) {
    const Rgb colour = RegionLineColour(region);
    EXPECT_EQ(std::count(colours.begin(), colours.end(), colour), 0) << region;
    EXPECT_LT(int{colour.red} + colour.green + colour.blue, 3 * 230) << region;
    colours.push_back(colour);
  }
}

TEST_F(PriceChartTest, MenuItemShowsTheCurrentGameOrSaysWhyNot) {
  ShowPriceChartOfCurrentGame(table_, ui_, nullptr);  // no current game
  ui_.List().SetSelectedRows(std::vector<int>{1});
  ShowPriceChartOfCurrentGame(table_, ui_, nullptr);  // B has no price
  EXPECT_THAT(ui_.Messages(), ElementsAre(ShownMessage{"提示", std::string(kNoCurrentGameText)},
                                          ShownMessage{"提示", std::string(kCurrentGameNotQueriedText)}));
  EXPECT_THAT(ui_.ChartsShown(), IsEmpty());
  ui_.List().SetSelectedRows(std::vector<int>{0, 1});
  ShowPriceChartOfCurrentGame(table_, ui_, nullptr);
  ASSERT_EQ(ui_.ChartsShown().size(), 1u);
  EXPECT_EQ(ui_.ChartsShown()[0].title, "价格图表 - 阿尔法");
}

// The history's time axis, read in UTC so the round times are plain to see.
class ChartTimeAxisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  static std::int64_t At(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&parts));
  }

  static std::vector<std::string> Labels(const ChartTimeAxis& axis) {
    std::vector<std::string> labels;
    for (const ChartTimeTick& tick : axis.ticks) labels.push_back(tick.label);
    return labels;
  }

 private:
  std::optional<std::string> saved_;
};

// Each span gets the unit that suits it, with round labels that say no more
// than the unit needs; runs minutes apart are not squeezed into a day.
TEST_F(ChartTimeAxisTest, TheStepFitsTheSpanAndTheLabelsAreRound) {
  struct Case {
    const char* name;
    std::int64_t earliest, latest;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"one run", At(2026, 12, 1, 5, 34, 20), At(2026, 12, 1, 5, 34, 20),
       {"05:28", "05:30", "05:32", "05:34", "05:36", "05:38", "05:40"}},
      {"runs seconds apart", At(2026, 12, 1, 5, 34, 20), At(2026, 12, 1, 5, 34, 23),
       {"05:34:19", "05:34:20", "05:34:21", "05:34:22", "05:34:23", "05:34:24"}},
      {"runs three minutes apart", At(2026, 12, 1, 5, 34, 20), At(2026, 12, 1, 5, 37, 20),
       {"05:34:00", "05:34:30", "05:35:00", "05:35:30", "05:36:00", "05:36:30", "05:37:00", "05:37:30"}},
      {"runs hours apart", At(2026, 12, 1, 5, 34), At(2026, 12, 1, 11, 35),
       {"05:00", "06:00", "07:00", "08:00", "09:00", "10:00", "11:00", "12:00"}},
      {"hours over two days", At(2026, 12, 1, 20, 0), At(2026, 12, 2, 8, 0),
       {"12-01 18:00", "12-01 21:00", "12-02 00:00", "12-02 03:00", "12-02 06:00", "12-02 09:00"}},
      {"days", At(2026, 12, 1, 10, 0), At(2026, 12, 5, 9, 0),
       {"12-01", "12-02", "12-03", "12-04", "12-05", "12-06"}},
      {"days over the new year", At(2026, 12, 29, 10, 0), At(2027, 1, 2, 9, 0),
       {"2026-12-29", "2026-12-30", "2026-12-31", "2027-01-01", "2027-01-02", "2027-01-03"}},
      {"months", At(2026, 1, 15, 10, 0), At(2026, 6, 20, 9, 0),
       {"2026-01", "2026-02", "2026-03", "2026-04", "2026-05", "2026-06", "2026-07"}},
      // Ten one-year ticks would be too many.
      {"years", At(2019, 3, 1, 0, 0), At(2026, 6, 1, 0, 0), {"2018", "2020", "2022", "2024", "2026", "2028"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChartTimeAxis axis = FitChartTimeAxis(c.earliest, c.latest);
    EXPECT_EQ(Labels(axis), c.labels);
    ASSERT_GE(axis.ticks.size(), 2u);
    EXPECT_LE(axis.ticks.size(), static_cast<std::size_t>(kMostTimeTicks));
    // No point on an end, and the ends are the first and last ticks.
    EXPECT_LT(axis.firstUtc, c.earliest);
    EXPECT_GT(axis.lastUtc, c.latest);
    EXPECT_EQ(axis.ticks.front().timeUtc, axis.firstUtc);
    EXPECT_EQ(axis.ticks.back().timeUtc, axis.lastUtc);
    const std::vector<std::string> labels = Labels(axis);
    EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size()) << "no label twice";
  }
}

// The axis follows the lines ticked: only their points count, and with none
// ticked it stands around now.
TEST_F(ChartTimeAxisTest, OnlyTheLinesShownCount) {
  std::vector<ChartSeries> series(2);
  series[0].points = {{At(2026, 12, 1, 5, 34), 10}, {At(2026, 12, 1, 5, 37), 9}};
  series[1].points = {{At(2026, 11, 1, 5, 0), 10}};
  EXPECT_EQ(Labels(HistoryTimeAxis(series, {true, false}, 0)).front(), "05:33");
  EXPECT_EQ(Labels(HistoryTimeAxis(series, {true, true}, 0)).front(), "10-26") << "weeks from a Monday";
  const ChartTimeAxis none = HistoryTimeAxis(series, {false, false}, At(2026, 12, 3, 8, 0));
  EXPECT_EQ(Labels(none).front(), "07:54");
}

}  // namespace
}  // namespace qlm
