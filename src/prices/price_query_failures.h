#pragma once
// What a price query tells a person about the regions that gave no price
// answer: why each failed, in qlm's words and in the window's, and the
// window's notes (the label "price" of the rows the query wrote, and the
// message box when nothing answered). Made from the typed failures of
// PriceQueryResult, never from a text.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prices/price_query.h"

namespace qlm {

// Why a region gave no price answer.
enum class RegionFailureKind {
  NoAnswer,        // the exchange failed: no status at all
  HttpStatus,      // a status other than 2xx (also 429 or 503 twice)
  NoPriceAnswer,   // a 2xx whose body is no "offerRatingResults" document
  Cancelled,       // a person stopped the query before its answer was in
  DeadlinePassed,  // the query's deadline passed before its answer was in
};
RegionFailureKind FailureKind(const RegionFailure& failure);

// As qlm says it: "no answer", "HTTP 500", "no price answer", "cancelled",
// "deadline passed".
std::string FailureReasonText(const RegionFailure& failure);
// As the window says it: "无应答", "HTTP 500", "无价格应答", "已取消", "已超时".
std::string FailureReasonChinese(const RegionFailure& failure);

// What a query left undone, kept with each row it wrote (or meant to write).
struct PriceQueryShortfall {
  std::vector<RegionFailure> failures;  // region order
  StopReason stopped = StopReason::None;
  bool Empty() const { return failures.empty(); }
  // Every region failed and no one stopped the query: nothing answered.
  bool NothingAnswered() const;
};

// The failures by reason, in the order each reason first fails, each with
// its regions' column titles: "台湾、香港: 无应答; 日本: HTTP 500". With
// `namesPerReason`, a reason names at most that many regions and counts
// the rest ("台湾、香港、韩国 等 21 个: 无应答"); 0 names them all.
std::string FailedRegionsText(std::span<const RegionFailure> failures, std::size_t namesPerReason = 0);

// The note put before the ranking in the label "price" of a row the query
// wrote: "" when every region answered;
//   "2 个区域查询失败 (台湾: 无应答; 日本: HTTP 500), 其单元格未更新"
//   "价格查询已取消, 20 个区域未查询, 其单元格未更新"
//   "价格查询超时, 3 个区域未查询, 其单元格未更新"
// (the last two followed by "; " and the first when regions also failed
// by themselves). The label names at most kNoteNamesPerReason regions a
// reason; its tooltip (`namesPerReason` 0) names them all.
inline constexpr std::size_t kNoteNamesPerReason = 6;
std::string ShortfallNote(const PriceQueryShortfall& shortfall, std::size_t namesPerReason = kNoteNamesPerReason);

// Between the note and the ranking in the label "price".
inline constexpr std::string_view kNoteSeparator = "  |  ";

// The message box when nothing answered (not when a person stopped the
// query: they know), titled kPriceNoticeTitle: a line a reason, "无应答: "
// and its regions, eight to a line.
inline constexpr std::string_view kNothingAnsweredPrefix = "价格查询失败, 没有区域应答:\r\n";
inline constexpr std::string_view kNothingAnsweredSuffix = "\r\n\r\n选中游戏的价格没有更新。";
std::string NothingAnsweredText(const PriceQueryShortfall& shortfall);

}  // namespace qlm
