/*
 * Collects the games the history dialogs and export work on, and checks whether a filed price
 * counts. SelectedGames and CurrentGame read the offer id, English name and display name columns
 * of the window's game list. PricedCnyText turns a record's price for one region into CNY text,
 * and CnyValue reads such text back as a number.
 */
#include "history/selected_games.h"

#include <unordered_set>

#include "catalogue/game_list_fill.h"
#include "prices/cny_text.h"
#include "support/number_text.h"

namespace qlm {
namespace {

// A row outside the column gives an empty string rather than failing, so a selected row past a
// short column yields empty fields.
std::string At(const std::vector<std::string>& column, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < column.size() ? column[static_cast<std::size_t>(row)] : std::string();
}

}  // namespace

// Falls back in order, so a game with no display or English name is still shown by its offer id.
const std::string& SelectedGame::Name() const {
  if (!displayName.empty()) return displayName;
  if (!englishName.empty()) return englishName;
  return offerId;
}

std::vector<SelectedGame> SelectedGames(Toolkit& toolkit) {
  GameList& list = toolkit.List();
  const std::vector<int> rows = list.SelectedRows();
  std::vector<SelectedGame> games;
  // With no selection the columns are never read.
  if (rows.empty()) return games;
  // Three crossings to the window, whatever the selection's size.
  const std::vector<std::string> ids = list.ColumnTexts(kColumnOfferId);
  const std::vector<std::string> english = list.ColumnTexts(kColumnItemName);
  const std::vector<std::string> shown = list.ColumnTexts(kColumnDisplayName);
  std::unordered_set<std::string> seen;
  games.reserve(rows.size());
  for (int row : rows) {
    std::string id = At(ids, row);
    // insert reports false for an id already seen, so a repeat is skipped and the first row keeps
    // its place; rows that all read as an empty id count as one game.
    if (!seen.insert(id).second) continue;
    games.push_back({std::move(id), At(english, row), At(shown, row)});
  }
  return games;
}

std::optional<SelectedGame> CurrentGame(Toolkit& toolkit) {
  GameList& list = toolkit.List();
  const int row = list.CurrentRow();
  if (row < 0) return std::nullopt;
  const RowTexts cells = list.RowCells(row);
  if (cells.empty()) return std::nullopt;
  return SelectedGame{cells[kColumnOfferId], cells[kColumnItemName], cells[kColumnDisplayName]};
}

std::optional<std::string> PricedCnyText(const PriceRecord* record, int regionIndex, float rate) {
  if (record == nullptr || regionIndex < 1 || regionIndex > kRegionCount) return std::nullopt;
  // Region indices start at 1, so region 1 reads prices[0] and region kRegionCount reads the last
  // slot.
  const std::string& price = record->prices[static_cast<std::size_t>(regionIndex - 1)];
  if (price.empty()) return std::nullopt;
  std::string cny = CnyText(price, rate);
  // An empty text, "0" or the no-rate text all mean no usable yuan amount, so the region counts as
  // unpriced.
  if (cny.empty() || cny == "0" || cny == kNoRateText) return std::nullopt;
  return cny;
}

double CnyValue(std::string_view cnyText) { return TextToNumber(cnyText); }

}  // namespace qlm
