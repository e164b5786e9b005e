// The view the chart dialog draws: bars in CNY order with the cheapest
// highlighted, lines from the history source (or the current prices), and
// the messages when there is no game or no price.
#include "reports/price_chart.h"

#include <algorithm>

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

}  // namespace
}  // namespace qlm
