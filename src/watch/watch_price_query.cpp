#include "watch/watch_price_query.h"

#include <utility>
#include <vector>

#include "prices/cny_text.h"
#include "support/number_text.h"
#include "support/worker_thread.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {

WatchBatchAnswer WatchBatchAnswerOf(const PriceQueryContext& context,
                                    const std::array<std::string, kRegionCount>& rateTexts) {
  WatchBatchAnswer answer;
  if (context.failedRegions.size() >= static_cast<std::size_t>(kRegionCount)) {
    answer.problem = "没有区域应答价格查询";
    return answer;
  }
  answer.answered = true;
  std::array<float, kRegionCount> rates{};
  for (std::size_t k = 0; k < rates.size(); ++k) rates[k] = TextToSingle(rateTexts[k]);
  for (const PriceRecord& record : context.priceTable.Records()) {
    for (const RegionInfo& region : RegionTable()) {
      const auto k = static_cast<std::size_t>(region.index - 1);
      if (record.prices[k].empty()) continue;  // not listed by this region
      PriceObservation price;
      price.timeUtc = record.filedUtc[k];
      price.offerId = record.offerId;
      price.countryCode = region.countryCode;
      price.currency = region.currencyCode;
      price.priceText = record.prices[k];
      price.rateText = rateTexts[k];
      price.cnyText = CnyText(price.priceText, rates[k]);
      answer.prices.push_back(std::move(price));
    }
  }
  return answer;
}

WatchBatchQuery InMemoryWatchBatchQuery(const AppState& state, std::array<std::string, kRegionCount> rateTexts,
                                        PriceRunRecorder* recorder) {
  return [&state, rateTexts = std::move(rateTexts), recorder](std::span<const std::string> offerIds) {
    MemoryToolkit toolkit;
    toolkit.SetWaitsSkipped(true);
    toolkit.SetTextHistoryEnabled(false);
    for (const RegionInfo& region : RegionTable()) {
      toolkit.SetText(region.rateBox, rateTexts[static_cast<std::size_t>(region.index - 1)]);
    }
    toolkit.SetChecked(kRmbOnlyButton, true);
    GameList& list = toolkit.List();
    std::vector<int> rows;
    rows.reserve(offerIds.size());
    for (const std::string& id : offerIds) rows.push_back(list.AppendRow(id));
    list.SetSelectedRows(rows);

    PriceQueryContext context;
    context.recorder = recorder;
    WorkerThread run = StartPriceQuery(state, context, toolkit);
    if (!run.joinable()) {
      // Refused before anything was asked; its message box says why.
      WatchBatchAnswer refused;
      const std::vector<ShownMessage> messages = toolkit.Messages();
      refused.problem = messages.empty() ? std::string("价格查询未能开始") : messages.front().text;
      return refused;
    }
    run.join();
    return WatchBatchAnswerOf(context, rateTexts);
  };
}

}  // namespace qlm
