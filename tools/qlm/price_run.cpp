#include "price_run.h"

#include <ostream>
#include <string>
#include <utility>

#include "progress.h"
#include "rates/rate_panel.h"
#include "window/region_table.h"
#include "state/endpoint_settings.h"
#include "support/http_request.h"

namespace qlm::tool {

bool ReadPriceRunOption(std::string_view option, std::string_view value, PriceRunOptions& options, Streams& io) {
  if (option == "--store") return ReadBaseAddress(option, value, "https://api1.origin.com", options.store, io);
  options.dataDir = std::filesystem::path(value);
  return true;
}

namespace {

// "TW (no answer)", "HK (HTTP 500)", "JP (no price answer)".
std::string FailureText(const RegionFailure& failure) {
  std::string text(RegionTable()[static_cast<std::size_t>(failure.region - 1)].countryCode);
  if (failure.status == 0) return text + " (no answer)";
  if (!HttpRequest::IsSuccess(failure.status)) return text + " (HTTP " + std::to_string(failure.status) + ")";
  return text + " (no price answer)";
}

}  // namespace

int QueryRun::Run(const PriceRunOptions& options, Streams& io) {
  LoadDataFolderState(state, options.dataDir, io);
  if (options.store) state.endpoints.storeApi = *options.store;

  toolkit.SetWaitsSkipped(true);
  toolkit.SetTextHistoryEnabled(false);
  RatePanel(toolkit, SettingsFilePath(state.dataFolder)).LoadRates();
  toolkit.SetChecked(options.modeButton, true);

  GameList& list = toolkit.List();
  rows.clear();
  rows.reserve(options.offerIds.size());
  for (const std::string& id : options.offerIds) rows.push_back(list.AppendRow(id));
  list.SetSelectedRows(rows);

  PriceHistoryOptions historyOptions;
  historyOptions.offLog = [&io](const std::string& line) { io.progress.Line("qlm: " + line); };
  historyOptions.noticeInWindow = false;
  history = std::make_unique<PriceHistory>(state.dataFolder, std::move(historyOptions));
  context.recorder = history.get();

  context.regionProgress = [&io](int region) {
    const RegionInfo& info = RegionTable()[static_cast<std::size_t>(region - 1)];
    io.progress.Update("qlm: asking the price service: " + std::string(info.countryCode) + " (" +
                           std::to_string(region) + " of " + std::to_string(kRegionCount) + ")",
                       true);
  };

  WorkerThread run = StartPriceQuery(state, context, toolkit);
  if (run.joinable()) run.join();
  io.progress.Clear();

  const std::vector<ShownMessage> messages = toolkit.Messages();
  for (const ShownMessage& message : messages) io.err << "message [" << message.title << "]: " << message.text << "\n";
  if (!messages.empty()) return kExitNotFound;

  const std::vector<RegionFailure>& failed = context.failedRegions;
  if (failed.size() >= static_cast<std::size_t>(kRegionCount)) {
    io.err << "qlm: no region answered the price query\n";
    return kExitNoAnswer;
  }
  if (!failed.empty()) {
    io.err << "qlm: " << failed.size() << " of " << kRegionCount << " regions failed: ";
    for (std::size_t i = 0; i < failed.size(); ++i) io.err << (i > 0 ? ", " : "") << FailureText(failed[i]);
    io.err << "\n";
  }
  return kExitFound;
}

}  // namespace qlm::tool
