#pragma once
// The subcommands of the qlm tool. Each one is a function with its own usage
// text; main.cpp only holds the table and the dispatch, so a new subcommand
// is one new file and one new table row.
#include <filesystem>
#include <functional>
#include <ostream>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rates/rate_fetch.h"

namespace qlm {
struct AppState;
}

namespace qlm::tool {

// Exit codes shared by every subcommand.
inline constexpr int kExitFound = 0;
inline constexpr int kExitNotFound = 1;
inline constexpr int kExitUsage = 2;
// A query that no server answered at all (qlm prices, qlm total).
inline constexpr int kExitNoAnswer = 3;

class Progress;
class CommandContext;

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // The progress line on `err` (drawn only on a terminal); lines written to
  // `err` while work runs on other threads go through progress.Line.
  Progress& progress;
};

struct Command {
  std::string_view name;
  std::string_view summary;  // one line for the overview
  std::string_view usage;    // full usage text, ending in a line break
  int (*run)(std::span<const std::string_view> args, Streams& io);
};

int RunJson(std::span<const std::string_view> args, Streams& io);
int RunXml(std::span<const std::string_view> args, Streams& io);
int RunCatalogue(std::span<const std::string_view> args, Streams& io);
int RunPrices(std::span<const std::string_view> args, Streams& io);
int RunRates(std::span<const std::string_view> args, Streams& io);
int RunTotal(std::span<const std::string_view> args, Streams& io);
int RunHistory(std::span<const std::string_view> args, Streams& io);
int RunWatch(std::span<const std::string_view> args, Streams& io);

extern const std::string_view kJsonUsage;
extern const std::string_view kXmlUsage;
extern const std::string_view kCatalogueUsage;
extern const std::string_view kPricesUsage;
extern const std::string_view kRatesUsage;
extern const std::string_view kTotalUsage;
extern const std::string_view kHistoryUsage;
extern const std::string_view kWatchUsage;

// The arguments after the subcommand's name, split into flags and positional
// arguments. "--" ends the options; "-" alone is a positional (standard input).
struct ParsedArgs {
  std::set<std::string_view> flags;
  std::vector<std::string_view> positionals;
  bool help = false;
};

// Splits `args`; false (with a message on io.err) for an option not in
// `allowed`. "--help" and "-h" set `help`.
bool ParseArgs(std::span<const std::string_view> args, const std::set<std::string_view>& allowed, ParsedArgs& parsed,
               Streams& io);

// Ends a usage error as GNU tools do: after the one line that says what is
// wrong, "Try 'qlm COMMAND --help'." (COMMAND empty: "Try 'qlm --help'.").
// The full usage is printed only for --help.
void SuggestHelp(std::ostream& err, std::string_view command);

// The subcommand a usage text is of: "prices" for "Usage: qlm prices ...".
std::string_view UsageCommand(std::string_view usage);

// Parses a subcommand's own arguments with `parse` (false on bad usage, with
// the reason on io.err; sets `help` for --help). The exit status when the
// command ends there: 2 for bad usage (the reason, then SuggestHelp, on
// io.err), 0 for --help (the usage on io.out); nothing when the command goes
// on.
template <typename Args, typename Parse>
std::optional<int> ParseOrExit(std::span<const std::string_view> args, Args& parsed, Parse parse,
                               std::string_view usage, Streams& io) {
  bool help = false;
  if (!parse(args, parsed, help, io)) {
    SuggestHelp(io.err, UsageCommand(usage));
    return kExitUsage;
  }
  if (help) {
    io.out << usage;
    return kExitFound;
  }
  return std::nullopt;
}

// Walks a subcommand's arguments in order: "--help" and "-h" set `help`;
// after "--" every argument is positional; an argument that is no option
// ("-" alone is one) goes to `positional`; an option named in `valued` goes
// to `option` with the argument after it. False, with the reason on io.err,
// for any other option, a missing value, or a callback's false.
bool WalkArguments(std::span<const std::string_view> args, std::span<const std::string_view> valued, bool& help,
                   Streams& io, const std::function<bool(std::string_view argument)>& positional,
                   const std::function<bool(std::string_view option, std::string_view value)>& option);

// What --format chooses.
enum class OutputFormat { Tsv, Json, Csv };
// "tsv", "json" or "csv" into `format`; false with the reason on io.err.
bool ReadOutputFormat(std::string_view value, OutputFormat& format, Streams& io);

// One field of a TSV line (tabs and line breaks as blanks) and one JSON
// string, written to `out`.
void WriteTsvField(std::ostream& out, std::string_view text);
void WriteJsonString(std::ostream& out, std::string_view text);

// The value of the option args[i], which moves `i` onto it. False, with the
// reason on io.err, when args[i] is no option that takes a value
// (`takesValue` says whether it is one) or nothing follows it.
bool TakeOptionValue(std::span<const std::string_view> args, std::size_t& i, bool takesValue, std::string_view& value,
                     Streams& io);

// The value of an option that names a host's base address (`option` is its
// name, `example` a valid value for the message): its normal form into
// `base`, or false with the reason on io.err when it is no http(s) address.
bool ReadBaseAddress(std::string_view option, std::string_view value, std::string_view example,
                     std::optional<std::string>& base, Streams& io);

// Readies `state` for a command that works on a data folder: `dataDir`, or
// the data folder ChooseDataFolder names (created on first use) when none is
// given, and the endpoints and network settings of its "QLM.ini". Refused
// settings keep their defaults and are reported on io.err.
void LoadDataFolderState(AppState& state, const std::optional<std::filesystem::path>& dataDir, Streams& io);

// The 24 rates fetched from provider 1 or 2 as "更新汇率" fetches them (the
// progress on a terminal), and with `save` saved as the window saves them:
// in DIR/QLM.ini (unless none was fetched) and in the price history.
struct FetchedRates {
  RateFetchResult result;
  std::filesystem::path settingsFile;
  bool saveFailed = false;  // QLM.ini could not be written
  bool historyLost = false;  // the save could be kept neither in QLM.sqlite nor beside it
  int queryDeadlineSeconds = 0;  // the fetch's deadline, for the message when it passed
};
FetchedRates FetchRatesForCommand(const CommandContext& context, int provider, bool save, Streams& io);
// "qlm: no rate for CODE..." on io.err when some rate was not fetched; the
// currencies whose page gave a number that is no rate, and those not
// fetched because the fetch was stopped, on lines of their own, one per
// reason ("qlm: no rate for USD (rate -0.14 out of range)", "qlm: no rate
// for KRW MYR (deadline passed)"), after a line that names the deadline when
// it passed.
void ReportFailedRates(const FetchedRates& fetched, Streams& io);

// Reads the whole of `file`, or standard input when it is empty or "-".
// False with a message on io.err when it cannot be read.
bool ReadInput(std::string_view file, Streams& io, std::string& bytes);

}  // namespace qlm::tool
