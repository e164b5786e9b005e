// The selection totals: which regions count as priced for every selected
// game, the sums as the CNY texts write them, the order, and the dialog and
// messages the menu item gives.
#include "reports/totals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/number_text.h"
#include "window/memory_toolkit.h"
#include "support/region_table.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives the 1-based table index for a country code. An unknown code fails the test but returns 1,
// so the case can still run to the end.
int RegionOf(std::string_view country) {
  if (const RegionInfo* region = RegionByCountry(country)) return region->index;
  ADD_FAILURE() << "no region " << country;
  return 1;
}

std::string TitleOf(std::string_view country) { return std::string(RegionByIndex(RegionOf(country))->columnTitle); }

// The whole output of TotalsLines: the priced regions as given, then every
// other region in region order, lacking `lackingIds` unless `lackingAt` says otherwise.
std::string ExpectedLines(const std::vector<std::pair<std::string, std::string>>& priced,
                          const std::map<std::string, std::string>& lackingAt, const std::string& lackingIds) {
  std::string out;
  for (const auto& [country, total] : priced) out += TitleOf(country) + "\t" + total + "\n";
  for (const RegionInfo& region : RegionTable()) {
    const std::string country(region.countryCode);
    bool isPriced = false;
    // Scans the priced pairs; a region found there was already written in the given order.
    for (const auto& entry : priced) isPriced = isPriced || entry.first == country;
    if (isPriced) continue;
    const auto found = lackingAt.find(country);
    // A region listed in lackingAt uses its own list of ids; every other unpriced region uses
    // lackingIds. A "-" stands in the total column.
    out += std::string(region.columnTitle) + "\t-\t" + (found != lackingAt.end() ? found->second : lackingIds) + "\n";
  }
  return out;
}

// One price text filed for one offer in one region.
struct Filing {
  std::string offerId;
  std::string country;
  std::string price;
};

struct TotalsCase {
  const char* what;
  std::vector<std::string> games;              // selected, in order
  std::vector<Filing> filings;                 // into the price table
  std::map<std::string, std::string> rateAt;   // rate box texts; every other rate is "1"
  std::vector<std::pair<std::string, std::string>> priced;
  std::map<std::string, std::string> lackingAt;
  std::string lackingIds;                      // lacking ids of the regions not in `lackingAt`
};

TEST(SelectionTotals, PricedRegionsSumsAndWhatLacks) {
  const TotalsCase cases[] = {
      {"sums of the CNY texts, cheapest first, equal sums in region order",
       {"A", "B"},
       {{"A", "TW", "59.99"}, {"B", "TW", "10"},     // 13.54 + 2.26
        {"A", "HK", "14.2"}, {"B", "HK", "0.805"},   // 14.2 + 0.81
        {"A", "JP", "15"}, {"B", "JP", "0.01"},      // 15 + 0.01: ties with HK, comes after it
        {"A", "US", "1"}, {"B", "US", "2"}},
       {{"TW", "4.43"}},
       {{"US", "3"}, {"HK", "15.01"}, {"JP", "15.01"}, {"TW", "15.8"}},
       {},
       "A,B"},
      {"the texts are summed, not the quotients: three times 0.33 is 0.99",
       {"A", "B", "C"},
       {{"A", "SG", "1"}, {"B", "SG", "1"}, {"C", "SG", "1"}},
       {{"SG", "3"}},
       {{"SG", "0.99"}},
       {},
       "A,B,C"},
      {"a region without an answer for one game, one that listed it without a price",
       {"A", "B"},
       {{"A", "SG", "5"}, {"A", "RU", "0"}, {"B", "RU", "3"}, {"A", "GB", "2"}, {"B", "GB", "2"}},
       {},
       {{"GB", "4"}},
       {{"SG", "B"}, {"RU", "A"}},
       "A,B"},
      {"a rate of 0 and a rate that reads as 0 leave the region lacking for every game",
       {"A", "B"},
       {{"A", "KR", "1000"}, {"B", "KR", "500"}, {"A", "TH", "10"}, {"B", "TH", "10"},
        {"A", "EU", "1"}, {"B", "EU", "1"}},
       {{"KR", "0"}, {"TH", "abc"}},
       {{"EU", "2"}},
       {},
       "A,B"},
      {"a free price (CNY 0) is no price, as in the ranking line",
       {"A"},
       {{"A", "TW", "0.00"}, {"A", "HK", "1"}},
       {},
       {{"HK", "1"}},
       {},
       "A"},
      {"a game never queried lacks everywhere; the order given is kept",
       {"C", "A"},
       {{"A", "TW", "1"}},
       {},
       {},
       {{"TW", "C"}},
       "C,A"},
  };
  // Each case builds a fresh table and rate set, so no filing carries over between cases.
  for (const TotalsCase& c : cases) {
    PriceTable table;
    for (const Filing& filing : c.filings) table.File(filing.offerId, RegionOf(filing.country), filing.price);
    std::array<std::string, kRegionCount> rateTexts;
    rateTexts.fill("1");
    // Rate texts are indexed by region index minus 1. With the default "1", a price text is its
    // own CNY text.
    for (const auto& [country, text] : c.rateAt) rateTexts[static_cast<std::size_t>(RegionOf(country) - 1)] = text;
    const RateSet rates = RateSet::FromTexts(rateTexts);
    std::vector<SelectedGame> games;
    // Only the offer id matters for the sums, so both names stay empty.
    for (const std::string& id : c.games) games.push_back({id, "", ""});
    const SelectionTotals totals = ComputeSelectionTotals(table, games, rates);
    // The comparison covers the whole text, so a wrong order, a wrong total or a wrong lacking
    // list each fail the case.
    EXPECT_EQ(TotalsLines(totals), ExpectedLines(c.priced, c.lackingAt, c.lackingIds)) << c.what;
  }
}

class SelectionTotalsMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every rate is "1", so each total is the plain sum of the price texts.
    for (const RegionInfo& region : RegionTable()) ui_.SetText(region.rateBox, "1");
    GameList& list = ui_.List();
    // A has a display name, B only an English name, and C is never filed. A is priced in TW and
    // HK, B only in TW.
    list.AppendRows(std::vector<RowTexts>{{"A", "", "Alpha EN", "阿尔法"}, {"B", "", "Beta EN", ""}, {"C"}});
    table_.File("A", RegionOf("TW"), "2");
    table_.File("B", RegionOf("TW"), "3");
    table_.File("A", RegionOf("HK"), "1");
  }

  MemoryToolkit ui_;
  PriceTable table_;
};

TEST_F(SelectionTotalsMenuTest, DialogRowsNameTheGamesLacking) {
  // With A and B selected, only TW is priced for both (2+3 = 5). It comes first, and the other
  // regions follow in table order, each naming the games that lack a price there.
  ui_.List().SetSelectedRows(std::vector<int>{0, 1});
  ShowSelectionTotals(table_, ui_);
  EXPECT_THAT(ui_.Messages(), IsEmpty());
  const std::vector<TotalsView> shown = ui_.TotalsShown();
  ASSERT_EQ(shown.size(), 1u);
  const TotalsView& view = shown.front();
  EXPECT_EQ(view.title, "选中游戏合计");
  // The dialog has one row for every region, priced or not.
  ASSERT_EQ(view.rows.size(), static_cast<std::size_t>(kRegionCount));
  EXPECT_EQ(view.rows[0], (TotalsRow{RegionOf("TW"), TitleOf("TW"), "5", {}}));
  // The display name, else the English name.
  EXPECT_EQ(view.rows[1], (TotalsRow{RegionOf("HK"), TitleOf("HK"), "-", {"Beta EN"}}));
  EXPECT_EQ(view.rows[2], (TotalsRow{RegionOf("KR"), TitleOf("KR"), "-", {"阿尔法", "Beta EN"}}));
}

TEST_F(SelectionTotalsMenuTest, MessagesWhenThereIsNothingToAdd) {
  ShowSelectionTotals(table_, ui_);  // nothing selected
  ui_.List().SetSelectedRows(std::vector<int>{2});
  // The message differs from the empty selection's: a game is selected, but it has no price
  // anywhere.
  ShowSelectionTotals(table_, ui_);  // C was never queried
  EXPECT_THAT(ui_.Messages(), ElementsAre(ShownMessage{"提示", std::string(kNothingSelectedText)},
                                          ShownMessage{"提示", std::string(kNothingQueriedText)}));
  EXPECT_THAT(ui_.TotalsShown(), IsEmpty());
}

TEST_F(SelectionTotalsMenuTest, TheSameOfferSelectedTwiceCountsOnce) {
  ui_.List().AppendRow("A");
  // Rows 0 and 3 are both offer A, so A counts once. HK (1) then ranks before TW (2), cheapest
  // first.
  ui_.List().SetSelectedRows(std::vector<int>{0, 3});
  ShowSelectionTotals(table_, ui_);
  ASSERT_EQ(ui_.TotalsShown().size(), 1u);
  EXPECT_EQ(ui_.TotalsShown()[0].rows[0].total, "1");  // HK, A once
  EXPECT_EQ(ui_.TotalsShown()[0].rows[1].total, "2");  // TW
}

}  // namespace
}  // namespace qlm
