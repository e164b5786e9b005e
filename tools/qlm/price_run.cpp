#include "price_run.h"

#include <ostream>
#include <utility>

#include "rates/rate_panel.h"
#include "state/endpoint_settings.h"

namespace qlm::tool {

bool ReadPriceRunOption(std::string_view option, std::string_view value, PriceRunOptions& options, Streams& io) {
  if (option == "--store") return ReadBaseAddress(option, value, "https://api1.origin.com", options.store, io);
  options.dataDir = std::filesystem::path(value);
  return true;
}

bool QueryRun::Run(const PriceRunOptions& options, Streams& io) {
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
  historyOptions.offLog = [&io](const std::string& line) { io.err << "qlm: " << line << "\n"; };
  historyOptions.noticeInWindow = false;
  history = std::make_unique<PriceHistory>(state.dataFolder, std::move(historyOptions));
  context.recorder = history.get();

  WorkerThread run = StartPriceQuery(state, context, toolkit);
  if (run.joinable()) run.join();

  const std::vector<ShownMessage> messages = toolkit.Messages();
  for (const ShownMessage& message : messages) io.err << "message [" << message.title << "]: " << message.text << "\n";
  return messages.empty();
}

}  // namespace qlm::tool
