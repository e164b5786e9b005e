/*
 * Sorts each RegionFailure into one kind, and turns lists of failures into the texts a person
 * reads: a reason in English or Chinese, regions grouped by reason, a row's note, and the message
 * box shown when nothing answered. ByReason groups by the Chinese reason, so FailedRegionsText and
 * NothingAnsweredText list reasons in the same order. A stop of the query takes precedence over
 * whatever status a region had.
 */
#include "prices/price_query_failures.h"

#include <algorithm>

#include "support/http_request.h"
#include "support/region_table.h"

namespace qlm {
namespace {

std::string_view ColumnTitleOf(int regionIndex) {
  const RegionInfo* region = RegionByIndex(regionIndex);
  // An index RegionByIndex does not know is shown as "?".
  return region != nullptr ? region->columnTitle : std::string_view("?");
}

bool Stopped(const RegionFailure& failure) { return failure.stopped != StopReason::None; }

}  // namespace

RegionFailureKind FailureKind(const RegionFailure& failure) {
  // The query's end, not the server, is why such a region has no answer.
  if (failure.stopped == StopReason::Cancelled) return RegionFailureKind::Cancelled;
  if (failure.stopped == StopReason::DeadlinePassed) return RegionFailureKind::DeadlinePassed;
  // With no stop, a status of 0 means the exchange itself failed.
  if (failure.status == 0) return RegionFailureKind::NoAnswer;
  if (!HttpRequest::IsSuccess(failure.status)) return RegionFailureKind::HttpStatus;
  // A 2xx status that still reached this point as a failure means its body was no price document.
  return RegionFailureKind::NoPriceAnswer;
}

std::string FailureReasonText(const RegionFailure& failure) {
  switch (FailureKind(failure)) {
    case RegionFailureKind::NoAnswer:
      return "no answer";
    case RegionFailureKind::HttpStatus:
      return "HTTP " + std::to_string(failure.status);
    case RegionFailureKind::NoPriceAnswer:
      return "no price answer";
    case RegionFailureKind::Cancelled:
    case RegionFailureKind::DeadlinePassed:
      break;
  }
  // Both stop kinds take their text from StopReasonText of the failure's own reason.
  return std::string(StopReasonText(failure.stopped));
}

std::string FailureReasonChinese(const RegionFailure& failure) {
  switch (FailureKind(failure)) {
    case RegionFailureKind::NoAnswer:
      return "无应答";
    case RegionFailureKind::HttpStatus:
      return "HTTP " + std::to_string(failure.status);
    case RegionFailureKind::NoPriceAnswer:
      return "无价格应答";
    case RegionFailureKind::Cancelled:
      return "已取消";
    case RegionFailureKind::DeadlinePassed:
      return "已超时";
  }
  // Reached only for a kind outside the enum, which gives an empty string.
  return {};
}

bool PriceQueryShortfall::NothingAnswered() const {
  // A query that hit its deadline with all 24 regions failed still counts as nothing answered.
  // Only a person's cancel suppresses the message box.
  return failures.size() >= static_cast<std::size_t>(kRegionCount) && stopped != StopReason::Cancelled;
}

namespace {

// The failures by reason, in the order each reason first fails; regions in
// region order within.
std::vector<std::pair<std::string, std::vector<int>>> ByReason(std::span<const RegionFailure> failures) {
  std::vector<std::pair<std::string, std::vector<int>>> groups;
  for (const RegionFailure& failure : failures) {
    std::string reason = FailureReasonChinese(failure);
    // The key is the Chinese text, so HTTP 500 and HTTP 502 form two separate groups. The search
    // is linear over the groups found so far.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == reason; });
    if (group == groups.end()) {
      groups.emplace_back(std::move(reason), std::vector<int>{});
      group = groups.end() - 1;
    }
    group->second.push_back(failure.region);
  }
  return groups;
}

}  // namespace

std::string FailedRegionsText(std::span<const RegionFailure> failures, std::size_t namesPerReason) {
  const auto groups = ByReason(failures);
  std::string text;
  for (const auto& [reason, regions] : groups) {
    if (!text.empty()) text += "; ";
    // For example, 21 regions with namesPerReason 3 names three regions, then appends " 等 21 个".
    const std::size_t named = namesPerReason == 0 ? regions.size() : std::min(regions.size(), namesPerReason);
    for (std::size_t i = 0; i < named; ++i) {
      if (i > 0) text += "、";
      text += ColumnTitleOf(regions[i]);
    }
    if (named < regions.size()) text += " 等 " + std::to_string(regions.size()) + " 个";
    text += ": " + reason;
  }
  return text;
}

std::string ShortfallNote(const PriceQueryShortfall& shortfall, std::size_t namesPerReason) {
  if (shortfall.Empty()) return {};
  std::vector<RegionFailure> byThemselves;
  std::size_t notAsked = 0;
  for (const RegionFailure& failure : shortfall.failures) {
    // Regions lost to a stop are counted but not named.
    if (Stopped(failure)) {
      ++notAsked;
    } else {
      byThemselves.push_back(failure);
    }
  }
  std::string note;
  if (notAsked > 0) {
    // The wording follows the shortfall's own stop reason: anything other than DeadlinePassed
    // reads as cancelled.
    note = shortfall.stopped == StopReason::DeadlinePassed ? "价格查询超时, " : "价格查询已取消, ";
    note += std::to_string(notAsked) + " 个区域未查询";
  }
  if (!byThemselves.empty()) {
    if (!note.empty()) note += "; ";
    note += std::to_string(byThemselves.size()) + " 个区域查询失败 (" + FailedRegionsText(byThemselves, namesPerReason) + ")";
  }
  return note + ", 其单元格未更新";
}

std::string NothingAnsweredText(const PriceQueryShortfall& shortfall) {
  // A reason a line, its regions broken into lines a box can show whole.
  constexpr std::size_t kNamesPerLine = 8;
  std::string text(kNothingAnsweredPrefix);
  bool first = true;
  for (const auto& [reason, regions] : ByReason(shortfall.failures)) {
    if (!first) text += "\r\n";
    first = false;
    text += reason + ": ";
    for (std::size_t i = 0; i < regions.size(); ++i) {
      // The line breaks before every ninth, seventeenth and so on name, with the separator left at
      // the end of the line. For example, 20 regions give lines of 8, 8 and 4.
      if (i > 0) text += i % kNamesPerLine == 0 ? "、\r\n" : "、";
      text += ColumnTitleOf(regions[i]);
    }
  }
  return text + std::string(kNothingAnsweredSuffix);
}

}  // namespace qlm
