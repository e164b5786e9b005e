// qlm rates: fetches the 24 exchange rates as "更新汇率" does (the same code,
// on the in-memory window) and prints them; --save stores them in QLM.ini as
// the program does at the end of a fetch.
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "command.h"
#include "progress.h"
#include "history/price_history.h"
#include "rates/rate_fetch.h"
#include "rates/rate_panel.h"
#include "state/app_state.h"
#include "state/endpoint_settings.h"
#include "window/forwarding_toolkit.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm::tool {
namespace {

struct RatesArgs {
  int provider = 2;  // as the window opens: "汇率接口:IP138"
  std::optional<std::string> providerUrl;
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> caFile;
  bool save = false;
};

// False, with the reason on io.err, for an argument that does not fit.
bool ParseRatesArgs(std::span<const std::string_view> args, RatesArgs& parsed, bool& help, Streams& io) {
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
    const bool takesValue = arg == "--provider" || arg == "--provider-url" || arg == "--data-dir" || arg == "--ca-file";
    std::string_view value;
    if (!TakeOptionValue(args, i, takesValue, value, io)) return false;
    if (arg == "--provider") {
      if (value != "1" && value != "2") {
        io.err << "qlm: --provider must be 1 or 2\n";
        return false;
      }
      parsed.provider = value == "1" ? 1 : 2;
    } else if (arg == "--provider-url") {
      if (!ReadBaseAddress(arg, value, "http://qq.ip138.com", parsed.providerUrl, io)) return false;
    } else if (arg == "--data-dir") {
      parsed.dataDir = std::filesystem::path(value);
    } else {
      parsed.caFile = std::filesystem::path(value);
    }
  }
  return true;
}

// The fetch's window, watched for the rate boxes it fills (in region order)
// to show how many rates are in.
class RateProgressToolkit : public ForwardingToolkit {
 public:
  RateProgressToolkit(Toolkit& inner, Progress& progress) : ForwardingToolkit(inner), progress_(progress) {}

  void SetText(std::string_view name, std::string_view text) override {
    ForwardingToolkit::SetText(name, text);
    for (const RateBoxRow& row : RateBoxTable()) {
      if (row.editBox != name) continue;
      progress_.Update("qlm: exchange rates: " + std::string(row.code) + " (" + std::to_string(++filled_) + " of " +
                           std::to_string(kRegionCount) + ")",
                       true);
      break;
    }
  }

 private:
  Progress& progress_;
  int filled_ = 0;
};

}  // namespace

const std::string_view kRatesUsage =
    "Usage: qlm rates [--provider 1|2] [--data-dir DIR] [--save]\n"
    "                 [--provider-url URL] [--ca-file FILE]\n"
    "\n"
    "Fetches the 24 exchange rates as the program's \"更新汇率\" does and prints\n"
    "them in region order, one line each: the currency code, a tab and the\n"
    "rate (units of the currency one yuan buys, two decimals at most; \"0\" when\n"
    "its page could not be had or read).\n"
    "\n"
    "  --provider 1|2      1: \"汇率接口:123CHA\" (RateProvider1), 2: \"汇率接口:IP138\"\n"
    "                      (RateProvider2, the default, as the window opens)\n"
    "  --data-dir DIR      folder of QLM.ini (default: the data folder qlm --help\n"
    "                      names); its [Endpoints] name the providers' hosts\n"
    "  --save              then save the rates and today's date in section [EX] of\n"
    "                      DIR/QLM.ini as the program does (other lines are kept),\n"
    "                      and the save in the price history DIR/QLM.sqlite\n"
    "  --provider-url URL  the chosen provider's base address (default: its key\n"
    "                      in the [Endpoints] of DIR/QLM.ini)\n"
    "  --ca-file FILE      an extra CA bundle for HTTPS (default: CaFile of QLM.ini)\n"
    "\n"
    "On a terminal, standard error shows how many rates are in.\n"
    "\n"
    "Exit status: 0 all fetched (and saved), 1 some currency failed (or the\n"
    "rates could not be saved), 2 bad usage.\n";

int RunRates(std::span<const std::string_view> args, Streams& io) {
  RatesArgs parsed;
  if (const std::optional<int> exit = ParseOrExit(args, parsed, ParseRatesArgs, kRatesUsage, io)) return *exit;

  AppState state;
  LoadDataFolderState(state, parsed.dataDir, io);
  const std::filesystem::path settingsFile = SettingsFilePath(state.dataFolder);
  if (parsed.providerUrl) {
    (parsed.provider == 1 ? state.endpoints.rateProvider1 : state.endpoints.rateProvider2) = *parsed.providerUrl;
  }
  if (parsed.caFile) state.endpoints.caFile = parsed.caFile->string();

  MemoryToolkit toolkit;
  toolkit.SetTextHistoryEnabled(false);
  toolkit.SetSelectedIndex(kRateProviderBox, parsed.provider - 1);

  // Saved below, so that a failed save can be told apart.
  RateFetchContext context = RateFetchContextOf(state);
  context.save = false;
  RateProgressToolkit watched(toolkit, io.progress);
  FetchRates(context, watched);
  io.progress.Clear();

  for (const RateBoxRow& row : RateBoxTable()) io.out << row.code << '\t' << toolkit.Text(row.editBox) << '\n';
  if (parsed.save && !RatePanel(toolkit, settingsFile).SaveRates()) {
    io.err << "qlm: cannot write " << settingsFile.string() << "\n";
    return kExitNotFound;
  }
  if (parsed.save) {
    // Kept in the data folder's history as the window keeps its saves.
    PriceHistoryOptions historyOptions;
    historyOptions.offLog = [&io](const std::string& line) { io.err << "qlm: " << line << "\n"; };
    std::array<std::string, kRegionCount> saved;
    for (std::size_t k = 0; k < saved.size(); ++k) saved[k] = toolkit.Text(RateBoxTable()[k].editBox);
    if (const RateProvider* provider = RateProviderAt(parsed.provider - 1)) {
      PriceHistory(state.dataFolder, std::move(historyOptions)).RatesSaved(provider->name, saved, toolkit);
    }
  }
  return kExitFound;
}

}  // namespace qlm::tool
