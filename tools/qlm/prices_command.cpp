// qlm prices: runs the program's price query for the offers named on the
// command line (the same worker, on the in-memory window) and prints each
// offer's 24 price cells and its ranking line.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue_download.h"
#include "catalogue/game_list_fill.h"
#include "command.h"
#include "offer_names.h"
#include "history/export.h"
#include "history/selected_games.h"
#include "price_run.h"
#include "prices/cny_text.h"
#include "prices/game_details.h"
#include "prices/price_query.h"
#include "support/file_system.h"
#include "support/gzip_codec.h"
#include "support/number_text.h"
#include "window/memory_toolkit.h"
#include "window/region_table.h"
#include "window/window_layout.h"

namespace qlm::tool {
namespace {

struct PricesArgs : PriceRunOptions {
  OutputFormat format = OutputFormat::Tsv;
  std::optional<std::filesystem::path> catalogue;  // --catalogue FILE
};

// False, with the reason on io.err, for an argument that does not fit.
bool ParsePricesArgs(std::span<const std::string_view> args, PricesArgs& parsed, bool& help, Streams& io) {
  static constexpr std::string_view kValued[] = {"--store", "--data-dir", "--mode", "--format", "--catalogue"};
  const bool read = WalkArguments(
      args, kValued, help, io,
      [&](std::string_view id) {
        parsed.offerIds.emplace_back(id);
        return true;
      },
      [&](std::string_view option, std::string_view value) {
        if (option == "--format") return ReadOutputFormat(value, parsed.format, io);
        if (option == "--catalogue") {
          parsed.catalogue = std::filesystem::path(value);
          return true;
        }
        if (option != "--mode") return ReadPriceRunOption(option, value, parsed, io);
        if (value != kRmbOnlyButton && value != kSourceOnlyButton && value != kSourceAndRmbButton) {
          io.err << "qlm: --mode must be rmbonly, sourceonly or sourceandrmb\n";
          return false;
        }
        parsed.modeButton = value == kRmbOnlyButton      ? kRmbOnlyButton
                            : value == kSourceOnlyButton ? kSourceOnlyButton
                                                         : kSourceAndRmbButton;
        return true;
      });
  if (!read) return false;
  if (!help && parsed.offerIds.empty()) {
    io.err << "qlm: name at least one offer id\n";
    return false;
  }
  return true;
}

void WriteJsonStringOrNull(std::ostream& out, const std::optional<std::string>& text) {
  if (text) {
    WriteJsonString(out, *text);
  } else {
    out << "null";
  }
}

struct RankingEntry {
  std::string region;
  std::string value;
};

// The entries of a ranking line "台湾(13.54) < 香港(14.2) ", in order; none
// for a line that ranks nothing ("未查询/无价格/免费").
std::vector<RankingEntry> RankingEntries(std::string_view line) {
  std::vector<RankingEntry> entries;
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  while (!line.empty()) {
    const std::size_t separator = line.find(" < ");
    const std::string_view entry = line.substr(0, separator);
    const std::size_t open = entry.find('(');
    if (open == std::string_view::npos || !entry.ends_with(')')) return {};
    entries.push_back({std::string(entry.substr(0, open)), std::string(entry.substr(open + 1, entry.size() - open - 2))});
    if (separator == std::string_view::npos) break;
    line.remove_prefix(separator + 3);
  }
  return entries;
}

// What is printed of one row.
struct OfferReport {
  std::string offerId;
  std::vector<std::string> cells;  // 24, region order
  const PriceRecord* record = nullptr;
  std::string ranking;
};

void WriteTsv(std::ostream& out, const std::vector<OfferReport>& reports) {
  for (const OfferReport& report : reports) {
    out << "offer\t";
    WriteTsvField(out, report.offerId);
    out.put('\n');
    for (const RegionInfo& region : RegionTable()) {
      out << region.columnTitle << '\t';
      WriteTsvField(out, report.cells[static_cast<std::size_t>(region.index - 1)]);
      out.put('\n');
    }
    // The label ends each entry with a blank; a TSV line ends in its text.
    std::string_view ranking = report.ranking;
    while (ranking.ends_with(' ')) ranking.remove_suffix(1);
    out << "ranking\t";
    WriteTsvField(out, ranking);
    out.put('\n');
  }
}

void WriteJson(std::ostream& out, const std::vector<OfferReport>& reports, const std::vector<float>& rates) {
  out << "{\"offers\":[";
  for (std::size_t r = 0; r < reports.size(); ++r) {
    const OfferReport& report = reports[r];
    out << (r > 0 ? ",\n" : "\n") << "{\"offerId\":";
    WriteJsonString(out, report.offerId);
    out << ",\"cells\":[";
    for (const RegionInfo& region : RegionTable()) {
      const auto k = static_cast<std::size_t>(region.index - 1);
      std::optional<std::string> price;
      std::optional<std::string> cny;
      if (report.record != nullptr) {
        price = report.record->prices[k];
        cny = CnyText(*price, rates[k]);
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
      WriteJsonString(out, report.cells[k]);
      out << "}";
    }
    out << "],\"ranking\":[";
    const std::vector<RankingEntry> entries = RankingEntries(report.ranking);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      out << (e > 0 ? "," : "") << "{\"region\":";
      WriteJsonString(out, entries[e].region);
      out << ",\"value\":";
      WriteJsonString(out, entries[e].value);
      out << "}";
    }
    out << "],\"rankingText\":";
    WriteJsonString(out, report.ranking);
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
    "local copy DIR/origin_data.json when there is one (the window leaves it\n"
    "there; copy a catalogue there to have the names). Without one the two\n"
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
    "(a rate missing, more than 300 ids), 2 bad usage or a --catalogue that\n"
    "cannot be read, 3 no region answered.\n";

int RunPrices(std::span<const std::string_view> args, Streams& io) {
  PricesArgs parsed;
  if (const std::optional<int> exit = ParseOrExit(args, parsed, ParsePricesArgs, kPricesUsage, io)) return *exit;

  // A catalogue named on the command line must be one, before anything is asked.
  NameIndex names;
  const bool csv = parsed.format == OutputFormat::Csv;
  if (csv && parsed.catalogue && !LoadNames(parsed.catalogue, {}, names, io)) return kExitUsage;

  QueryRun run;
  const int status = run.Run(parsed, io);
  if (status == kExitNotFound) return status;
  MemoryToolkit& toolkit = run.toolkit;
  GameList& list = toolkit.List();
  const std::vector<int>& rows = run.rows;
  const PriceQueryContext& context = run.context;

  if (csv) {
    if (!parsed.catalogue) LoadNames(std::nullopt, run.state.dataFolder, names, io);
    std::vector<CellUpdate> cells;
    for (int row : rows) {
      const auto found = names.find(list.CellText(row, kColumnOfferId));
      if (found == names.end()) continue;
      cells.push_back({row, kColumnItemName, found->second.english});
      cells.push_back({row, kColumnDisplayName, found->second.display});
    }
    list.SetCells(cells);
    const std::vector<SelectedGame> games = SelectedGames(toolkit);
    io.out << ExportCsv(BuildExportRecords(context.priceTable, games, ReadRateBoxes(toolkit)));
    return status;
  }

  std::vector<float> rates;
  for (const RegionInfo& region : RegionTable()) rates.push_back(TextToSingle(toolkit.Text(region.rateBox)));
  std::vector<OfferReport> reports;
  reports.reserve(rows.size());
  for (int row : rows) {
    OfferReport report;
    const RowTexts cells = list.RowCells(row);
    report.offerId = cells[0];
    report.cells.assign(cells.begin() + kFirstPriceColumn, cells.begin() + kFirstPriceColumn + kRegionCount);
    report.record = context.priceTable.Find(report.offerId);
    const int only[] = {row};
    list.SetSelectedRows(only);
    ShowSelectedGameDetails(toolkit);
    report.ranking = toolkit.Text(kPriceLabel);
    reports.push_back(std::move(report));
  }
  if (parsed.format == OutputFormat::Json) {
    WriteJson(io.out, reports, rates);
  } else {
    WriteTsv(io.out, reports);
  }
  return status;
}

}  // namespace qlm::tool
