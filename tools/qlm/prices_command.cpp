// qlm prices: runs the program's price query for the offers named on the
// command line (the same service as the window's) and prints each offer's 24
// price cells and its ranking line, made from its prices as the window makes
// them.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/catalogue_download.h"
#include "catalogue/game_list_fill.h"
#include "command.h"
#include "offer_names.h"
#include "reports/export.h"
#include "reports/selected_games.h"
#include "price_run.h"
#include "prices/game_details.h"
#include "prices/price_cells.h"
#include "prices/price_query.h"
#include "support/ascii_text.h"
#include "support/file_system.h"
#include "support/gzip_codec.h"
#include "support/number_text.h"
#include "window/memory_toolkit.h"
#include "support/region_table.h"
#include "window/window_layout.h"

namespace qlm::tool {
namespace {

// Defaults are rmbonly cells and TSV output. catalogue stays empty unless --catalogue is given,
// and that choice decides how LoadNames is called later.
struct PricesArgs : PriceRunOptions {
  DisplayMode mode = DisplayMode::RmbOnly;
  OutputFormat format = OutputFormat::Tsv;
  std::optional<std::filesystem::path> catalogue;  // --catalogue FILE
};

// False, with the reason on io.err, for an argument that does not fit.
bool ParsePricesArgs(std::span<const std::string_view> args, PricesArgs& parsed, bool& help, Streams& io) {
  // Options that take a value. WalkArguments passes these to the second callback with their value,
  // and plain arguments go to the first callback as offer ids.
  static constexpr std::string_view kValued[] = {"--store", "--data-dir", "--mode", "--format", "--catalogue"};
  const bool read = WalkArguments(
      args, kValued, help, io,
      [&](std::string_view id) {
        // Repeated ids are kept. TSV and JSON print one entry per id given, while the CSV branch
        // removes duplicates itself.
        parsed.offerIds.emplace_back(id);
        return true;
      },
      [&](std::string_view option, std::string_view value) {
        if (option == "--format") return ReadOutputFormat(value, parsed.format, io);
        if (option == "--catalogue") {
          parsed.catalogue = std::filesystem::path(value);
          return true;
        }
        // Any valued option other than --format, --catalogue and --mode goes to
        // ReadPriceRunOption. That function turns an unanswered option (nullopt) into a rejection.
        if (option != "--mode") return ReadPriceRunOption(option, value, parsed, io);
        // The accepted words are the three mode-button constants. Anything else is rejected before
        // parsed.mode changes.
        if (value != kRmbOnlyButton && value != kSourceOnlyButton && value != kSourceAndRmbButton) {
          io.err << "qlm: --mode must be rmbonly, sourceonly or sourceandrmb\n";
          return false;
        }
        parsed.mode = value == kRmbOnlyButton      ? DisplayMode::RmbOnly
                      : value == kSourceOnlyButton ? DisplayMode::SourceOnly
                                                   : DisplayMode::SourceAndRmb;
        return true;
      });
  if (!read) return false;
  // With --help, no offer id is required.
  if (!help && parsed.offerIds.empty()) {
    io.err << "qlm: name at least one offer id\n";
    return false;
  }
  return true;
}

// Writes null rather than "" so JSON output can tell a cell that has no answer apart from one
// whose text is empty.
void WriteJsonStringOrNull(std::ostream& out, const std::optional<std::string>& text) {
  if (text) {
    WriteJsonString(out, *text);
  } else {
    out << "null";
  }
}

// What is printed of one offer given.
struct OfferReport {
  std::string offerId;
  // Points into run.result, so a report must not outlive the QueryRun it came from. In RunPrices
  // both live in the same scope.
  const OfferPrices* prices = nullptr;  // none when no answer listed it
  ShownPrices shown;                    // the row's cells, as the window writes them
};

// k is the zero-based region position. An offer no answer listed gets an empty cell rather than
// formatted text.
std::string CellOf(const OfferReport& report, std::size_t k) {
  return report.prices != nullptr ? PriceCellText(report.shown.mode, report.shown.regions[k]) : std::string();
}

// An offer no answer listed gets the kNoRanking text instead of a ranking built from prices.
std::string RankingOf(const OfferReport& report) {
  return report.prices != nullptr ? PriceRanking(report.shown) : std::string(kNoRanking);
}

// Each offer takes one "offer" line, one line per region in table order, and one "ranking" line,
// so 26 lines for 24 regions.
void WriteTsv(std::ostream& out, const std::vector<OfferReport>& reports) {
  for (const OfferReport& report : reports) {
    out << "offer\t";
    WriteTsvField(out, report.offerId);
    out.put('\n');
    for (const RegionInfo& region : RegionTable()) {
      out << region.columnTitle << '\t';
      WriteTsvField(out, CellOf(report, static_cast<std::size_t>(region.index - 1)));
      out.put('\n');
    }
    // The label ends each entry with a blank; a TSV line ends in its text.
    const std::string ranking = RankingOf(report);
    // The view borrows from ranking, which must stay alive while it is used. Only the view is
    // trimmed, so a ranking ending in two blanks loses both here.
    std::string_view line = ranking;
    while (line.ends_with(' ')) line.remove_suffix(1);
    out << "ranking\t";
    WriteTsvField(out, line);
    out.put('\n');
  }
}

// Writes one object holding an "offers" array, one element per id given. Each element has its
// cells in region order, the ranking entries and the ranking text.
void WriteJson(std::ostream& out, const std::vector<OfferReport>& reports) {
  out << "{\"offers\":[";
  for (std::size_t r = 0; r < reports.size(); ++r) {
    const OfferReport& report = reports[r];
    out << (r > 0 ? ",\n" : "\n") << "{\"offerId\":";
    WriteJsonString(out, report.offerId);
    out << ",\"cells\":[";
    for (const RegionInfo& region : RegionTable()) {
      // The comma test k > 0 relies on the table's first region having index 1, so that the first
      // cell has no leading comma.
      const auto k = static_cast<std::size_t>(region.index - 1);
      std::optional<std::string> price;
      std::optional<std::string> cny;
      if (report.prices != nullptr) {
        price = report.prices->regions[k].priceText;
        cny = report.prices->regions[k].cnyText;
      }
      out << (k > 0 ? "," : "") << "{\"region\":";
      WriteJsonString(out, region.columnTitle);
      out << ",\"country\":";
      WriteJsonString(out, region.countryCode);
      out << ",\"currency\":";
      WriteJsonString(out, region.currencyCode);
      out << ",\"price\":";
      WriteJsonStringOrNull(out, price);
      out << ",\"cny\":";
      WriteJsonStringOrNull(out, cny);
      out << ",\"cell\":";
      WriteJsonString(out, CellOf(report, k));
      out << "}";
    }
    out << "],\"ranking\":[";
    // An offer with no prices gets an empty "ranking" array, while "rankingText" still carries the
    // kNoRanking placeholder.
    const std::vector<RankingEntry> entries =
        report.prices != nullptr ? PriceRankingEntries(report.shown) : std::vector<RankingEntry>();
    for (std::size_t e = 0; e < entries.size(); ++e) {
      out << (e > 0 ? "," : "") << "{\"region\":";
      WriteJsonString(out, entries[e].region);
      out << ",\"value\":";
      WriteJsonString(out, entries[e].value);
      out << "}";
    }
    out << "],\"rankingText\":";
    WriteJsonString(out, RankingOf(report));
    out << "}";
  }
  out << "\n]}\n";
}

}  // namespace

const std::string_view kPricesUsage =
    "Usage: qlm prices [--store URL] [--data-dir DIR] [--mode rmbonly|sourceonly|sourceandrmb]\n"
    "                  [--format tsv|json|csv] [--catalogue FILE] OFFERID...\n"
    "\n"
    "Runs the program's price query for the given offers: a list whose rows hold\n"
    "the ids (one row per id given, all selected), the rates of DIR/QLM.ini, and\n"
    "one request per region to the store's price service. For each id in the\n"
    "order given, the TSV output has a line \"offer<TAB>ID\", then 24 lines\n"
    "\"<region's column title><TAB><cell>\" in region order, then\n"
    "\"ranking<TAB><text>\", the ranking line shown when that row alone is\n"
    "selected (without the blank the label ends in). The JSON output carries the\n"
    "same: per offer the cells with country, currency, price text and CNY text,\n"
    "and the ranking entries.\n"
    "The CSV output is the window's export: a UTF-8 byte-order mark, a header\n"
    "row and one row per offer (each once) and region, lines ended by CRLF. Its\n"
    "English and display names come from a catalogue: --catalogue FILE, else the\n"
    "local copy DIR/origin_data.json when there is one (the window and qlm\n"
    "catalogue keep the last download that parsed there). Without one the two\n"
    "columns stay empty: the price service answers prices, not names.\n"
    "Message boxes go to standard error as \"message [TITLE]: TEXT\"; so does why\n"
    "a request got no answer, and a last line naming the regions that failed.\n"
    "On a terminal, standard error shows the region being asked.\n"
    "\n"
    "  --store URL       the store API's base address (default: StoreApi of the\n"
    "                    [Endpoints] of DIR/QLM.ini, else https://api1.origin.com)\n"
    "  --data-dir DIR    folder of QLM.ini (default: the data folder that\n"
    "                    qlm --help names)\n"
    "  --mode MODE       how the cells are written (default rmbonly)\n"
    "  --format FORMAT   tsv, json or csv (default tsv)\n"
    "  --catalogue FILE  the catalogue (JSON, or the store's .json.gz) whose names\n"
    "                    the CSV carries\n"
    "\n"
    "Exit status: 0 queried (also when some regions failed), 1 a message box\n"
    "(a rate missing, more than 300 ids), an offer id that no region lists\n"
    "(named on standard error) or the prices could not be kept in the history,\n"
    "2 bad usage or a --catalogue that cannot be read, 3 no region answered.\n";

// The steps are: parse the arguments, check a given catalogue, run the query, then print TSV, JSON
// or the CSV export. Finish decides the final exit status.
int RunPrices(std::span<const std::string_view> args, Streams& io) {
  PricesArgs parsed;
  if (const std::optional<int> exit = ParseOrExit(args, parsed, ParsePricesArgs, kPricesUsage, io)) return *exit;

  // A catalogue named on the command line must be one, before anything is asked.
  NameIndex names;
  const bool csv = parsed.format == OutputFormat::Csv;
  // A --catalogue file is read before any request is sent, so an unreadable one fails at once with
  // exit 2. The data folder argument is empty because the given path is used instead.
  if (csv && parsed.catalogue && !LoadNames(parsed.catalogue, {}, names, io)) return kExitUsage;

  QueryRun run;
  const int status = run.Run(parsed, io);
  // Only a refusal stops here. With kExitNoAnswer the output is still printed, with empty cells,
  // and Finish passes that status through unchanged.
  if (status == kExitNotFound) return status;
  // Run assigns result on every path past a refusal, so dereferencing it is valid for any status
  // other than kExitNotFound.
  const PriceQueryResult& result = *run.result;

  if (csv) {
    // The local copy is read only now, once the query has run and the data folder is known. A
    // missing or damaged copy leaves names empty and the CSV is still written.
    if (!parsed.catalogue) LoadNames(std::nullopt, run.dataFolder, names, io);
    // Each id once, in the order given, with its names, as the window's
    // selected games.
    std::vector<SelectedGame> games;
    std::unordered_set<std::string> seen;
    for (const std::string& id : parsed.offerIds) {
      // Keeps the first occurrence of each id and preserves the order given.
      if (!seen.insert(id).second) continue;
      SelectedGame game{id, {}, {}};
      if (const auto found = names.find(id); found != names.end()) {
        game.englishName = found->second.english;
        game.displayName = found->second.display;
      }
      games.push_back(std::move(game));
    }
    // The CSV rows come from run.table, the cells this run filed, rather than from result.
    io.out << ExportCsv(BuildExportRecords(run.table, games, run.rates));
    return run.Finish(status, parsed.offerIds, io);
  }

  std::vector<OfferReport> reports;
  reports.reserve(parsed.offerIds.size());
  for (const std::string& id : parsed.offerIds) {
    OfferReport report;
    report.offerId = id;
    report.prices = result.Find(id);
    report.shown.mode = parsed.mode;
    // Regions are copied only for a listed offer. An unlisted one keeps default cells that CellOf
    // never reads.
    if (report.prices != nullptr) report.shown.regions = report.prices->regions;
    reports.push_back(std::move(report));
  }
  if (parsed.format == OutputFormat::Json) {
    WriteJson(io.out, reports);
  } else {
    WriteTsv(io.out, reports);
  }
  // Finish changes exit 0 to 1 when an id was listed by no region or the run could not be kept in
  // the history.
  return run.Finish(status, parsed.offerIds, io);
}

}  // namespace qlm::tool
