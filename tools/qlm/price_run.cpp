#include "price_run.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "history/price_history.h"
#include "progress.h"
#include "prices/price_run_recorder.h"
#include "rates/rate_panel.h"
#include "state/endpoint_settings.h"
#include "support/http_request.h"
#include "support/region_table.h"

namespace qlm::tool {

bool ReadPriceRunOption(std::string_view option, std::string_view value, PriceRunOptions& options, Streams& io) {
  return ReadDataFolderOption(option, value, options, io).value_or(false);
}

namespace {

// "TW (no answer)", "HK (HTTP 500)", "JP (no price answer)", "KR (deadline
// passed)", "KR (cancelled)".
std::string FailureText(const RegionFailure& failure) {
  std::string text(RegionTable()[static_cast<std::size_t>(failure.region - 1)].countryCode);
  // The query's end, not the server, is why such a region has no answer.
  if (failure.stopped != StopReason::None) return text + " (" + std::string(StopReasonText(failure.stopped)) + ")";
  if (failure.status == 0) return text + " (no answer)";
  if (!HttpRequest::IsSuccess(failure.status)) return text + " (HTTP " + std::to_string(failure.status) + ")";
  return text + " (no price answer)";
}

}  // namespace

int QueryRun::Run(const PriceRunOptions& options, Streams& io) {
  const CommandContext context(options, io);
  dataFolder = context.dataFolder;
  rates = RateSet::FromTexts(ReadRateTexts(context.SettingsFile()));
  if (const std::optional<PriceQueryRefusal> refusal = CheckPriceQuery(rates, options.offerIds.size())) {
    io.err << "message [" << kPriceNoticeTitle << "]: " << RefusalText(*refusal) << "\n";
    return kExitNotFound;
  }

  PriceQueryRequest request;
  request.offerIds = options.offerIds;
  request.endpoints = context.endpoints;
  request.network = context.network;
  request.rates = [this] { return rates; };
  QueryRegion queryRegion;
  Expected<PriceQueryResult, PriceQueryRefusal> answered =
      RunPriceQuery(request, table, queryRegion, [&io](int region) {
        const RegionInfo& info = RegionTable()[static_cast<std::size_t>(region - 1)];
        io.progress.Update("qlm: asking the price service: " + std::string(info.countryCode) + " (" +
                               std::to_string(region) + " of " + std::to_string(kRegionCount) + ")",
                           true);
      });
  if (!answered) {
    io.progress.Clear();
    io.err << "message [" << kPriceNoticeTitle << "]: " << RefusalText(answered.error()) << "\n";
    return kExitNotFound;
  }
  result = std::move(*answered);
  // Kept in the data folder's history, as the window keeps its runs.
  PriceRun run;
  run.filed = FiledPrices(*result);
  {
    const std::unique_ptr<PriceHistory> history = context.OpenHistory();
    kept = history->RecordRun(run);
    // Memory dies with this process: one more try, then it is lost.
    if (kept == RunKept::NotKept && !history->IsOff() && history->Flush(kHistoryCloseWait)) kept = RunKept::Written;
  }
  io.progress.Clear();
  if (kept == RunKept::NotKept) {
    io.err << "qlm: this query's prices were not kept: the price history could keep them neither in "
           << kHistoryFileName << " nor beside it\n";
  }

  const std::vector<RegionFailure>& failed = result->failures;
  if (result->stopped == StopReason::DeadlinePassed) {
    io.err << "qlm: the price query passed its deadline (" << kNetworkSection
           << ".QueryDeadlineSeconds = " << context.network.queryDeadlineSeconds << ")\n";
  }
  const bool noneAnswered = failed.size() >= static_cast<std::size_t>(kRegionCount);
  // When none answered and every request went unanswered, the lines of the
  // requests have said why; an answer refused for its status or its content
  // has no such line, so then the regions are named with their reasons.
  const bool eachSaidWhy = std::all_of(failed.begin(), failed.end(), [](const RegionFailure& failure) {
    return failure.status == 0 && failure.stopped == StopReason::None;
  });
  if (!failed.empty() && (!noneAnswered || !eachSaidWhy)) {
    io.err << "qlm: " << failed.size() << " of " << kRegionCount << " regions failed: ";
    for (std::size_t i = 0; i < failed.size(); ++i) io.err << (i > 0 ? ", " : "") << FailureText(failed[i]);
    io.err << "\n";
  }
  if (noneAnswered) {
    io.err << "qlm: no region answered the price query\n";
    return kExitNoAnswer;
  }
  return kExitFound;
}

int QueryRun::Finish(int status, std::span<const std::string> offerIds, Streams& io) const {
  if (status != kExitFound) return status;
  bool unlisted = false;
  std::unordered_set<std::string_view> named;
  for (const std::string& id : offerIds) {
    // Cells left empty are no answer: say which ids no region knows.
    if (result->Find(id) != nullptr || !named.insert(id).second) continue;
    io.err << "qlm: no region lists " << id << "\n";
    unlisted = true;
  }
  return unlisted || kept == RunKept::NotKept ? kExitNotFound : kExitFound;
}

}  // namespace qlm::tool
