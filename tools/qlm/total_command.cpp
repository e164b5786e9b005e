// qlm total: runs the price query for the offers named and prints, per
// region, what buying all of them there costs in yuan, as the window's
// "选中游戏合计" ranks it.
#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "command.h"
#include "reports/selected_games.h"
#include "reports/totals.h"
#include "price_run.h"

namespace qlm::tool {
namespace {

bool ParseTotalArgs(std::span<const std::string_view> args, PriceRunOptions& parsed, bool& help, Streams& io) {
  // Only these two options take a value; every other non-option argument becomes an offer id.
  static constexpr std::string_view kValued[] = {"--store", "--data-dir"};
  const bool read = WalkArguments(
      args, kValued, help, io,
      [&](std::string_view id) {
        // Ids are kept as given, duplicates included; RunTotal drops the repeats itself.
        parsed.offerIds.emplace_back(id);
        return true;
      },
      [&](std::string_view option, std::string_view value) { return ReadPriceRunOption(option, value, parsed, io); });
  if (!read) return false;
  // A help request needs no ids, so it is not turned into an error here.
  if (!help && parsed.offerIds.empty()) {
    io.err << "qlm: name at least one offer id\n";
    return false;
  }
  return true;
}

}  // namespace

const std::string_view kTotalUsage =
    "Usage: qlm total [--store URL] [--data-dir DIR] OFFERID...\n"
    "\n"
    "Runs the price query as qlm prices does and prints what the offers cost\n"
    "together in each region, in yuan: \"<column title><TAB><total>\" for each\n"
    "region where every offer has a price and a usable rate, cheapest first\n"
    "(equal totals in region order), then \"<column title><TAB>-<TAB><ids>\" for\n"
    "each other region in region order, <ids> being the offers lacking a price\n"
    "or a rate there, in the order given, joined by \",\". An id given twice\n"
    "counts once. Standard error says why a request got no answer and, last,\n"
    "which regions failed; on a terminal it shows the region being asked.\n"
    "\n"
    "  --store URL      the store API's base address (default: StoreApi of the\n"
    "                   [Endpoints] of DIR/QLM.ini, else https://api1.origin.com)\n"
    "  --data-dir DIR   folder of QLM.ini (default: the data folder qlm --help names)\n"
    "\n"
    "Exit status: 0 queried (also when some regions failed), 1 a message box\n"
    "(a rate missing, more than 300 ids), an offer id that no region lists\n"
    "(named on standard error) or the prices could not be kept in the history,\n"
    "2 bad usage, 3 no region answered.\n";

int RunTotal(std::span<const std::string_view> args, Streams& io) {
  PriceRunOptions parsed;
  if (const std::optional<int> exit = ParseOrExit(args, parsed, ParseTotalArgs, kTotalUsage, io)) return *exit;
  QueryRun run;
  const int status = run.Run(parsed, io);
  // With kExitNotFound from Run no totals are printed and that status is returned unchanged; any
  // other status still prints them.
  if (status == kExitNotFound) return status;
  // Each id once, in the order given; the price service answers no names.
  std::vector<SelectedGame> games;
  std::unordered_set<std::string> seen;
  for (const std::string& id : parsed.offerIds) {
    // insert().second is true only the first time an id is seen, so "a b a" yields the games a and
    // b, in that order.
    if (seen.insert(id).second) games.push_back({id, {}, {}});
  }
  io.out << TotalsLines(ComputeSelectionTotals(run.table, games, run.rates));
  // Finish is handed the ids exactly as given, repeats included, to turn the run's status into the
  // exit code.
  return run.Finish(status, parsed.offerIds, io);
}

}  // namespace qlm::tool
