// qlm watch: the watch list of the data folder's QLM.sqlite, the same one
// the window's "关注列表..." shows: add, remove and list games.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "command.h"
#include "history/history_database.h"
#include "history/history_types.h"
#include "offer_names.h"
#include "state/app_state.h"
#include "support/record_text.h"
#include "watch/watch_list.h"
#include "window/region_table.h"

namespace qlm::tool {
namespace {

enum class WatchAction { Add, Remove, List };

struct WatchArgs {
  WatchAction action = WatchAction::List;
  std::vector<std::string> offerIds;  // in order, each once
  std::optional<double> below;
  std::optional<std::filesystem::path> catalogue;
  std::optional<std::filesystem::path> dataDir;
  OutputFormat format = OutputFormat::Tsv;
};

bool ParseWatchArgs(std::span<const std::string_view> args, WatchArgs& parsed, bool& help, Streams& io) {
  if (args.empty()) {
    io.err << "qlm: watch needs add, remove or list\n";
    return false;
  }
  const std::string_view action = args.front();
  if (action == "--help" || action == "-h") {
    help = true;
    return true;
  }
  std::vector<std::string_view> valued = {"--data-dir"};
  if (action == "add") {
    parsed.action = WatchAction::Add;
    valued.insert(valued.end(), {"--below", "--catalogue"});
  } else if (action == "remove") {
    parsed.action = WatchAction::Remove;
  } else if (action == "list") {
    parsed.action = WatchAction::List;
    valued.push_back("--format");
  } else {
    io.err << "qlm: watch needs add, remove or list, not " << action << "\n";
    return false;
  }
  std::unordered_set<std::string> seen;
  const bool read = WalkArguments(
      args.subspan(1), valued, help, io,
      [&](std::string_view id) {
        if (parsed.action == WatchAction::List) {
          io.err << "qlm: unexpected argument " << id << "\n";
          return false;
        }
        if (id.empty()) {
          io.err << "qlm: an offer id cannot be empty\n";
          return false;
        }
        if (seen.insert(std::string(id)).second) parsed.offerIds.emplace_back(id);
        return true;
      },
      [&](std::string_view option, std::string_view value) {
        if (option == "--format") {
          if (!ReadOutputFormat(value, parsed.format, io)) return false;
          if (parsed.format == OutputFormat::Csv) {
            io.err << "qlm: --format must be tsv or json\n";
            return false;
          }
        } else if (option == "--below") {
          const TargetText target = ReadTargetText(value);
          if (!target.valid || !target.targetCny) {
            io.err << "qlm: --below needs an amount of yuan above 0, such as 45.5, not " << value << "\n";
            return false;
          }
          parsed.below = target.targetCny;
        } else if (option == "--catalogue") {
          parsed.catalogue = std::filesystem::path(value);
        } else {
          parsed.dataDir = std::filesystem::path(value);
        }
        return true;
      });
  if (!read) return false;
  if (!help && parsed.action != WatchAction::List && parsed.offerIds.empty()) {
    io.err << "qlm: name at least one offer id\n";
    return false;
  }
  return true;
}

std::string Timestamp(std::optional<std::int64_t> timeUtc) { return timeUtc ? FormatUtcTimestamp(*timeUtc) : ""; }

std::string ColumnTitle(const std::optional<QueriedPrice>& query) {
  if (!query || !query->cheapest) return {};
  const RegionInfo* region = RegionByIndex(query->cheapest->regionIndex);
  return region != nullptr ? std::string(region->columnTitle) : std::string();
}

// The fields of one game, in the order the usage names them; nullopt for none.
std::vector<std::optional<std::string>> Fields(const WatchedGame& game) {
  std::string marks;
  if (game.status.targetReached) marks = "target";
  if (game.status.newLow) marks += marks.empty() ? "low" : ",low";
  const bool priced = game.latest && game.latest->cheapest;
  auto some = [](std::string text) -> std::optional<std::string> {
    if (text.empty()) return std::nullopt;
    return text;
  };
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

constexpr std::string_view kFieldNames[] = {"offerId",        "name",        "target", "added",     "lastCheck",
                                            "latestQuery",    "cheapestRegion", "cheapestCny", "lowCny", "lowRegion",
                                            "lowTime",        "marks"};

void WriteList(std::ostream& out, const std::vector<WatchedGame>& games, OutputFormat format) {
  std::string text;
  if (format == OutputFormat::Json) text += '[';
  for (std::size_t g = 0; g < games.size(); ++g) {
    const std::vector<std::optional<std::string>> fields = Fields(games[g]);
    if (format == OutputFormat::Json) {
      text += g > 0 ? ",\n{" : "\n{";
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (f > 0) text += ',';
        AppendJsonString(text, kFieldNames[f]);
        text += ':';
        if (fields[f]) {
          AppendJsonString(text, *fields[f]);
        } else {
          text += "null";
        }
      }
      text += '}';
      continue;
    }
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (f > 0) text += '\t';
      AppendTsvField(text, fields[f].value_or(""));
    }
    text += '\n';
  }
  if (format == OutputFormat::Json) text += games.empty() ? "]\n" : "\n]\n";
  out << text;
}

int DatabaseFailed(const std::filesystem::path& file, const HistoryDatabase& db, Streams& io) {
  io.err << "qlm: " << file.string() << ": " << db.FailureMessage() << "\n";
  return kExitNotFound;
}

}  // namespace

const std::string_view kWatchUsage =
    "Usage: qlm watch add [--below CNY] [--catalogue FILE] [--data-dir DIR]\n"
    "                     OFFERID...\n"
    "       qlm watch remove [--data-dir DIR] OFFERID...\n"
    "       qlm watch list [--format tsv|json] [--data-dir DIR]\n"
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
    "          origin_data.json when there is one).\n"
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
    "\n"
    "  --below CNY       the target of the offers added: yuan above 0, rounded to\n"
    "                    the fen (without it, any new low counts)\n"
    "  --catalogue FILE  the catalogue to take names from (JSON, or the store's\n"
    "                    .json.gz)\n"
    "  --format FORMAT   tsv or json (default tsv)\n"
    "  --data-dir DIR    folder of QLM.sqlite (default: the data folder that\n"
    "                    qlm --help names)\n"
    "\n"
    "Exit status: 0 done, 1 an offer to remove was not on the list, or the history\n"
    "file cannot be used, 2 bad usage.\n";

int RunWatch(std::span<const std::string_view> args, Streams& io) {
  WatchArgs parsed;
  if (const std::optional<int> exit = ParseOrExit(args, parsed, ParseWatchArgs, kWatchUsage, io)) return *exit;

  AppState state;
  LoadDataFolderState(state, parsed.dataDir, io);
  const std::filesystem::path file = state.dataFolder / std::string(kHistoryFileName);

  if (parsed.action == WatchAction::List) {
    std::error_code error;
    // Listing must not leave an empty database behind: no file, no games.
    if (!std::filesystem::exists(file, error)) {
      WriteList(io.out, {}, parsed.format);
      return kExitFound;
    }
    HistoryDatabase db(file);
    const std::optional<std::vector<WatchedGame>> games =
        db.IsOpen() ? ReadWatchedGames(db) : std::optional<std::vector<WatchedGame>>();
    if (!games) return DatabaseFailed(file, db, io);
    WriteList(io.out, *games, parsed.format);
    return kExitFound;
  }

  if (parsed.action == WatchAction::Add) {
    NameIndex names;
    if (!LoadNames(parsed.catalogue, state.dataFolder, names, io)) return kExitUsage;
    const std::int64_t now = NowUtc();
    std::vector<WatchEntry> entries;
    for (const std::string& id : parsed.offerIds) {
      std::string name;
      if (const auto found = names.find(id); found != names.end()) {
        name = found->second.display.empty() ? found->second.english : found->second.display;
      }
      entries.push_back({id, std::move(name), parsed.below, now});
    }
    HistoryDatabase db(file);
    const std::optional<std::vector<bool>> added = db.IsOpen() ? db.AddWatches(entries) : std::nullopt;
    if (!added) return DatabaseFailed(file, db, io);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!(*added)[i]) io.err << "qlm: " << entries[i].offerId << " is on the watch list already; left as it is\n";
    }
    return kExitFound;
  }

  HistoryDatabase db(file);
  const std::optional<std::vector<bool>> removed = db.IsOpen() ? db.RemoveWatches(parsed.offerIds) : std::nullopt;
  if (!removed) return DatabaseFailed(file, db, io);
  int status = kExitFound;
  for (std::size_t i = 0; i < parsed.offerIds.size(); ++i) {
    if ((*removed)[i]) continue;
    io.err << "qlm: " << parsed.offerIds[i] << " is not on the watch list\n";
    status = kExitNotFound;
  }
  return status;
}

}  // namespace qlm::tool
