/*
 * Turns the selected games' stored prices into one record per game and region, converted with a
 * RateSet, and writes them as CSV or JSON. ExportSelectedGames checks the selection, asks for a
 * path and builds the records with BuildExportRecords. It then picks the format from the file's
 * ending and writes the bytes in one atomic call. ExportCsv and ExportJson only serialise records
 * already built.
 */
#include "reports/export.h"

#include <algorithm>

#include "history/history_types.h"
#include "prices/price_values.h"
#include "support/atomic_file.h"
#include "support/record_text.h"

namespace qlm {

std::vector<ExportRecord> BuildExportRecords(const PriceTable& table, std::span<const SelectedGame> games,
                                             const RateSet& rates) {
  std::vector<ExportRecord> records;
  // Every game gets one record for each region of RegionTable, priced or not.
  records.reserve(games.size() * kRegionCount);
  for (const SelectedGame& game : games) {
    const PriceRecord* record = table.Find(game.offerId);
    // A game missing from the table still gets its records, with price, yuan and time empty and no
    // rank.
    const std::optional<OfferPrices> found =
        record != nullptr ? std::optional<OfferPrices>(ConvertPrices(*record, rates)) : std::nullopt;
    // The second value indexes `records`, not this game's regions, so ranks can be written back
    // once the region loop has filled them.
    std::vector<std::pair<double, std::size_t>> priced;  // (CNY, record) for the ranks
    for (const RegionInfo& region : RegionTable()) {
      const auto k = static_cast<std::size_t>(region.index - 1);
      ExportRecord record;
      record.offerId = game.offerId;
      record.englishName = game.englishName;
      record.displayName = game.displayName;
      record.countryCode = std::string(region.countryCode);
      record.currency = std::string(region.currencyCode);
      record.rateText = rates[k].text;
      if (found && !found->regions[k].priceText.empty()) {
        const RegionPrice& price = found->regions[k];
        record.priceText = price.priceText;
        record.cnyText = price.cnyText;
        if (price.filedUtc > 0) record.timeUtc = FormatUtcTimestamp(price.filedUtc);
        // A price that fails Counts() keeps its texts but gets rank 0.
        if (price.Counts()) priced.emplace_back(price.cny, records.size());
      }
      records.push_back(std::move(record));
    }
    // Cheapest first; equal amounts keep their region order, as the ranking line does.
    std::stable_sort(priced.begin(), priced.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Example: yuan 30, 12 and 30 in regions 1, 2 and 3 sort to (12, region 2), (30, region 1),
    // (30, region 3), giving ranks 2, 1 and 3.
    for (std::size_t r = 0; r < priced.size(); ++r) records[priced[r].second].rank = static_cast<int>(r + 1);
  }
  return records;
}

const std::array<std::string_view, 10>& ExportColumnNames() {
  static const std::array<std::string_view, 10> names = {"offerId",  "englishName", "displayName", "countryCode",
                                                         "currency", "priceText",   "rateText",    "cnyText",
                                                         "rank",     "timeUtc"};
  return names;
}

std::string ExportCsv(std::span<const ExportRecord> records) {
  std::string out(kUtf8Bom);
  // The header comes from ExportColumnNames, so each row's fields below must stay in that array's
  // order.
  std::vector<std::string> fields(ExportColumnNames().begin(), ExportColumnNames().end());
  AppendCsvRecord(out, fields);
  for (const ExportRecord& record : records) {
    fields = {record.offerId,  record.englishName, record.displayName,
              record.countryCode, record.currency, record.priceText,
              record.rateText, record.cnyText,     record.rank > 0 ? std::to_string(record.rank) : std::string(),
              record.timeUtc};
    AppendCsvRecord(out, fields);
  }
  return out;
}

namespace {

// Appends "name":"value", preceded by a comma unless it is the object's first member.
void AppendMember(std::string& out, std::string_view name, std::string_view value, bool first = false) {
  if (!first) out += ',';
  AppendOutputJsonString(out, name);
  out += ':';
  AppendOutputJsonString(out, value);
}

}  // namespace

std::string ExportJson(std::span<const ExportRecord> records, const RateSet& rates) {
  std::string out = "{\"records\":[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ExportRecord& record = records[i];
    out += i > 0 ? ",\n{" : "\n{";
    AppendMember(out, "offerId", record.offerId, true);
    AppendMember(out, "englishName", record.englishName);
    AppendMember(out, "displayName", record.displayName);
    AppendMember(out, "countryCode", record.countryCode);
    AppendMember(out, "currency", record.currency);
    AppendMember(out, "priceText", record.priceText);
    AppendMember(out, "rateText", record.rateText);
    AppendMember(out, "cnyText", record.cnyText);
    // The rank is a bare number or null, so it is written directly rather than through
    // AppendMember, which would quote it.
    out += ",\"rank\":";
    out += record.rank > 0 ? std::to_string(record.rank) : std::string("null");
    AppendMember(out, "timeUtc", record.timeUtc);
    out += '}';
  }
  out += "\n],\"rates\":[";
  for (const RegionInfo& region : RegionTable()) {
    const auto k = static_cast<std::size_t>(region.index - 1);
    // The comma depends on k being 0 for the first region, which holds because region index 1 maps
    // to slot 0.
    out += k > 0 ? ",\n{" : "\n{";
    AppendMember(out, "countryCode", region.countryCode, true);
    AppendMember(out, "currency", region.currencyCode);
    AppendMember(out, "rateText", rates[k].text);
    AppendMember(out, "provenance", rates[k].provenance);
    out += '}';
  }
  out += "\n]}\n";
  return out;
}

ExportFormat ExportFormatFor(const std::filesystem::path& file) {
  std::string ending = file.extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return ending == ".json" ? ExportFormat::Json : ExportFormat::Csv;
}

void ExportSelectedGames(const PriceTable& table, Toolkit& toolkit, const RateSet& rates) {
  const std::vector<SelectedGame> games = SelectedGames(toolkit);
  if (games.empty()) {
    toolkit.ShowMessage(kNothingSelectedText, kSelectionNoticeTitle);
    return;
  }
  // The export goes on once at least one selected game has been queried; the others still get
  // their empty records.
  if (std::none_of(games.begin(), games.end(), [&](const SelectedGame& game) { return table.Find(game.offerId); })) {
    toolkit.ShowMessage(kNothingQueriedText, kSelectionNoticeTitle);
    return;
  }
  SaveFileRequest request;
  request.title = std::string(kExportTitle);
  request.suggestedName = std::string(kExportSuggestedName);
  request.filters = {std::string(kExportCsvFilter), std::string(kExportJsonFilter)};
  const std::optional<std::string> chosen = toolkit.AskSaveFilePath(request);
  // A cancelled dialog or an empty path ends here with no message.
  if (!chosen || chosen->empty()) return;

  const std::filesystem::path file = std::filesystem::path(*chosen);
  const std::vector<ExportRecord> records = BuildExportRecords(table, games, rates);
  const std::string bytes =
      ExportFormatFor(file) == ExportFormat::Json ? ExportJson(records, rates) : ExportCsv(records);
  if (!WriteFileAtomically(file, bytes)) {
    toolkit.ShowMessage(std::string(kExportFailedText) + *chosen, kSelectionNoticeTitle);
    return;
  }
  // The record count includes the records of unqueried games.
  toolkit.ShowMessage(ExportDoneText(games.size(), records.size(), *chosen), kSelectionNoticeTitle);
}

std::string ExportDoneText(std::size_t games, std::size_t records, std::string_view file) {
  return "已导出 " + std::to_string(games) + " 个游戏的价格 (" + std::to_string(records) + " 条记录) 到:\r\n" +
         std::string(file);
}

}  // namespace qlm
