// qlm rates: fetches the 24 exchange rates as "更新汇率" does (the same
// service, FetchRates) and prints them; --save stores the ones fetched in
// QLM.ini as the program does at the end of a fetch.
#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "command_context.h"
#include "history/price_history.h"
#include "progress.h"
#include "rates/rate_fetch.h"
#include "state/endpoint_settings.h"

namespace qlm::tool {
namespace {

struct RatesArgs : DataFolderOptions {
  int provider = 2;  // as the window opens: "汇率接口:IP138"
  std::optional<std::string> providerUrl;
  bool save = false;
};

// False, with the reason on io.err, for an argument that does not fit.
bool ParseRatesArgs(std::span<const std::string_view> args, RatesArgs& parsed, bool& help, Streams& io) {
  // Walks the arguments by index, so TakeOptionValue can step `i` past the value of an option that
  // takes one. A later --provider or --provider-url overrides an earlier one.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--save") {
      parsed.save = true;
      continue;
    }
    // Only these four options consume the next argument; TakeOptionValue is told which, so a stray
    // value for --save or --help is not swallowed.
    const bool takesValue = arg == "--provider" || arg == "--provider-url" || arg == "--data-dir" || arg == "--ca-file";
    std::string_view value;
    if (!TakeOptionValue(args, i, takesValue, value, io)) return false;
    if (arg == "--provider") {
      if (value != "1" && value != "2") {
        io.err << "qlm: --provider must be 1 or 2\n";
        return false;
      }
      // Stored as the 1-based number the usage shows; FetchRatesForCommand turns it into the
      // 0-based index the fetch wants.
      parsed.provider = value == "1" ? 1 : 2;
    } else if (arg == "--provider-url") {
      // On success the checked address lands in providerUrl; RunRates later puts it into the
      // endpoint of whichever provider was chosen, whatever order the two options came in.
      if (!ReadBaseAddress(arg, value, "http://qq.ip138.com", parsed.providerUrl, io)) return false;
    } else if (!ReadDataFolderOption(arg, value, parsed, io).value_or(false)) {
      return false;
    }
  }
  return true;
}

}  // namespace

const std::string_view kRatesUsage =
    "Usage: qlm rates [--provider 1|2] [--data-dir DIR] [--save]\n"
    "                 [--provider-url URL] [--ca-file FILE]\n"
    "\n"
    "Fetches the 24 exchange rates as the program's \"更新汇率\" does and prints\n"
    "them in region order, one line each: the currency code, a tab and the\n"
    "rate (units of the currency one yuan buys, two decimals at most; \"0\" when\n"
    "its page could not be had or gave no rate, or a rate outside 0.0001 to\n"
    "1000000). The codes of such currencies are also named on standard error.\n"
    "\n"
    "  --provider 1|2      1: \"汇率接口:123CHA\" (RateProvider1), 2: \"汇率接口:IP138\"\n"
    "                      (RateProvider2, the default, as the window opens)\n"
    "  --data-dir DIR      folder of QLM.ini (default: the data folder qlm --help\n"
    "                      names); its [Endpoints] name the providers' hosts\n"
    "  --save              then save as the window does: the rates fetched and\n"
    "                      today's date in section [EX] of DIR/QLM.ini (other lines,\n"
    "                      and the rate of a currency not fetched, are kept; with\n"
    "                      no rate fetched the file is not touched), and the save\n"
    "                      in the price history DIR/QLM.sqlite\n"
    "  --provider-url URL  the chosen provider's base address (default: its key\n"
    "                      in the [Endpoints] of DIR/QLM.ini)\n"
    "  --ca-file FILE      an extra CA bundle for HTTPS (default: CaFile of QLM.ini)\n"
    "\n"
    "On a terminal, standard error shows how many rates are in.\n"
    "\n"
    "Exit status: 0 every rate fetched (and saved), 1 some rate not fetched or the\n"
    "rates could not be saved, 2 bad usage.\n";

// Fetches every region's rate through FetchRates, showing the count so far on the progress line.
// With `save` it then writes the rates into QLM.ini and records the save in the price history.
// Failures are returned as flags for the caller to report.
FetchedRates FetchRatesForCommand(const CommandContext& context, int provider, bool save, Streams& io) {
  RateFetchRequest request;
  // The user's 1 or 2 becomes index 0 or 1: --provider 2 gives request.provider 1.
  request.provider = provider - 1;
  request.endpoints = context.endpoints;
  request.network = context.network;
  int fetchedCount = 0;
  FetchedRates fetched;
  // Copied so ReportFailedRates can name the deadline that was passed without needing the request.
  fetched.queryDeadlineSeconds = request.network.queryDeadlineSeconds;
  // Called once per region with its index and rate; a region with no rate leaves the count and the
  // line unchanged.
  fetched.result = FetchRates(request, [&](std::size_t k, const std::optional<std::string>& rate) {
    if (!rate) return;
    // With `force` every arrival is drawn, e.g. "qlm: exchange rates: USD (3 of 24)" when the
    // third rate to arrive is the one at USD's index.
    io.progress.Update("qlm: exchange rates: " + std::string(RateBoxTable()[k].code) + " (" +
                           std::to_string(++fetchedCount) + " of " + std::to_string(kRegionCount) + ")",
                       true);
  });
  // Cleared before anything else is written, so no stale progress line is left under the printed
  // rates or the error lines.
  io.progress.Clear();
  fetched.settingsFile = context.SettingsFile();
  if (!save) return fetched;

  // A failed write skips the history as well: nothing is recorded for a save that did not happen.
  if (!SaveFetchedRates(fetched.settingsFile, fetched.result, LocalToday())) {
    fetched.saveFailed = true;
    return fetched;
  }
  // Kept in the data folder's history as the window keeps its saves.
  if (fetched.result.AnyFetched() && fetched.result.provider != nullptr) {
    std::array<std::string, kRegionCount> saved;
    // Regions that were not fetched are recorded as empty strings, so the array always holds one
    // entry per region.
    for (std::size_t k = 0; k < saved.size(); ++k) saved[k] = fetched.result.rates[k].value_or(std::string());
    const std::unique_ptr<PriceHistory> history = context.OpenHistory();
    history->RecordRateSave(fetched.result.provider->name, saved);
    // Memory dies with this process: one more try, then it is lost.
    fetched.historyLost = history->LastKept() == RunKept::NotKept &&
                          (history->IsOff() || !history->Flush(kHistoryCloseWait));
  }
  return fetched;
}

void ReportFailedRates(const FetchedRates& fetched, Streams& io) {
  const RateFetchResult& result = fetched.result;
  if (result.stopped == StopReason::DeadlinePassed) {
    io.err << "qlm: the rate fetch passed its deadline (" << kNetworkSection
           << ".QueryDeadlineSeconds = " << fetched.queryDeadlineSeconds << ")\n";
  }
  // One line per reason: the pages that failed by themselves, those whose
  // number is no rate (by refusal, in the order first met), then those the
  // fetch's end left out.
  std::vector<std::string> reasons = {""};
  for (const std::string& refusal : result.refusals) {
    // Each refusal text is listed once, in the order of the first region that gave it.
    if (!refusal.empty() && std::find(reasons.begin(), reasons.end(), refusal) == reasons.end()) {
      reasons.push_back(refusal);
    }
  }
  // Stop reasons come last, so regions the fetch never reached are grouped after those that were
  // asked.
  for (const StopReason stop : {StopReason::Cancelled, StopReason::DeadlinePassed}) {
    reasons.emplace_back(StopReasonText(stop));
  }
  for (const std::string& reason : reasons) {
    std::vector<std::string_view> codes;
    for (std::size_t k = 0; k < result.rates.size(); ++k) {
      // A region's stop reason wins over its refusal text; the region is then listed only under
      // that stop.
      const std::string_view why =
          result.stops[k] != StopReason::None ? StopReasonText(result.stops[k]) : std::string_view(result.refusals[k]);
      // Fetched regions are never listed, whatever text they carry.
      if (!result.rates[k] && why == reason) codes.push_back(RateBoxTable()[k].code);
    }
    if (codes.empty()) continue;
    io.err << "qlm: no rate for";
    for (std::string_view code : codes) io.err << ' ' << code;
    if (!reason.empty()) io.err << " (" << reason << ')';
    io.err << "\n";
  }
}

int RunRates(std::span<const std::string_view> args, Streams& io) {
  RatesArgs parsed;
  // ParseOrExit returns an exit code when there is nothing more to do (help shown, or bad usage);
  // otherwise parsing succeeded.
  if (const std::optional<int> exit = ParseOrExit(args, parsed, ParseRatesArgs, kRatesUsage, io)) return *exit;

  CommandContext context(parsed, io);
  // Only the chosen provider's endpoint is replaced; the other keeps whatever the context loaded
  // from QLM.ini.
  if (parsed.providerUrl) {
    (parsed.provider == 1 ? context.endpoints.rateProvider1 : context.endpoints.rateProvider2) = *parsed.providerUrl;
  }

  const FetchedRates fetched = FetchRatesForCommand(context, parsed.provider, parsed.save, io);
  // Every region is printed, fetched or not; RateOrFailed supplies the "0" the usage describes for
  // a missing rate.
  for (std::size_t k = 0; k < RateBoxTable().size(); ++k) {
    io.out << RateBoxTable()[k].code << '\t' << fetched.result.RateOrFailed(k) << '\n';
  }
  ReportFailedRates(fetched, io);
  // A failed save outranks a failed history, which it prevents from being tried at all.
  if (fetched.saveFailed) {
    io.err << "qlm: cannot write " << fetched.settingsFile.string() << "\n";
    return kExitNotFound;
  }
  if (fetched.historyLost) {
    io.err << "qlm: the rates are saved in " << fetched.settingsFile.string()
           << ", but the price history could keep this save neither in " << kHistoryFileName << " nor beside it\n";
    return kExitNotFound;
  }
  // Reached only when the save, if asked for, went through; the status then depends only on
  // whether every region got a rate.
  return fetched.result.AllFetched() ? kExitFound : kExitNotFound;
}

}  // namespace qlm::tool
