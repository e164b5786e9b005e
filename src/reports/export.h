#pragma once
// "导出选中游戏...": the prices of the selected games as records for other
// programs, one per game and region, in CSV (UTF-8 with a byte-order mark,
// so spreadsheet programs read the Chinese names) or JSON, chosen by the
// file's ending. `qlm prices --format csv` writes the same CSV.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prices/price_table.h"
#include "rates/rate_set.h"
#include "reports/selected_games.h"
#include "support/region_table.h"
#include "window/toolkit.h"

namespace qlm {

inline constexpr std::string_view kExportTitle = "导出选中游戏";
inline constexpr std::string_view kExportSuggestedName = "quillmarsh-prices.csv";
inline constexpr std::string_view kExportCsvFilter = "CSV (*.csv)";
inline constexpr std::string_view kExportJsonFilter = "JSON (*.json)";
inline constexpr std::string_view kExportFailedText = "导出失败, 文件没有写入: ";
// "已导出 3 个游戏的价格 (72 条记录) 到:\r\n" and the file's path.
std::string ExportDoneText(std::size_t games, std::size_t records, std::string_view file);

// One game in one region.
struct ExportRecord {
  std::string offerId;
  std::string englishName;
  std::string displayName;
  std::string countryCode;
  std::string currency;
  std::string priceText;  // as received; "" when the region never listed the game
  std::string rateText;   // the rate's text
  std::string cnyText;    // the rmbonly cell's text; "" with no price text
  int rank = 0;           // 1 = the game's cheapest region; 0 where it has no price that counts
  std::string timeUtc;    // when the price was filed ("2026-12-12T10:31:05Z"); "" with none
};

// The 24 records of each game, games in the order given, regions in region
// order: the prices of `table` converted with `rates`.
std::vector<ExportRecord> BuildExportRecords(const PriceTable& table, std::span<const SelectedGame> games,
                                             const RateSet& rates);

// The column names of the CSV's header row, in order.
const std::array<std::string_view, 10>& ExportColumnNames();

// The byte-order mark, the header row and one row per record, each ended by "\r\n".
std::string ExportCsv(std::span<const ExportRecord> records);
// {"records":[...],"rates":[{"countryCode","currency","rateText","provenance"}...]};
// a record's rank is null where it has none.
std::string ExportJson(std::span<const ExportRecord> records, const RateSet& rates);

enum class ExportFormat { Csv, Json };
// JSON for a name ending in ".json" (any case), CSV for every other name.
ExportFormat ExportFormatFor(const std::filesystem::path& file);

// The menu item's handler: the save dialog, then the file written at once
// whole and a message naming it (a failed write leaves no file and says
// so; a cancelled dialog says nothing). Messages as
// ShowSelectionTotals gives them when nothing is selected or queried.
// `rates`: the rate boxes' rates with their provenance.
void ExportSelectedGames(const PriceTable& table, Toolkit& toolkit, const RateSet& rates);

}  // namespace qlm
