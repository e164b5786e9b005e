/*
 * Tests the region table and its lookups. RegionCodeForName maps chooser names to two-letter
 * country codes and falls back to "TW" for anything it does not match exactly. SetQueryRegion
 * fills country and currency from a 1-based index and ignores indices out of range. The table's 24
 * entries have distinct codes and boxes, and the lookups return pointers into it.
 */
#include "support/region_table.h"
#include "window/game_list_column.h"

#include <gtest/gtest.h>

#include <set>

namespace qlm {
namespace {

TEST(RegionTable, ChooserNamesGiveCountryCodes) {
  struct Case { const char* name; const char* code; };
  // Names are compared exactly, so a trailing space, a lower-case code or a column title all get
  // the "TW" fallback.
  const Case cases[] = {
      {"美国", "US"}, {"欧洲", "EU"}, {"澳大利亚", "AU"}, {"乌拉圭", "UY"}, {"台湾", "TW"},
      // Column titles are not chooser names.
      {"美元区", "TW"}, {"欧元区", "TW"}, {"澳洲", "TW"},
      {"", "TW"}, {"美国 ", "TW"}, {"us", "TW"},
  };
  for (const auto& c : cases) EXPECT_EQ(RegionCodeForName(c.name), c.code) << c.name;
}

TEST(RegionTable, QueryRegionChangesOnlyForValidIndices) {
  QueryRegion region;
  // Index 0 is out of range, so the fields stay empty.
  SetQueryRegion(region, 0);
  EXPECT_TRUE(region.countryCode.empty());
  EXPECT_TRUE(region.currencyCode.empty());

  SetQueryRegion(region, 9);
  EXPECT_EQ(region.countryCode, "EU");
  EXPECT_EQ(region.currencyCode, "EUR");
  // 24 is valid and 25 is not, so the indices run from 1 to 24; a bad index keeps the last valid
  // region.
  for (int bad : {0, 25, -1, 1000}) {
    SetQueryRegion(region, bad);
    EXPECT_EQ(region.countryCode, "EU");
    EXPECT_EQ(region.currencyCode, "EUR");
  }
  SetQueryRegion(region, 24);
  EXPECT_EQ(region.countryCode, "UY");
  EXPECT_EQ(region.currencyCode, "UYU");
}

TEST(RegionTable, LookupsAgreeWithTheTable) {
  const RegionInfo* euro = RegionByIndex(9);
  ASSERT_NE(euro, nullptr);
  EXPECT_EQ(euro->columnTitle, "欧元区");
  // The currency lookup returns the very entry that index 9 gave and is case-sensitive.
  EXPECT_EQ(RegionByCurrency("EUR"), euro);
  EXPECT_EQ(RegionByCurrency("eur"), nullptr);

  std::set<std::string_view> countries, currencies, boxes;
  for (const auto& r : RegionTable()) {
    countries.insert(r.countryCode);
    currencies.insert(r.currencyCode);
    boxes.insert(r.rateBox);
    EXPECT_EQ(r.countryCode.size(), 2u);
    EXPECT_EQ(r.currencyCode.size(), 3u);
  }
  // All 24 entries have distinct country codes, currency codes and rate boxes.
  EXPECT_EQ(countries.size(), 24u);
  EXPECT_EQ(currencies.size(), 24u);
  EXPECT_EQ(boxes.size(), 24u);
  EXPECT_EQ(RegionTable().front().rateBox, "新台币_edit");
  EXPECT_EQ(RegionTable().back().rateLabel, "乌拉圭比索");
}

}  // namespace
}  // namespace qlm
