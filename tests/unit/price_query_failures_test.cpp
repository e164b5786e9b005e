// What a price query says of the regions that gave no price answer: each
// reason in qlm's words and the window's, the regions grouped by reason,
// and the note of a query that failed in part, was stopped, or got nothing.
#include "prices/price_query_failures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/region_table.h"

namespace qlm {
namespace {

int Region(std::string_view country) { return RegionByCountry(country)->index; }

// Builds one region's failure for the cases below: status 0 reads as no answer, 200 as an answer
// without a price, anything else as an HTTP status, unless a stop reason is given.
RegionFailure Failed(std::string_view country, std::int32_t status, StopReason stopped = StopReason::None) {
  return {Region(country), status, stopped};
}

// Checks that the kind, the English reason and the Chinese reason agree for each case. A stop
// reason outranks the status, so KR with 503 and a passed deadline is DeadlinePassed.
TEST(PriceQueryFailures, EachReasonInBothLanguages) {
  struct Case {
    RegionFailure failure;
    RegionFailureKind kind;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {Failed("TW", 0), RegionFailureKind::NoAnswer, "no answer", "无应答"},
      {Failed("HK", 500), RegionFailureKind::HttpStatus, "HTTP 500", "HTTP 500"},
      {Failed("HK", 429), RegionFailureKind::HttpStatus, "HTTP 429", "HTTP 429"},
      {Failed("JP", 200), RegionFailureKind::NoPriceAnswer, "no price answer", "无价格应答"},
      // A stop is the reason whatever the exchange had got to.
      {Failed("KR", 0, StopReason::Cancelled), RegionFailureKind::Cancelled, "cancelled", "已取消"},
      {Failed("KR", 503, StopReason::DeadlinePassed), RegionFailureKind::DeadlinePassed, "deadline passed", "已超时"},
  };
  for (const Case& c : cases) {
    // Names the failing case by its English text, since the loop's messages would not tell the
    // cases apart otherwise.
    SCOPED_TRACE(c.english);
    EXPECT_EQ(FailureKind(c.failure), c.kind);
    EXPECT_EQ(FailureReasonText(c.failure), c.english);
    EXPECT_EQ(FailureReasonChinese(c.failure), c.chinese);
  }
}

TEST(PriceQueryFailures, RegionsGroupedByReasonInTheOrderTheyFirstFail) {
  // The failures are given as TW, HK, KR, SG, JP. Groups appear in the order their reason first
  // failed, and a group keeps its regions in input order, so 台湾、韩国 comes before 香港、新加坡.
  const std::vector<RegionFailure> failures = {Failed("TW", 0), Failed("HK", 500), Failed("KR", 0), Failed("SG", 500),
                                               Failed("JP", 200)};
  EXPECT_EQ(FailedRegionsText(failures), "台湾、韩国: 无应答; 香港、新加坡: HTTP 500; 日本: 无价格应答");
  // With 1 as the second argument, a group of several names only its first region plus a count (台湾
  // 等 2 个), while a group of one is named in full.
  EXPECT_EQ(FailedRegionsText(failures, 1), "台湾 等 2 个: 无应答; 香港 等 2 个: HTTP 500; 日本: 无价格应答");
  EXPECT_EQ(FailedRegionsText({}), "");
}

// Every region of the table, failed alike.
PriceQueryShortfall AllFailed(std::int32_t status, StopReason stopped) {
  PriceQueryShortfall shortfall;
  shortfall.stopped = stopped;
  for (const RegionInfo& region : RegionTable()) shortfall.failures.push_back({region.index, status, stopped});
  return shortfall;
}

TEST(PriceQueryFailures, TheNoteSaysWhatWasNotAnsweredAndThatItsCellsAreOld) {
  struct Case {
    const char* name;
    PriceQueryShortfall shortfall;
    std::string note;
    bool nothingAnswered;
  };
  // HK fails with HTTP 500 and every region past index 3 is cancelled. The note counts these
  // cancelled regions as 21 not queried and lists HK apart as the one failure.
  PriceQueryShortfall cancelledAfterAFailure;
  cancelledAfterAFailure.stopped = StopReason::Cancelled;
  cancelledAfterAFailure.failures = {Failed("HK", 500)};
  for (const RegionInfo& region : RegionTable()) {
    if (region.index > 3) cancelledAfterAFailure.failures.push_back({region.index, 0, StopReason::Cancelled});
  }
  // NothingAnswered is true when every region failed or ran out of time, but false for a cancel
  // before any answer and for a shortfall that was only partly answered.
  const Case cases[] = {
      {"all answered", {}, "", false},
      {"two failed", {{Failed("TW", 0), Failed("JP", 502)}, StopReason::None},
       "2 个区域查询失败 (台湾: 无应答; 日本: HTTP 502), 其单元格未更新", false},
      {"cancelled after a failure", cancelledAfterAFailure,
       "价格查询已取消, 21 个区域未查询; 1 个区域查询失败 (香港: HTTP 500), 其单元格未更新", false},
      {"deadline", {{Failed("UY", 0, StopReason::DeadlinePassed)}, StopReason::DeadlinePassed},
       "价格查询超时, 1 个区域未查询, 其单元格未更新", false},
      {"nothing answered", AllFailed(0, StopReason::None),
       "24 个区域查询失败 (台湾、香港、韩国、新加坡、日本、俄罗斯 等 24 个: 无应答), 其单元格未更新", true},
      {"cancelled before any answer", AllFailed(0, StopReason::Cancelled),
       "价格查询已取消, 24 个区域未查询, 其单元格未更新", false},
      {"out of time before any answer", AllFailed(0, StopReason::DeadlinePassed),
       "价格查询超时, 24 个区域未查询, 其单元格未更新", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortfallNote(c.shortfall), c.note);
    EXPECT_EQ(c.shortfall.NothingAnswered(), c.nothingAnswered);
  }
  // The tooltip's form names every region.
  EXPECT_EQ(ShortfallNote(AllFailed(0, StopReason::None), 0).find(" 等 "), std::string::npos);
  EXPECT_NE(ShortfallNote(AllFailed(0, StopReason::None), 0).find("乌拉圭"), std::string::npos);
}

TEST(PriceQueryFailures, NothingAnsweredNamesEveryRegionAndWhy) {
  PriceQueryShortfall shortfall = AllFailed(0, StopReason::None);
  // Making HK answer with HTTP 500 gives the text a second reason, listed after the no-answer
  // group that TW opened.
  shortfall.failures[1].status = 500;
  // The expected text breaks the no-answer list with \r\n after every eight names and ends with a
  // blank line before the closing sentence.
  EXPECT_EQ(NothingAnsweredText(shortfall),
            "价格查询失败, 没有区域应答:\r\n"
            "无应答: 台湾、韩国、新加坡、日本、俄罗斯、泰国、美元区、欧元区、\r\n"
            "英国、澳洲、波兰、瑞典、挪威、巴西、印度、南非、\r\n"
            "加拿大、菲律宾、马来西亚、阿根廷、土耳其、越南、乌拉圭\r\n"
            "HTTP 500: 香港"
            "\r\n\r\n选中游戏的价格没有更新。");
}

}  // namespace
}  // namespace qlm
