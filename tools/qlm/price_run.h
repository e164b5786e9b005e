#pragma once
// The price query as the qlm subcommands run it: an in-memory window whose
// list holds one selected row per offer id given, the rates of DIR/QLM.ini,
// and the program's own query worker, recorded in the
// data folder's price history. `qlm prices` and `qlm total` share it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "history/price_history.h"
#include "prices/price_query.h"
#include "state/app_state.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm::tool {

struct PriceRunOptions {
  std::optional<std::string> store;
  std::optional<std::filesystem::path> dataDir;
  std::string_view modeButton = kRmbOnlyButton;
  std::vector<std::string> offerIds;
};

// --store and --data-dir, the options every query command takes, into
// `options`; false with the reason on io.err for a bad store address.
bool ReadPriceRunOption(std::string_view option, std::string_view value, PriceRunOptions& options, Streams& io);

struct QueryRun {
  AppState state;
  MemoryToolkit toolkit;
  PriceQueryContext context;
  std::vector<int> rows;  // one per id given, in order
  // The run is kept in the data folder's history, as the window keeps it.
  std::unique_ptr<PriceHistory> history;

  // Runs the query to its end and gives the command's exit status:
  //  - kExitNotFound when a message box refused it (a rate missing, too many
  //    ids): the messages are then on io.err as "message [TITLE]: TEXT" and
  //    the command prints nothing more;
  //  - kExitNoAnswer when no region answered: one line on io.err says so,
  //    after the reasons of the requests;
  //  - kExitFound otherwise; when some regions failed, one line on io.err
  //    names them with what went wrong.
  // On a terminal, io.progress shows the region being asked.
  int Run(const PriceRunOptions& options, Streams& io);
};

}  // namespace qlm::tool
