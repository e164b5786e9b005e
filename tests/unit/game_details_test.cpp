/*
 * Checks the game details panel logic against the in-memory toolkit. It covers turning one
 * region's price cell into a "region|price" ranking entry, reading the amount back out of an
 * entry, building the cheapest-first ranking line from a game row's price cells, and mapping
 * locale codes to language names. It also checks writing the current row's name, ranking and
 * languages into the panel's three texts. GameRow and PricesOf build rows in the game list's
 * column layout, so each case states only the cells it cares about. The fixture fills the list
 * with three rows, and each test sets the selection before calling Show, since the panel reads
 * whichever row is current.
 */
#include "prices/game_details.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "window/memory_toolkit.h"
#include "window/region_table.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using Prices = std::array<std::string, kRegionCount>;

// A game row: name in column 3, store path in 4, the 24 price cells, locales in 30.
RowTexts GameRow(std::string_view name, const Prices& prices, std::string_view locales = "") {
  // Sized to the full column count so every fixed index below is in range; cells not set here stay
  // empty strings.
  RowTexts row(kGameListColumns);
  row[0] = "Origin.OFR.50.0000001";
  row[3] = name;
  row[4] = "/some-series/some-game/standard-edition";
  // Region k counted from 0 lands in column kFirstPriceColumn + k; ReadsTheCurrentRowsCell finds
  // region 2 in column 7, so the first price column is 6.
  for (int k = 0; k < kRegionCount; ++k) row[kFirstPriceColumn + k] = prices[k];
  row[30] = locales;
  return row;
}

// Every region's cell `fill`, then the cells of `cells` (region index, text).
Prices PricesOf(std::string_view fill, std::initializer_list<std::pair<int, std::string_view>> cells) {
  Prices prices;
  prices.fill(std::string(fill));
  // Region indexes are 1-based, so region 1 writes prices[0]; callers must pass indexes from 1 to
  // kRegionCount.
  for (const auto& [index, text] : cells) prices[index - 1] = text;
  return prices;
}

// An empty cell, the exact texts "0" and " (0)", and amounts that read as no number, a negative or
// an out-of-range value all give an empty entry. By contrast "0.00", "0 (0)" and "  (0)" still
// give one, so a zero price is left out only in those two exact spellings.
TEST(RankingEntryFor, TakesTheCnyPartAndLeavesOutCellsWithoutAPrice) {
  struct Case {
    std::string_view cell;
    std::string_view entry;
  };
  // Trace of "1 (2) (3)": the text after the first "(" runs up to the next "(", which is "2) ",
  // and dropping its ")" leaves "2 " with the trailing space kept.
  const Case cases[] = {
      {"13.54", "台湾|13.54"},           // rmbonly
      {"59.99", "台湾|59.99"},           // sourceonly
      {"59.99 (13.54)", "台湾|13.54"},   // sourceandrmb: the CNY text
      {"0 (0)", "台湾|0"},               // a price of 0 takes part
      {"0.00", "台湾|0.00"},
      {"1 (2) (3)", "台湾|2 "},          // up to the next "(", every ")" removed
      {"a)b", "台湾|a)b"},               // ")" is removed only after a "("
      {"  (0)", "台湾|0"},               // only the exact " (0)" is left out
      {"", ""},
      {"0", ""},
      {" (0)", ""},
      {"无汇率", ""},                    // rmbonly with a rate that reads as 0
      {"59.99 (无汇率)", ""},            // sourceandrmb with that rate
      // Amounts no one pays, as the cells show the price text for them.
      {"1e400", ""},
      {"-5", ""},
      {"-0.01 (-0.01)", ""},
  };
  // The region label is passed in and put before the bar unchanged; each failing case is streamed
  // so it names its own cell.
  for (const Case& c : cases) EXPECT_EQ(RankingEntryFor(c.cell, "台湾"), c.entry) << c.cell;
}

TEST(RankingEntryFor, ReadsTheCurrentRowsCell) {
  MemoryToolkit toolkit;
  // Row A's region-1 cell (column 6) is the fill "1" and its region-2 cell (column 7) is "59.99
  // (13.54)"; row B's column 7 is "7".
  const RowTexts rows[] = {GameRow("A", PricesOf("1", {{2, "59.99 (13.54)"}})),
                           GameRow("B", PricesOf("2", {{2, "7"}}))};
  toolkit.List().AppendRows(rows);
  EXPECT_EQ(RankingEntryFor(toolkit, 7, "香港"), "");  // no row selected: empty cell
  const int selected[] = {1, 0};
  // The selection lists row 1 first, yet the expected entry comes from row A's cells, so the
  // current row is the lowest selected index, not the first one listed.
  toolkit.List().SetSelectedRows(selected);
  EXPECT_EQ(RankingEntryFor(toolkit, 7, "香港"), "香港|13.54");  // the first selected row
  // Column 6 of row A holds the plain positive amount "1", so it gets an entry under whatever
  // label is passed.
  EXPECT_EQ(RankingEntryFor(toolkit, 6, "台湾"), "台湾|1");
}

// The amount after the first bar is read as a float. Leading spaces are skipped and full-width
// digits count as digits. Reading stops at the first other character, so "a|1|2" gives 1. No bar
// or no leading digit gives 0.
TEST(RankingValueOf, ReadsTheTextAfterTheFirstBar) {
  struct Case {
    std::string_view entry;
    float value;
  };
  const Case cases[] = {
      {"台湾|13.54", 13.54f}, {"台湾|0.00", 0.0f},   {"台湾|１３.５", 13.5f},  // full-width forms
      {"台湾|12abc", 12.0f},  {"台湾|abc", 0.0f},    {"台湾", 0.0f},
      {"|", 0.0f},            {"a|1|2", 1.0f},       {"台湾| 8", 8.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(RankingValueOf(c.entry), c.value) << c.entry;
}

// The line lists every region that has an entry, cheapest first by RankingValueOf, as "label(price
// text)" joined by " < " with a trailing space. The price text is shown as written, so "5.0" stays
// "5.0". Equal values keep region order. kNoRanking is returned when no region has an entry.
TEST(PriceRankingFor, BuildsTheRankingLine) {
  struct Case {
    std::string_view what;
    Prices prices;
    std::string_view ranking;
  };
  // In "example", regions 1, 2 and 5 hold 13.54, 14.2 and 15 and every other cell is the excluded
  // "0", so only three regions are ranked.
  const Case cases[] = {
      {"example", PricesOf("0", {{1, "13.54"}, {2, "14.2"}, {5, "15"}}), "台湾(13.54) < 香港(14.2) < 日本(15) "},
      {"ascending, not in region order", PricesOf("0", {{1, "30"}, {8, "10"}, {9, "20"}, {11, "5"}}),
       "澳洲(5) < 美元区(10) < 欧元区(20) < 台湾(30) "},
      {"sourceandrmb cells", PricesOf(" (0)", {{1, "59.99 (13.54)"}, {2, "100 (12.1)"}}),
       "香港(12.1) < 台湾(13.54) "},
      {"equal values keep region order", PricesOf("0", {{1, "9"}, {2, "5"}, {3, "5.0"}, {4, "5"}}),
       "香港(5) < 韩国(5.0) < 新加坡(5) < 台湾(9) "},
      {"0 (0) and 0.00 take part and come first",
       PricesOf(" (0)", {{1, "5 (2)"}, {2, "0 (0)"}, {3, "1 (1)"}}), "香港(0) < 韩国(1) < 台湾(2) "},
      {"0.00 in rmbonly", PricesOf("0", {{1, "3"}, {6, "0.00"}}), "俄罗斯(0.00) < 台湾(3) "},
      {"region 1 of 0 is left out, the rest ranked", PricesOf("0", {{1, "0"}, {2, "4"}, {24, "3"}}),
       "乌拉圭(3) < 香港(4) "},
      {"no rate is left out", PricesOf("0", {{1, "无汇率"}, {2, "4"}, {3, "9 (无汇率)"}}), "香港(4) "},
      {"sourceonly, empty region 1", PricesOf("", {{2, "100"}, {3, "200"}}), kNoRanking},
      {"never queried", PricesOf("", {}), kNoRanking},
      {"queried, no region has a price", PricesOf("0", {}), kNoRanking},
      {"sourceandrmb, no region has a price", PricesOf(" (0)", {}), kNoRanking},
  };
  for (const Case& c : cases) EXPECT_EQ(PriceRankingFor(GameRow("G", c.prices)), c.ranking) << c.what;
}

// Region k+1 is priced 100 - k, so regions 24 down to 15 hold 77 to 86 and only those ten appear;
// the seven-region row shows all seven, so the line is cut after ten entries.
TEST(PriceRankingFor, ShowsTheTenCheapestOfTwentyFourAndAllOfSeven) {
  Prices all;
  for (int k = 0; k < kRegionCount; ++k) all[k] = std::to_string(100 - k);  // region 24 cheapest
  EXPECT_EQ(PriceRankingFor(GameRow("G", all)),
            "乌拉圭(77) < 越南(78) < 土耳其(79) < 阿根廷(80) < 马来西亚(81) < 菲律宾(82) < "
            "加拿大(83) < 南非(84) < 印度(85) < 巴西(86) ");

  const Prices seven =
      PricesOf("0", {{1, "7"}, {4, "6"}, {8, "5"}, {12, "4"}, {16, "3"}, {20, "2"}, {24, "1"}});
  EXPECT_EQ(PriceRankingFor(GameRow("G", seven)),
            "乌拉圭(1) < 马来西亚(2) < 印度(3) < 波兰(4) < 美元区(5) < 新加坡(6) < 台湾(7) ");
}

// A default-constructed row has no cells and gives kNoRanking; an 8-cell row reaches only columns
// 6 and 7, so just regions 1 and 2 are ranked without reading past the row's end.
TEST(PriceRankingFor, ToleratesShortRows) {
  EXPECT_EQ(PriceRankingFor({}), kNoRanking);
  RowTexts row(8);
  row[6] = "3";
  row[7] = "2";
  EXPECT_EQ(PriceRankingFor(row), "香港(2) < 台湾(3) ");
}

// The text is lower-cased and each known code is then replaced in place, with separators and other
// text kept. Unknown codes such as "xx_YY" or "ZH-TW" come out lower-cased. "pt_pt_br" shows the
// table rows are applied one after another: the pt_br row replaces its match before pt_pt is
// tried, leaving "pt_" behind.
TEST(LanguageNamesFor, ReplacesKnownCodesAndKeepsTheRest) {
  struct Case {
    std::string_view codes;
    std::string_view names;
  };
  const Case cases[] = {
      {"en_US,zh_TW", "英文(美国),繁体中文"},
      {"pt_PT,xx_YY", "葡萄牙语(葡萄牙),xx_yy"},
      {"EL_GR", "希腊语"},
      {"tr_tr,el_gr,hu_hu", "土耳其语,希腊语,马扎尔语"},
      {"", ""},
      {"EN_US; 中文 ,DE_de", "英文(美国); 中文 ,德文"},  // separators and other text kept
      {"en_usen_gb", "英文(美国)英文(英国)"},
      {"pt_pt_br", "pt_葡萄牙语(巴西)"},  // table rows are replaced one after the other
      {"ZH-TW", "zh-tw"},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageNamesFor(c.codes), c.names) << c.codes;

  // All 27 codes in one comma-separated string each map to a name, and no replacement alters a
  // neighbouring code.
  EXPECT_EQ(LanguageNamesFor("da_dk,de_de,en_us,en_gb,en_ca,es_es,es_mx,fi_fi,fr_ca,fr_fr,it_it,ja_jp,ko_kr,"
                             "nl_nl,no_no,pl_pl,pt_br,pt_pt,ru_ru,sv_se,th_th,cs_cz,ar_sa,tr_tr,hu_hu,zh_tw,"
                             "zh_cn"),
            "丹麦文,德文,英文(美国),英文(英国),英文(加拿大),西班牙语(西班牙),西班牙语(墨西哥),芬兰语,"
            "法语(加拿大),法语(法国),意大利语,日文,韩文,荷兰语,挪威语,波兰文,葡萄牙语(巴西),"
            "葡萄牙语(葡萄牙),俄文,瑞典语,泰语,捷克语,阿拉伯语,土耳其语,马扎尔语,繁体中文,简体中文");
}

// Row 0 was never queried (all price cells empty), row 1 has three priced regions and row 2 has
// region 3 only. Show writes the current row into the price group caption, the price label and the
// language label.
class ShowSelectedGameDetailsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RowTexts rows[] = {
        GameRow("Never Queried", PricesOf("", {}), "en_US"),
        GameRow("Queried Game", PricesOf("0", {{1, "13.54"}, {2, "14.2"}, {5, "15"}}), "en_US,zh_TW"),
        GameRow("Other Game", PricesOf("0", {{3, "1"}}), "ja_JP"),
    };
    toolkit_.List().AppendRows(rows);
  }

  void Show() { ShowSelectedGameDetails(toolkit_); }
  std::string Caption() const { return toolkit_.Text(kPriceGroup); }
  std::string Ranking() const { return toolkit_.Text(kPriceLabel); }
  std::string Languages() const { return toolkit_.Text(kLanguageLabel); }

  MemoryToolkit toolkit_;
};

TEST_F(ShowSelectedGameDetailsTest, ShowsNameRankingAndLanguagesOfTheCurrentRow) {
  toolkit_.List().SelectRow(1);
  Show();
  EXPECT_EQ(Caption(), "当前选中游戏的价格排序 - Queried Game");
  EXPECT_EQ(Ranking(), "台湾(13.54) < 香港(14.2) < 日本(15) ");
  EXPECT_EQ(Languages(), "英文(美国),繁体中文");
}

TEST_F(ShowSelectedGameDetailsTest, CurrentRowIsTheFirstSelected) {
  const int selected[] = {2, 1};
  toolkit_.List().SetSelectedRows(selected);
  Show();
  EXPECT_EQ(Caption(), "当前选中游戏的价格排序 - Queried Game");
}

// A row without prices still fills the caption and the languages; only the ranking falls back to
// the no-ranking text.
TEST_F(ShowSelectedGameDetailsTest, NeverQueriedRowStillShowsItsName) {
  toolkit_.List().SelectRow(0);
  Show();
  EXPECT_EQ(Caption(), "当前选中游戏的价格排序 - Never Queried");
  EXPECT_EQ(Ranking(), "未查询/无价格/免费");
  EXPECT_EQ(Languages(), "英文(美国)");
}

TEST_F(ShowSelectedGameDetailsTest, NoRowSelectedEmptiesTheTexts) {
  // Row 1 is shown first so the second Show must overwrite filled texts: with no row current, the
  // name part and languages go empty and the ranking takes the no-ranking text.
  toolkit_.List().SelectRow(1);
  Show();
  toolkit_.List().SetSelectedRows({});
  Show();
  EXPECT_EQ(Caption(), "当前选中游戏的价格排序 - ");
  EXPECT_EQ(Ranking(), "未查询/无价格/免费");
  EXPECT_EQ(Languages(), "");
  // UnknownNames stays empty, so every control Show wrote to is one the toolkit knows.
  EXPECT_THAT(toolkit_.UnknownNames(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace qlm
