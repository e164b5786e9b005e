// qlm history: the observations the price query kept of one offer, or the
// pruning of the older ones.
#include <chrono>
#include <charconv>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command.h"
#include "progress.h"
#include "history/history_database.h"
#include "history/history_types.h"
#include "state/app_state.h"
#include "support/ascii_text.h"
#include "support/record_text.h"
#include "support/region_table.h"

namespace qlm::tool {
namespace {


// Parsed into ParseHistoryArgs' rules: either an offer id, with an optional region, or
// vacuumBefore alone, never both; the data folder and format apply to either.
struct HistoryArgs {
  std::optional<std::string> offerId;
  std::optional<std::string> region;
  std::optional<std::int64_t> vacuumBefore;  // UTC seconds of the date's midnight
  std::optional<std::filesystem::path> dataDir;
  OutputFormat format = OutputFormat::Tsv;
};

// "2026-12-01" as the UTC second its day begins; nullopt for anything else
// (another form, a day the calendar does not have).
std::optional<std::int64_t> ReadUtcDate(std::string_view text) {
  // Only the fixed shape YYYY-MM-DD passes this check: ten characters, with dashes at offsets 4
  // and 7.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
    int value = 0;
    const char* first = text.data() + from;
    // The digits must fill the whole field, so "20x6" fails because parsing stops short of the
    // field's end.
    const auto [end, ec] = std::from_chars(first, first + length, value);
    if (ec != std::errc() || end != first + length) return std::nullopt;
    return value;
  };
  const std::optional<int> year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (!year || !month || !day) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Rejects dates the calendar lacks, such as 2026-02-30 or month 13, which the digit checks let
  // through.
  if (!date.ok()) return std::nullopt;
  // Midnight UTC of that day as seconds since the epoch: "1970-01-02" gives 86400.
  return std::chrono::sys_seconds(std::chrono::sys_days(date)).time_since_epoch().count();
}

// Has the shape ParseOrExit expects: false after writing the reason on io.err, with `help` set by
// WalkArguments.
bool ParseHistoryArgs(std::span<const std::string_view> args, HistoryArgs& parsed, bool& help, Streams& io) {
  static constexpr std::string_view kValued[] = {"--region", "--format", "--data-dir", "--vacuum-before"};
  const bool read = WalkArguments(
      args, kValued, help, io,
      [&](std::string_view id) {
        // A second positional is refused instead of replacing the first.
        if (parsed.offerId) {
          io.err << "qlm: name one offer id\n";
          return false;
        }
        parsed.offerId = std::string(id);
        return true;
      },
      [&](std::string_view option, std::string_view value) {
        if (option == "--format") return ReadOutputFormat(value, parsed.format, io);
        if (option == "--region") {
          // Kept in upper case, as the history keeps the codes.
          const std::string code = UpperAscii(value);
          // The code is uppercased before the lookup, so "tw" is accepted and stored as "TW".
          if (RegionByCountry(code) == nullptr) {
            io.err << "qlm: --region must be one of the 24 region codes (TW, HK, ..., UY), not " << value << "\n";
            return false;
          }
          parsed.region = code;
        } else if (option == "--data-dir") {
          parsed.dataDir = std::filesystem::path(value);
        } else {
          // Only the four valued options reach this callback, so this branch is --vacuum-before.
          parsed.vacuumBefore = ReadUtcDate(value);
          if (!parsed.vacuumBefore) {
            io.err << "qlm: --vacuum-before needs a date YYYY-MM-DD, not " << value << "\n";
            return false;
          }
        }
        return true;
      });
  if (!read) return false;
  // Help returns before the cross-checks, so "qlm history --help" needs no offer id.
  if (help) return true;
  // Pruning works on the whole file, so an offer id or a region alongside it is a usage error.
  if (parsed.vacuumBefore && (parsed.offerId || parsed.region)) {
    io.err << "qlm: --vacuum-before takes no offer id and no --region\n";
    return false;
  }
  if (!parsed.vacuumBefore && !parsed.offerId) {
    io.err << "qlm: name an offer id, or --vacuum-before DATE\n";
    return false;
  }
  return true;
}

// The order matches kFieldNames; index 5 and any index past it give the CNY text.
std::string Fields(const PriceObservation& row, std::size_t index) {
  switch (index) {
    case 0: return FormatUtcTimestamp(row.timeUtc);
    case 1: return row.countryCode;
    case 2: return row.currency;
    case 3: return row.priceText;
    case 4: return row.rateText;
    default: return row.cnyText;
  }
}

constexpr std::string_view kFieldNames[] = {"time", "country", "currency", "price", "rate", "cny"};

// Builds the whole output in memory before anything is written. CSV starts with the byte-order
// mark and a header row, TSV has no header, and JSON puts each object on its own line inside the
// array.
std::string Render(const std::vector<PriceObservation>& rows, OutputFormat format) {
  std::string out;
  if (format == OutputFormat::Csv) {
    out += kUtf8Bom;
    const std::vector<std::string> header(std::begin(kFieldNames), std::end(kFieldNames));
    AppendCsvRecord(out, header);
  }
  if (format == OutputFormat::Json) out += '[';
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::string> fields;
    for (std::size_t f = 0; f < std::size(kFieldNames); ++f) fields.push_back(Fields(rows[r], f));
    switch (format) {
      case OutputFormat::Tsv:
        for (std::size_t f = 0; f < fields.size(); ++f) {
          if (f > 0) out += '\t';
          AppendTsvField(out, fields[f]);
        }
        out += '\n';
        break;
      case OutputFormat::Csv:
        AppendCsvRecord(out, fields);
        break;
      case OutputFormat::Json:
        // Each object is preceded by a line break, and by a comma from the second object on, so
        // two rows give "[\n{...},\n{...}\n]\n".
        out += r > 0 ? ",\n{" : "\n{";
        for (std::size_t f = 0; f < fields.size(); ++f) {
          if (f > 0) out += ',';
          AppendOutputJsonString(out, kFieldNames[f]);
          out += ':';
          AppendOutputJsonString(out, fields[f]);
        }
        out += '}';
        break;
    }
  }
  // An empty list closes as "[]\n", with no blank line inside the brackets.
  if (format == OutputFormat::Json) out += rows.empty() ? "]\n" : "\n]\n";
  return out;
}

}  // namespace

const std::string_view kHistoryUsage =
    "Usage: qlm history OFFERID [--region CC] [--format tsv|json|csv] [--data-dir DIR]\n"
    "       qlm history --vacuum-before DATE [--data-dir DIR]\n"
    "\n"
    "Prints what the price query recorded of an offer in DIR/QLM.sqlite, oldest\n"
    "first. TSV (the default): one line per observation, without a header, the\n"
    "columns time (ISO 8601, UTC), country code, currency, price text, rate text\n"
    "and CNY text separated by tabs. CSV: the same with a header row, UTF-8 with\n"
    "a byte-order mark. JSON: an array of objects with those six fields.\n"
    "\n"
    "When nothing is printed, standard error says why: no history file, no\n"
    "observation of the offer, or none of it in that region.\n"
    "\n"
    "  --region CC          only the observations of that region's country code\n"
    "                       (TW, HK, ..., UY; the 24 of the price query)\n"
    "  --format FORMAT      tsv, json or csv (default tsv)\n"
    "  --data-dir DIR       folder of QLM.sqlite (default: the data folder that\n"
    "                       qlm --help names)\n"
    "  --vacuum-before DATE deletes the observations older than DATE (YYYY-MM-DD,\n"
    "                       UTC), compacts the file and says how many went; on a\n"
    "                       terminal, standard error shows that it is working\n"
    "\n"
    "Reading opens the file read-only, so a read-only file or folder reads as\n"
    "well as any; only a file of an older version is upgraded first.\n"
    "\n"
    "Exit status: 0 observations printed (or pruned), 1 none or no history\n"
    "(no file, an unreadable one), or pruning or compacting failed (what was\n"
    "deleted is still said), 2 bad usage.\n";

// Parses, settles the data folder, then opens the history file directly, read-only unless pruning
// is asked for. It either prunes and compacts, or prints the offer's observations and, when there
// are none, says why on io.err.
int RunHistory(std::span<const std::string_view> args, Streams& io) {
  HistoryArgs parsed;
  if (const std::optional<int> exit = ParseOrExit(args, parsed, ParseHistoryArgs, kHistoryUsage, io)) return *exit;

  AppState state;
  LoadDataFolderState(state, parsed.dataDir, io);
  const std::filesystem::path file = state.dataFolder / std::string(kHistoryFileName);
  HistoryOpenOptions options;
  // Without create, a missing file fails to open and the command ends with exit 1 below.
  options.create = false;  // asking must not leave an empty database behind
  options.readOnly = !parsed.vacuumBefore;
  HistoryDatabase db(file, options);
  if (!db.IsOpen()) {
    io.err << "qlm: " << file.string() << ": " << db.FailureMessage() << "\n";
    return kExitNotFound;
  }

  // Pruning path: delete, then compact, then report the count whatever happened after the delete.
  if (parsed.vacuumBefore) {
    HistoryDatabase::PruneResult pruned;
    bool compacted = false;
    {
      // Deleting and compacting a large file takes a while and says
      // nothing until it is done: the time so far shows it is working.
      ElapsedProgress working(io.progress, "qlm: pruning and compacting " + file.filename().string());
      pruned = db.DeleteObservationsBefore(*parsed.vacuumBefore);
      // Compacting is tried only after a complete prune, so a stopped prune reports the pruning
      // failure, not a compaction failure.
      compacted = pruned.complete && db.Compact();
    }
    // What was deleted first, whatever failed after it: those rows are gone.
    io.out << "deleted " << pruned.deleted << " observations before " << FormatUtcTimestamp(*parsed.vacuumBefore)
           << "\n";
    // The count was already printed, so a failure here still leaves the rows that were deleted
    // reported on io.out.
    if (!pruned.complete) {
      io.err << "qlm: " << file.string() << ": pruning stopped: " << db.FailureMessage() << "\n";
      return kExitNotFound;
    }
    if (!compacted) {
      io.err << "qlm: " << file.string() << ": the file could not be compacted: " << db.FailureMessage() << "\n";
      return kExitNotFound;
    }
    return kExitFound;
  }

  // Views the string held in `parsed`, which lives until the function returns.
  std::optional<std::string_view> region;
  if (parsed.region) region = *parsed.region;
  const std::optional<std::vector<PriceObservation>> rows = db.Observations(*parsed.offerId, region);
  if (!rows) {
    io.err << "qlm: " << file.string() << ": " << db.FailureMessage() << "\n";
    return kExitNotFound;
  }
  // Written even when empty, so JSON still prints "[]" and CSV its mark and header; TSV prints
  // nothing.
  io.out << Render(*rows, parsed.format);
  if (!rows->empty()) return kExitFound;
  // Why nothing: the offer was never answered, or not in that region.
  const std::optional<std::vector<PriceObservation>> any =
      region ? db.Observations(*parsed.offerId, std::nullopt) : rows;
  // When the unfiltered query fails, `any` is nullopt and the message falls back to the one about
  // the offer as a whole.
  if (any && !any->empty()) {
    io.err << "qlm: no observation of " << *parsed.offerId << " in region " << *region << " in " << file.string()
           << "\n";
  } else {
    io.err << "qlm: no observation of " << *parsed.offerId << " in " << file.string()
           << " (ask its prices first: qlm prices " << *parsed.offerId << ")\n";
  }
  return kExitNotFound;
}

}  // namespace qlm::tool
