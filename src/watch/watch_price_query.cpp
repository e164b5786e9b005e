/*
 * Connects the watch check to the program's price query. ServiceWatchBatchQuery returns a closure
 * that checks the rates first, runs one RunPriceQuery for the whole batch against a private table,
 * hands the run to the recorder, and converts the result with WatchBatchAnswerOf. The answer's
 * runInHistory follows whether the recorder wrote the run, and CheckWatchList uses that to decide
 * whether the batch's check is kept.
 */
#include "watch/watch_price_query.h"

#include <string>
#include <utility>
#include <vector>

#include "support/region_table.h"

namespace qlm {

WatchBatchAnswer WatchBatchAnswerOf(const PriceQueryResult& result) {
  WatchBatchAnswer answer;
  // The batch is unanswered only when failures reach the region count. With even one region
  // answering, it counts as answered, even if no price came back.
  if (result.failures.size() >= static_cast<std::size_t>(kRegionCount)) {
    answer.problem = "没有区域应答价格查询";
    return answer;
  }
  answer.answered = true;
  for (FiledPrice& filed : FiledPrices(result)) {
    // regionIndex is 1-based into the region table.
    const RegionInfo& region = RegionTable()[static_cast<std::size_t>(filed.regionIndex - 1)];
    PriceObservation price;
    price.timeUtc = result.timeUtc;
    price.offerId = std::move(filed.offerId);
    price.countryCode = region.countryCode;
    price.currency = region.currencyCode;
    price.priceText = std::move(filed.priceText);
    price.rateText = std::move(filed.rateText);
    price.cnyText = std::move(filed.cnyText);
    answer.prices.push_back(std::move(price));
  }
  return answer;
}

WatchBatchQuery ServiceWatchBatchQuery(const AppState& state, RateSet rates, PriceRunRecorder* recorder) {
  // `state` is captured by reference, so it must outlive the closure. `rates` is moved in, so
  // every batch uses the rates as they were when the query was made.
  return [&state, rates = std::move(rates), recorder](std::span<const std::string> offerIds) {
    WatchBatchAnswer refused;
    // The check runs before any request is sent; a refusal, such as a missing rate, becomes the
    // batch's problem.
    if (const std::optional<PriceQueryRefusal> refusal = CheckPriceQuery(rates, offerIds.size())) {
      refused.problem = std::string(RefusalText(*refusal));
      return refused;
    }
    PriceQueryRequest request;
    request.offerIds.assign(offerIds.begin(), offerIds.end());
    request.endpoints = state.endpoints;
    request.network = state.network;
    // Returns a copy of the closure's own rates. The request lives only during this call.
    request.rates = [&rates] { return rates; };
    // A batch's own cache: the list's cells are not the check's to change.
    PriceTable table;
    QueryRegion queryRegion;
    Expected<PriceQueryResult, PriceQueryRefusal> result = RunPriceQuery(request, table, queryRegion);
    if (!result) {
      refused.problem = std::string(RefusalText(result.error()));
      return refused;
    }
    RunKept kept = RunKept::Written;  // no recorder: no history to disagree with
    if (recorder != nullptr) {
      PriceRun run;
      run.filed = FiledPrices(*result);
      // No row of any list was written: nothing to mark.
      kept = recorder->RecordRun(run);
    }
    WatchBatchAnswer answer = WatchBatchAnswerOf(*result);
    // Any outcome other than Written marks the run as not kept, and then the check of the batch's
    // games is not kept either.
    answer.runInHistory = kept == RunKept::Written;
    return answer;
  };
}

}  // namespace qlm
