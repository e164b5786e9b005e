#pragma once
// The price query as the qlm subcommands run it: the offer ids given, the
// rates of DIR/QLM.ini, the program's own RunPriceQuery, and the run kept in
// the data folder's price history as the window keeps it. `qlm prices` and
// `qlm total` share it.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command.h"
#include "command_context.h"
#include "prices/price_query.h"
#include "prices/price_run_recorder.h"
#include "prices/price_table.h"
#include "rates/rate_set.h"

namespace qlm::tool {

struct PriceRunOptions : DataFolderOptions {
  std::vector<std::string> offerIds;
};

// --store and --data-dir, the options every query command takes, into
// `options`; false with the reason on io.err for a bad store address.
bool ReadPriceRunOption(std::string_view option, std::string_view value, PriceRunOptions& options, Streams& io);

struct QueryRun {
  RateSet rates;                          // of DIR/QLM.ini
  PriceTable table;                       // what this run filed
  std::optional<PriceQueryResult> result; // once it ran
  std::filesystem::path dataFolder;
  // Where the run went in the price history.
  RunKept kept = RunKept::Written;

  // Runs the query to its end and gives the command's exit status:
  //  - kExitNotFound when it was refused (a rate missing, too many ids):
  //    "message [TITLE]: TEXT" on io.err, as the window's message box says
  //    it, and the command prints nothing more;
  //  - kExitNoAnswer when no region answered: one line on io.err says so,
  //    after the reasons of the requests;
  //  - kExitFound otherwise; when some regions failed, one line on io.err
  //    names them with what went wrong.
  // On a terminal, io.progress shows the region being asked.
  int Run(const PriceRunOptions& options, Streams& io);
  // The command's exit status once it has printed `status`'s output:
  // kExitNotFound instead of kExitFound when an offer of `offerIds` was
  // listed by no region that answered (each named on io.err), or when the
  // run could be kept nowhere (Run said so on io.err).
  int Finish(int status, std::span<const std::string> offerIds, Streams& io) const;
};

}  // namespace qlm::tool
