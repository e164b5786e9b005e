#include "prices/game_details.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "window/memory_toolkit.h"
#include "support/region_table.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

// A game row: offer id in column 0, name in column 3, store path in 4, locales in 30.
RowTexts GameRow(std::string_view offerId, std::string_view name, std::string_view locales = "") {
  RowTexts row(kGameListColumns);
  row[kColumnOfferId] = offerId;
  row[kColumnDisplayName] = name;
  row[kColumnOfferPath] = "/some-series/some-game/standard-edition";
  row[kColumnLanguages] = locales;
  return row;
}

// Every region's price text `fill`, then those of `prices` (region index,
// text), converted with a rate of 1 or the one `rates` gives the region.
ShownPrices Shown(DisplayMode mode, std::string_view fill,
                  std::initializer_list<std::pair<int, std::string_view>> prices,
                  std::initializer_list<std::pair<int, std::string_view>> rates = {}) {
  std::array<std::string, kRegionCount> texts;
  texts.fill(std::string(fill));
  for (const auto& [index, text] : prices) texts[index - 1] = text;
  std::array<std::string, kRegionCount> rateTexts;
  rateTexts.fill("1");
  for (const auto& [index, text] : rates) rateTexts[index - 1] = text;
  const RateSet set = RateSet::FromTexts(rateTexts);
  ShownPrices shown{mode, {}};
  for (std::size_t k = 0; k < texts.size(); ++k) shown.regions[k] = ConvertPrice(texts[k], set[k]);
  return shown;
}

constexpr DisplayMode kRmb = DisplayMode::RmbOnly;
constexpr DisplayMode kSource = DisplayMode::SourceOnly;
constexpr DisplayMode kBoth = DisplayMode::SourceAndRmb;

TEST(PriceRanking, RanksWhatEachDisplayModeShows) {
  struct Case {
    std::string_view what;
    ShownPrices shown;
    std::string_view ranking;
  };
  const Case cases[] = {
      {"example", Shown(kRmb, "0", {{1, "13.54"}, {2, "14.2"}, {5, "15"}}), "台湾(13.54) < 香港(14.2) < 日本(15) "},
      {"ascending, not in region order", Shown(kRmb, "0", {{1, "30"}, {8, "10"}, {9, "20"}, {11, "5"}}),
       "澳洲(5) < 美元区(10) < 欧元区(20) < 台湾(30) "},
      {"rmbonly ranks the yuan", Shown(kRmb, "0", {{1, "59.99"}, {2, "100"}}, {{1, "4.43"}, {2, "8.264"}}),
       "香港(12.1) < 台湾(13.54) "},
      {"sourceandrmb ranks the yuan", Shown(kBoth, "", {{1, "59.99"}, {2, "100"}}, {{1, "4.43"}, {2, "8.264"}}),
       "香港(12.1) < 台湾(13.54) "},
      {"sourceonly ranks the store's amounts, whatever their currencies",
       Shown(kSource, "0", {{1, "59.99"}, {2, "100"}}, {{1, "4.43"}, {2, "8.264"}}), "台湾(59.99) < 香港(100) "},
      {"equal values keep region order", Shown(kSource, "0", {{1, "9"}, {2, "5"}, {3, "5.0"}, {4, "5"}}),
       "香港(5) < 韩国(5.0) < 新加坡(5) < 台湾(9) "},
      {"sourceandrmb: a price of 0 takes part and comes first",
       Shown(kBoth, "", {{1, "2"}, {2, "0"}, {3, "1"}}), "香港(0) < 韩国(1) < 台湾(2) "},
      {"sourceonly: 0.00 takes part", Shown(kSource, "0", {{1, "3"}, {6, "0.00"}}), "俄罗斯(0.00) < 台湾(3) "},
      {"rmbonly: 0.00 reads as the yuan 0, left out", Shown(kRmb, "0", {{1, "3"}, {6, "0.00"}}), "台湾(3) "},
      {"region 1 of 0 is left out, the rest ranked", Shown(kSource, "0", {{1, "0"}, {2, "4"}, {24, "3"}}),
       "乌拉圭(3) < 香港(4) "},
      {"rmbonly: no rate is left out", Shown(kRmb, "0", {{1, "5"}, {2, "4"}}, {{1, "0"}}), "香港(4) "},
      {"sourceandrmb: no rate is left out", Shown(kBoth, "", {{1, "5"}, {2, "4"}}, {{1, "abc"}}), "香港(4) "},
      {"sourceonly: no rate does not matter", Shown(kSource, "0", {{1, "5"}, {2, "4"}}, {{1, "0"}}),
       "香港(4) < 台湾(5) "},
      {"a price text with parentheses: up to the next \"(\", every \")\" removed",
       Shown(kSource, "0", {{1, "1 (2) (3)"}}), "台湾(2 ) "},
      {"a bar reads as \"(\"", Shown(kSource, "0", {{1, "1|2"}}), "台湾(1(2) "},
      {"sourceonly, empty region 1", Shown(kSource, "", {{2, "100"}, {3, "200"}}), kNoRanking},
      {"sourceonly, never listed", Shown(kSource, "", {}), kNoRanking},
      {"rmbonly, never listed", Shown(kRmb, "", {}), kNoRanking},
      {"queried, no region has a price", Shown(kRmb, "0", {}), kNoRanking},
      {"sourceandrmb, no region has a price", Shown(kBoth, "", {}), kNoRanking},
  };
  for (const Case& c : cases) EXPECT_EQ(PriceRanking(c.shown), c.ranking) << c.what;
  EXPECT_EQ(PriceRanking(std::optional<ShownPrices>()), kNoRanking);
}

TEST(PriceRanking, ShowsTheTenCheapestOfTwentyFourAndAllOfSeven) {
  ShownPrices all = Shown(kSource, "", {});
  for (int k = 0; k < kRegionCount; ++k) all.regions[k] = ConvertPrice(std::to_string(100 - k), Rate{"1", 1, ""});
  EXPECT_EQ(PriceRanking(all),
            "乌拉圭(77) < 越南(78) < 土耳其(79) < 阿根廷(80) < 马来西亚(81) < 菲律宾(82) < "
            "加拿大(83) < 南非(84) < 印度(85) < 巴西(86) ");

  const ShownPrices seven =
      Shown(kRmb, "0", {{1, "7"}, {4, "6"}, {8, "5"}, {12, "4"}, {16, "3"}, {20, "2"}, {24, "1"}});
  EXPECT_EQ(PriceRanking(seven), "乌拉圭(1) < 马来西亚(2) < 印度(3) < 波兰(4) < 美元区(5) < 新加坡(6) < 台湾(7) ");
}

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

  EXPECT_EQ(LanguageNamesFor("da_dk,de_de,en_us,en_gb,en_ca,es_es,es_mx,fi_fi,fr_ca,fr_fr,it_it,ja_jp,ko_kr,"
                             "nl_nl,no_no,pl_pl,pt_br,pt_pt,ru_ru,sv_se,th_th,cs_cz,ar_sa,tr_tr,hu_hu,zh_tw,"
                             "zh_cn"),
            "丹麦文,德文,英文(美国),英文(英国),英文(加拿大),西班牙语(西班牙),西班牙语(墨西哥),芬兰语,"
            "法语(加拿大),法语(法国),意大利语,日文,韩文,荷兰语,挪威语,波兰文,葡萄牙语(巴西),"
            "葡萄牙语(葡萄牙),俄文,瑞典语,泰语,捷克语,阿拉伯语,土耳其语,马扎尔语,繁体中文,简体中文");
}

class ShowSelectedGameDetailsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RowTexts rows[] = {
        GameRow("Origin.OFR.1", "Never Queried", "en_US"),
        GameRow("Origin.OFR.2", "Queried Game", "en_US,zh_TW"),
        GameRow("Origin.OFR.3", "Other Game", "ja_JP"),
    };
    toolkit_.List().AppendRows(rows);
    shown_.Show("Origin.OFR.2", Shown(kRmb, "0", {{1, "13.54"}, {2, "14.2"}, {5, "15"}}));
    shown_.Show("Origin.OFR.3", Shown(kRmb, "0", {{3, "1"}}));
  }

  void Show() { ShowSelectedGameDetails(toolkit_, shown_); }
  std::string Caption() const { return toolkit_.Text(kPriceGroup); }
  std::string Ranking() const { return toolkit_.Text(kPriceLabel); }
  std::string Languages() const { return toolkit_.Text(kLanguageLabel); }

  MemoryToolkit toolkit_;
  ShownPriceTable shown_;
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

TEST_F(ShowSelectedGameDetailsTest, NeverQueriedRowStillShowsItsName) {
  toolkit_.List().SelectRow(0);
  Show();
  EXPECT_EQ(Caption(), "当前选中游戏的价格排序 - Never Queried");
  EXPECT_EQ(Ranking(), "未查询/无价格/免费");
  EXPECT_EQ(Languages(), "英文(美国)");
}

TEST_F(ShowSelectedGameDetailsTest, NoRowSelectedEmptiesTheTexts) {
  toolkit_.List().SelectRow(1);
  Show();
  toolkit_.List().SetSelectedRows({});
  Show();
  EXPECT_EQ(Caption(), "当前选中游戏的价格排序 - ");
  EXPECT_EQ(Ranking(), "未查询/无价格/免费");
  EXPECT_EQ(Languages(), "");
  EXPECT_THAT(toolkit_.UnknownNames(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace qlm
