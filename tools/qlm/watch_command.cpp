// qlm watch: the watch list of the data folder's QLM.sqlite, the same one
// the window's "关注列表..." shows: add, remove, list and check games.
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalogue/catalogue_load.h"
#include "command.h"
#include "history/history_database.h"
#include "history/history_types.h"
#include "offer_names.h"
#include "price_run.h"
#include "state/app_state.h"
#include "support/record_text.h"
#include "support/region_table.h"
#include "watch/desktop_notification.h"
#include "watch/watch_check.h"
#include "watch/watch_list.h"
#include "watch/watch_price_query.h"

namespace qlm::tool {
namespace {

// Which subcommand runs; chosen by the first argument.
enum class WatchAction { Add, Remove, List, Check };

struct WatchArgs {
  WatchAction action = WatchAction::List;
  // Duplicates are dropped while parsing, keeping the first occurrence.
  std::vector<std::string> offerIds;  // in order, each once
  // Set only by add's --below, already checked to be a positive yuan amount.
  std::optional<double> below;
  std::optional<std::filesystem::path> catalogue;
  std::optional<std::filesystem::path> dataDir;
  // List only; CSV is refused while parsing, so this is TSV or JSON.
  OutputFormat format = OutputFormat::Tsv;
  std::optional<std::string> store;  // check: --store URL
  // Check only: fetch and save the rates before asking for prices.
  bool fetchRates = false;
  bool notify = false;
  bool force = false;  // add: also ids the catalogue does not list
};

// The action must come first; help is recognised only in that first place, before any action.
bool ParseWatchArgs(std::span<const std::string_view> args, WatchArgs& parsed, bool& help, Streams& io) {
  if (args.empty()) {
    io.err << "qlm: watch needs add, remove, list or check\n";
    return false;
  }
  const std::string_view action = args.front();
  if (action == "--help" || action == "-h") {
    help = true;
    return true;
  }
  // The options that take a value depend on the action, so for example --below given to remove is
  // not read as taking a value.
  std::vector<std::string_view> valued = {"--data-dir"};
  if (action == "add") {
    parsed.action = WatchAction::Add;
    valued.insert(valued.end(), {"--below", "--catalogue"});
  } else if (action == "remove") {
    parsed.action = WatchAction::Remove;
  } else if (action == "list") {
    parsed.action = WatchAction::List;
    valued.push_back("--format");
  } else if (action == "check") {
    parsed.action = WatchAction::Check;
    valued.push_back("--store");
  } else {
    io.err << "qlm: watch needs add, remove, list or check, not " << action << "\n";
    return false;
  }
  // The switches of check and add take no value; the rest is walked as usual.
  std::vector<std::string_view> rest;
  bool optionsDone = false;
  for (const std::string_view arg : args.subspan(1)) {
    // From "--" on, nothing is taken as a switch; the "--" itself is still passed on in `rest` for
    // WalkArguments.
    optionsDone = optionsDone || arg == "--";
    // --fetch-rates and --notify are caught only for check and --force only for add; for any other
    // action they are left in `rest` for WalkArguments.
    if (!optionsDone && parsed.action == WatchAction::Check && (arg == "--fetch-rates" || arg == "--notify")) {
      (arg == "--notify" ? parsed.notify : parsed.fetchRates) = true;
      continue;
    }
    if (!optionsDone && parsed.action == WatchAction::Add && arg == "--force") {
      parsed.force = true;
      continue;
    }
    rest.push_back(arg);
  }
  std::unordered_set<std::string> seen;
  const bool read = WalkArguments(
      rest, valued, help, io,
      [&](std::string_view id) {
        // List and check name no offers, so any id given to them is an error.
        if (parsed.action == WatchAction::List || parsed.action == WatchAction::Check) {
          io.err << "qlm: unexpected argument " << id << "\n";
          return false;
        }
        if (id.empty()) {
          io.err << "qlm: an offer id cannot be empty\n";
          return false;
        }
        // A repeated id is accepted but added once, e.g. "a b a" gives a and b.
        if (seen.insert(std::string(id)).second) parsed.offerIds.emplace_back(id);
        return true;
      },
      [&](std::string_view option, std::string_view value) {
        if (option == "--format") {
          if (!ReadOutputFormat(value, parsed.format, io)) return false;
          // ReadOutputFormat also knows CSV, which the list does not offer.
          if (parsed.format == OutputFormat::Csv) {
            io.err << "qlm: --format must be tsv or json\n";
            return false;
          }
        } else if (option == "--below") {
          const TargetText target = ReadTargetText(value);
          // An amount that fails to parse, or that parses to no target, is refused.
          if (!target.valid || !target.targetCny) {
            io.err << "qlm: --below needs an amount of yuan above 0, such as 45.5, not " << value << "\n";
            return false;
          }
          parsed.below = target.targetCny;
        } else if (option == "--catalogue") {
          parsed.catalogue = std::filesystem::path(value);
        } else if (option == "--store") {
          // ReadBaseAddress does its own checking and reporting, so its answer is returned
          // directly.
          return ReadBaseAddress(option, value, "https://api1.origin.com", parsed.store, io);
        } else {
          // The only valued option left for any action is --data-dir.
          parsed.dataDir = std::filesystem::path(value);
        }
        return true;
      });
  if (!read) return false;
  // Add and remove need ids, list and check take none; a help request needs none either.
  if (!help && (parsed.action == WatchAction::Add || parsed.action == WatchAction::Remove) &&
      parsed.offerIds.empty()) {
    io.err << "qlm: name at least one offer id\n";
    return false;
  }
  return true;
}

// An empty string stands for no time, which Fields turns into a missing field.
std::string Timestamp(std::optional<std::int64_t> timeUtc) { return timeUtc ? FormatUtcTimestamp(*timeUtc) : ""; }

// Empty when there is no query, the query has no cheapest price, or the region index is not in the
// region table.
std::string ColumnTitle(const std::optional<QueriedPrice>& query) {
  if (!query || !query->cheapest) return {};
  const RegionInfo* region = RegionByIndex(query->cheapest->regionIndex);
  return region != nullptr ? std::string(region->columnTitle) : std::string();
}

// The fields of one game, in the order the usage names them; nullopt for none.
std::vector<std::optional<std::string>> Fields(const WatchedGame& game) {
  // Gives "target", "low", "target,low" or the empty string, which becomes no field.
  std::string marks;
  if (game.status.targetReached) marks = "target";
  if (game.status.newLow) marks += marks.empty() ? "low" : ",low";
  // A latest query without a cheapest price yields no yuan field, while its time is still shown.
  const bool priced = game.latest && game.latest->cheapest;
  auto some = [](std::string text) -> std::optional<std::string> {
    if (text.empty()) return std::nullopt;
    return text;
  };
  // Twelve fields in the order of kFieldNames; the two lists must change together, since WriteList
  // pairs them by index.
  return {game.entry.offerId,
          some(game.entry.name),
          game.entry.targetCny ? std::optional(FormatCny(*game.entry.targetCny)) : std::nullopt,
          FormatUtcTimestamp(game.entry.addedUtc),
          some(Timestamp(game.entry.lastCheckUtc)),
          some(Timestamp(game.latest ? std::optional(game.latest->timeUtc) : std::nullopt)),
          some(ColumnTitle(game.latest)),
          priced ? std::optional(game.latest->cheapest->cnyText) : std::nullopt,
          game.low ? std::optional(game.low->cheapest->cnyText) : std::nullopt,
          some(ColumnTitle(game.low)),
          some(Timestamp(game.low ? std::optional(game.low->timeUtc) : std::nullopt)),
          some(marks)};
}

// JSON keys, matched by index to the fields Fields returns.
constexpr std::string_view kFieldNames[] = {"offerId",        "name",        "target", "added",     "lastCheck",
                                            "latestQuery",    "cheapestRegion", "cheapestCny", "lowCny", "lowRegion",
                                            "lowTime",        "marks"};

// Builds the whole output in one string and writes it once at the end.
void WriteList(std::ostream& out, const std::vector<WatchedGame>& games, OutputFormat format) {
  std::string text;
  if (format == OutputFormat::Json) text += '[';
  for (std::size_t g = 0; g < games.size(); ++g) {
    const std::vector<std::optional<std::string>> fields = Fields(games[g]);
    if (format == OutputFormat::Json) {
      // Each object starts on its own line after the "[", e.g. "[\n{...},\n{...}\n]\n"; an empty
      // list is written as "[]\n".
      text += g > 0 ? ",\n{" : "\n{";
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (f > 0) text += ',';
        AppendOutputJsonString(text, kFieldNames[f]);
        text += ':';
        if (fields[f]) {
          AppendOutputJsonString(text, *fields[f]);
        } else {
          text += "null";
        }
      }
      text += '}';
      continue;
    }
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (f > 0) text += '\t';
      // In TSV a missing field is an empty one, so every line has exactly eleven tabs.
      AppendTsvField(text, fields[f].value_or(""));
    }
    text += '\n';
  }
  if (format == OutputFormat::Json) text += games.empty() ? "]\n" : "\n]\n";
  out << text;
}

// Reports the database's own failure message for the file and returns the exit status for an
// unusable history.
int DatabaseFailed(const std::filesystem::path& file, const HistoryDatabase& db, Streams& io) {
  io.err << "qlm: " << file.string() << ": " << db.FailureMessage() << "\n";
  return kExitNotFound;
}

// The check's batches through qlm's price query (QueryRun: the data folder's
// rates and endpoints, the run kept in its history, the reasons of failed
// requests on standard error). The one place the check meets qlm's query.
// `lost` becomes true when a batch's prices could be kept nowhere.
WatchBatchQuery QlmWatchBatchQuery(const WatchArgs& parsed, Streams& io, bool& lost) {
  // The lambda holds references to parsed, io and lost, so it may only run while RunCheck's locals
  // are alive, as they are through CheckWatchList.
  return [&parsed, &io, &lost](std::span<const std::string> offerIds) {
    PriceRunOptions options;
    options.store = parsed.store;
    options.dataDir = parsed.dataDir;
    options.offerIds.assign(offerIds.begin(), offerIds.end());
    QueryRun run;
    // Each batch is a full qlm price run, with the data folder's rates and endpoints read again
    // each time.
    if (run.Run(options, io) == kExitNotFound) {
      WatchBatchAnswer refused;
      // A refused run becomes an answer with a problem text; run.result is not read after it.
      refused.problem = "the price query was refused";
      return refused;
    }
    // A run without a result gives a default answer.
    if (!run.result) return WatchBatchAnswer{};
    WatchBatchAnswer answer = WatchBatchAnswerOf(*run.result);
    // Only prices actually written to the history let the check of this batch be kept.
    answer.runInHistory = run.kept == RunKept::Written;
    // Once any batch's prices are lost, `lost` stays true for the rest of the check.
    lost = lost || run.kept == RunKept::NotKept;
    return answer;
  };
}

// Ten seconds of waiting on a busy database before giving up.
constexpr std::chrono::milliseconds kCheckBusyTimeout{10000};

int RunCheck(const WatchArgs& parsed, const std::filesystem::path& file, Streams& io) {
  std::error_code error;
  // Nothing watched: nothing to ask, and no empty database left behind.
  if (!std::filesystem::exists(file, error)) {
    io.err << "qlm: the watch list is empty\n";
    return kExitFound;
  }
  // Nobody waits at a terminal for the timer's check: it may wait longer for
  // a window that is writing a query's prices than the window itself would.
  HistoryOpenOptions options;
  options.busyTimeout = kCheckBusyTimeout;
  HistoryDatabase db(file, options);
  // A database that did not open and an entry read that failed both end in the same failure
  // report.
  const std::optional<std::vector<WatchEntry>> entries = db.IsOpen() ? db.WatchEntries() : std::nullopt;
  if (!entries) return DatabaseFailed(file, db, io);
  if (entries->empty()) {
    io.err << "qlm: the watch list is empty\n";
    return kExitFound;
  }

  if (parsed.fetchRates) {
    // As the window's "更新汇率" opens: provider 2. What is not fetched keeps
    // the rate saved before, and the check goes on with it.
    DataFolderOptions folder;
    folder.dataDir = parsed.dataDir;
    // A context is built from the data folder alone; the rates are always saved, so the batches
    // below read the new ones from QLM.ini.
    const FetchedRates fetched = FetchRatesForCommand(CommandContext(folder, io), 2, /*save=*/true, io);
    ReportFailedRates(fetched, io);
    // Unlike qlm rates, a failed save does not stop the check: the rates saved before are used.
    if (fetched.saveFailed) io.err << "qlm: cannot write " << fetched.settingsFile.string() << "\n";
  }

  bool lost = false;
  // CheckWatchList runs the batches through QlmWatchBatchQuery and compares their answers with the
  // history at the current UTC time.
  const WatchCheckResult result = CheckWatchList(db, *entries, QlmWatchBatchQuery(parsed, io, lost), NowUtc());
  std::string lines;
  for (const WatchAlert& alert : result.alerts) lines += WatchAlertLine(alert);
  io.out << lines;
  // The alert lines are fully written out before any notification is sent.
  io.out.flush();
  if (parsed.notify) {
    // Notification problems come back as lines on standard error, prefixed "qlm: ".
    NotifyWatchAlerts(result.alerts, [&io](const std::string& line) { io.err << "qlm: " << line << "\n"; });
  }
  // Checked in order: a history failure, then no batch answered (exit 3), then warnings about
  // partial results, and last whether prices were lost.
  if (result.failure != HistoryFailure::None) {
    io.err << "qlm: " << file.string() << ": " << result.failureMessage << "\n";
    return kExitNotFound;
  }
  if (result.answeredBatches == 0) {
    io.err << "qlm: nothing could be queried\n";
    return kExitNoAnswer;
  }
  // Some batches unanswered is only a warning; the exit status does not change for it.
  if (result.answeredBatches < result.batches) {
    io.err << "qlm: " << result.batches - result.answeredBatches << " of " << result.batches
           << " batches got no answer; their games were not checked\n";
  }
  if (result.uncheckedGames > 0) {
    // The history said where their prices went (waiting beside it, or lost).
    io.err << "qlm: the check of " << result.uncheckedGames << " of " << result.checkedGames
           << " games is not kept, since their prices are not in the history yet: they are checked again next time\n";
  }
  // Lost prices give 1 even though the alerts were printed.
  return lost ? kExitNotFound : kExitFound;
}

}  // namespace

const std::string_view kWatchUsage =
    "Usage: qlm watch add [--below CNY] [--catalogue FILE] [--force]\n"
    "                     [--data-dir DIR] OFFERID...\n"
    "       qlm watch remove [--data-dir DIR] OFFERID...\n"
    "       qlm watch list [--format tsv|json] [--data-dir DIR]\n"
    "       qlm watch check [--fetch-rates] [--notify] [--store URL]\n"
    "                       [--data-dir DIR]\n"
    "\n"
    "The watch list in DIR/QLM.sqlite, which the window's \"关注列表...\" shows:\n"
    "games whose price in their cheapest region, in yuan, is watched. A price is\n"
    "news when it is at or below the game's target, or lower than the cheapest of\n"
    "every earlier query of the game.\n"
    "\n"
    "  add     puts the offers on the list. An offer on it already is left as it\n"
    "          is, and standard error says so: to change a target, edit it in the\n"
    "          window, or remove the offer and add it again. The name kept is the\n"
    "          one the catalogue gives (--catalogue FILE, else the data folder's\n"
    "          origin_data.json when there is one). An id the catalogue does not\n"
    "          list is refused unless --force; without a catalogue every id is\n"
    "          added, with a warning.\n"
    "  remove  takes the offers off the list; standard error names those that\n"
    "          were not on it.\n"
    "  list    prints the list in the order added, with what the price history\n"
    "          knows of each game. TSV (the default): one line per game, without\n"
    "          a header, twelve fields separated by tabs: offer id, name, target\n"
    "          (yuan), added, last check, latest query, its cheapest region (the\n"
    "          column title), its yuan, the all-time low in yuan, its region, its\n"
    "          time, and the marks (target, low, or target,low: what holds for\n"
    "          the latest query). Times are ISO 8601 in UTC. A field with nothing\n"
    "          to say is empty. JSON: an array of objects with the fields offerId,\n"
    "          name, target, added, lastCheck, latestQuery, cheapestRegion,\n"
    "          cheapestCny, lowCny, lowRegion, lowTime and marks (null for none).\n"
    "  check   asks the price of every game on the list, as the window's price\n"
    "          query does (in batches of at most 300, with the rates of\n"
    "          DIR/QLM.ini), keeps the answers in the price history, and prints\n"
    "          one line per game whose price is news:\n"
    "          \"<offer id><TAB><region's column title><TAB><yuan><TAB>target|low\".\n"
    "          \"target\": its cheapest region is at or below its target; \"low\":\n"
    "          lower than every earlier query of it (the first check only sets\n"
    "          the baseline). A price is told once: the same price again is not,\n"
    "          until it has risen and dropped again.\n"
    "\n"
    "  --below CNY       the target of the offers added: yuan above 0, rounded to\n"
    "                    the fen (without it, any new low counts)\n"
    "  --catalogue FILE  the catalogue to take names from (JSON, or the store's\n"
    "                    .json.gz)\n"
    "  --force           add ids the catalogue does not list as well\n"
    "  --format FORMAT   tsv or json (default tsv)\n"
    "  --fetch-rates     first fetch the rates as \"更新汇率\" does (provider 2) and\n"
    "                    save them; a rate not fetched keeps the one saved before\n"
    "  --notify          also send one desktop notification that sums up the\n"
    "                    alerts; without a session bus a warning says so\n"
    "  --store URL       the store API's base address (default: StoreApi of the\n"
    "                    [Endpoints] of DIR/QLM.ini, else https://api1.origin.com)\n"
    "  --data-dir DIR    folder of QLM.sqlite (default: the data folder that\n"
    "                    qlm --help names)\n"
    "\n"
    "Exit status: 0 done (also when check found news, or the list is empty), 1 an\n"
    "offer to add was not in the catalogue, an offer to remove was not on the\n"
    "list, or the history file cannot be used (or\n"
    "could keep the prices of check nowhere), 2 bad usage, 3 check could query\n"
    "nothing (no region answered, or a rate missing).\n";

int RunWatch(std::span<const std::string_view> args, Streams& io) {
  WatchArgs parsed;
  if (const std::optional<int> exit = ParseOrExit(args, parsed, ParseWatchArgs, kWatchUsage, io)) return *exit;

  AppState state;
  LoadDataFolderState(state, parsed.dataDir, io);
  // The history file lives in the data folder that LoadDataFolderState settled on, including the
  // --data-dir override.
  const std::filesystem::path file = state.dataFolder / std::string(kHistoryFileName);

  if (parsed.action == WatchAction::Check) return RunCheck(parsed, file, io);

  if (parsed.action == WatchAction::List) {
    std::error_code error;
    // Listing must not leave an empty database behind: no file, no games.
    if (!std::filesystem::exists(file, error)) {
      WriteList(io.out, {}, parsed.format);
      return kExitFound;
    }
    // Listing only reads: a read-only file or folder lists as well as any.
    HistoryOpenOptions reading;
    // Opened read-only, so listing never writes to the file.
    reading.readOnly = true;
    HistoryDatabase db(file, reading);
    const std::optional<std::vector<WatchedGame>> games =
        db.IsOpen() ? ReadWatchedGames(db) : std::optional<std::vector<WatchedGame>>();
    if (!games) return DatabaseFailed(file, db, io);
    WriteList(io.out, *games, parsed.format);
    return kExitFound;
  }

  if (parsed.action == WatchAction::Add) {
    NameIndex names;
    bool catalogueRead = false;
    // A catalogue that cannot be loaded is treated as bad usage; no id is added.
    if (!LoadNames(parsed.catalogue, state.dataFolder, names, io, &catalogueRead)) return kExitUsage;
    // The catalogue's path, for the messages only: the one given or the data folder's local copy.
    const std::filesystem::path catalogue = parsed.catalogue.value_or(LocalCopyPath(state.dataFolder));
    if (!catalogueRead) {
      io.err << "qlm: no catalogue to check the ids against (" << catalogue.string()
             << "); they are added as given\n";
    }
    int status = kExitFound;
    const std::int64_t now = NowUtc();
    std::vector<WatchEntry> entries;
    for (const std::string& id : parsed.offerIds) {
      std::string name;
      if (const auto found = names.find(id); found != names.end()) {
        // The display name is preferred; an empty one falls back to the English name.
        name = found->second.display.empty() ? found->second.english : found->second.display;
      } else if (catalogueRead && !parsed.force) {
        // A mistyped id would be watched for ever and never priced.
        io.err << "qlm: " << id << " is not in the catalogue " << catalogue.string()
               << "; not added (--force adds it all the same)\n";
        status = kExitNotFound;
        continue;
      }
      // An id that is not listed reaches here only with --force or with no catalogue read, and is
      // then added with an empty name.
      entries.push_back({id, std::move(name), parsed.below, now});
    }
    // When every id was refused, the database is never opened, so no file is created for nothing.
    if (entries.empty()) return status;
    HistoryDatabase db(file);
    // One flag per entry, in order; false means the offer was on the list already and was left as
    // it was.
    const std::optional<std::vector<bool>> added = db.IsOpen() ? db.AddWatches(entries) : std::nullopt;
    if (!added) return DatabaseFailed(file, db, io);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!(*added)[i]) io.err << "qlm: " << entries[i].offerId << " is on the watch list already; left as it is\n";
    }
    return status;
  }

  // Remove is the only action left; the file is opened with default options.
  HistoryDatabase db(file);
  const std::optional<std::vector<bool>> removed = db.IsOpen() ? db.RemoveWatches(parsed.offerIds) : std::nullopt;
  if (!removed) return DatabaseFailed(file, db, io);
  int status = kExitFound;
  for (std::size_t i = 0; i < parsed.offerIds.size(); ++i) {
    // A false flag means the id was not on the list; it is named and the exit status becomes 1,
    // but the other ids are still removed.
    if ((*removed)[i]) continue;
    io.err << "qlm: " << parsed.offerIds[i] << " is not on the watch list\n";
    status = kExitNotFound;
  }
  return status;
}

}  // namespace qlm::tool
