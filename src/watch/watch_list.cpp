/*
 * Turns the watch entries in the history database into what the dialog shows. ReadWatchedGames
 * reads the entries and, for each one, its observations grouped into queries (oldest first), and
 * SummariseWatchedGame reduces those to the latest query, the all-time low and an alert status.
 * BuildWatchListView then turns the summaries into rows, using FormatCny for targets and
 * WatchMarkText for marks. ReadTargetText and FormatCny both round through CnyFen, so a typed
 * target is stored and shown at the same fen precision.
 */
#include "watch/watch_list.h"

#include <cmath>
#include <utility>

#include "support/number_text.h"
#include "window/region_table.h"

namespace qlm {
namespace {

// Region indexes are 1-based. Anything outside 1..kRegionCount gives an empty title instead of
// indexing past the table; for example, 0 gives "".
std::string_view ColumnTitleOf(int regionIndex) {
  if (regionIndex < 1 || regionIndex > kRegionCount) return {};
  return RegionTable()[static_cast<std::size_t>(regionIndex - 1)].columnTitle;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

WatchedGame SummariseWatchedGame(WatchEntry entry, std::span<const QueriedPrice> queries) {
  WatchedGame game;
  // Queries are oldest first, so the last one is the latest.
  if (!queries.empty()) game.latest = queries.back();
  if (const QueriedPrice* low = AllTimeLow(queries)) game.low = *low;
  std::vector<double> earlier;
  // All queries except the last, so the latest price is never compared with itself. Cheapest
  // prices of 50, 45 and 40 give earlier {50, 45} and cheapestCny 40. Queries without a price add
  // nothing.
  for (const QueriedPrice& query : queries.first(queries.empty() ? 0 : queries.size() - 1)) {
    if (query.cheapest) earlier.push_back(query.cheapest->cny);
  }
  WatchAlertInput input;
  // Only set when the latest query found a price in some region.
  if (game.latest && game.latest->cheapest) input.cheapestCny = game.latest->cheapest->cny;
  input.earlierCheapest = earlier;
  input.targetCny = entry.targetCny;
  game.status = EvaluateWatchAlert(input);
  // The entry is moved only after its target was copied into the input, because the move leaves
  // `entry` unusable.
  game.entry = std::move(entry);
  return game;
}

std::optional<std::vector<WatchedGame>> ReadWatchedGames(HistoryDatabase& db) {
  std::optional<std::vector<WatchEntry>> entries = db.WatchEntries();
  if (!entries) return std::nullopt;
  std::vector<WatchedGame> games;
  games.reserve(entries->size());
  for (WatchEntry& entry : *entries) {
    // One history read per watched game. If any read fails, the whole list is nullopt rather than
    // a partial one.
    const std::optional<std::vector<RunObservation>> observations = db.ObservationsByRun(entry.offerId);
    if (!observations) return std::nullopt;
    const std::vector<QueriedPrice> queries = QueriedPrices(*observations);
    games.push_back(SummariseWatchedGame(std::move(entry), queries));
  }
  return games;
}

TargetText ReadTargetText(std::string_view typed) {
  // Mapping comes first, so full-width digits and points pass the character check below.
  const std::string mapped = MapFullWidthForms(typed);
  std::string_view text = mapped;
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return {true, std::nullopt};
  // Only digits and at most one point are allowed. This rejects "-5", "+2" and "1e3" before
  // parsing, and "." alone is rejected because it has no digit.
  int digits = 0, points = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return {};
    }
  }
  if (digits == 0 || points > 1) return {};
  const double value = ReadDecimalPrefix(text);
  if (!std::isfinite(value) || value > kLargestTargetCny) return {};
  const std::int64_t fen = CnyFen(value);
  // An amount that comes to 0 fen, such as "0" or "0.00", is not a target.
  if (fen <= 0) return {};
  // Returned as fen / 100, so the stored target carries no more precision than the fen.
  return {true, static_cast<double>(fen) / 100.0};
}

std::string FormatCny(double cny) {
  const std::int64_t fen = CnyFen(cny);
  // The magnitude is negated in unsigned arithmetic so that even the most negative fen value
  // cannot overflow.
  const std::uint64_t magnitude = fen < 0 ? 0 - static_cast<std::uint64_t>(fen) : static_cast<std::uint64_t>(fen);
  std::string text = fen < 0 ? "-" : "";
  text += std::to_string(magnitude / 100);
  // For 4550 fen this gives "45" and 50 cents, written ".5". For 5000 fen there are no cents, so
  // the result is "50".
  const unsigned cents = static_cast<unsigned>(magnitude % 100);
  if (cents != 0) {
    text += '.';
    text += static_cast<char>('0' + cents / 10);
    // The second cent digit is written only when it is non-zero, so 5 cents becomes ".05" and 50
    // cents becomes ".5".
    if (cents % 10 != 0) text += static_cast<char>('0' + cents % 10);
  }
  return text;
}

std::string WatchMarkText(const WatchAlertOutcome& status) {
  std::string text;
  if (status.targetReached) text = kWatchTargetReachedMark;
  if (status.newLow) {
    // When both apply, the target mark comes first and the new-low mark follows after ", ".
    if (!text.empty()) text += ", ";
    text += kWatchNewLowMark;
  }
  return text;
}

WatchListView BuildWatchListView(std::span<const WatchedGame> games, std::string status) {
  WatchListView view;
  view.title = std::string(kWatchListTitle);
  view.summary = games.empty()
                     ? "关注列表为空: 在游戏列表中选中游戏, 右键选择 \"加入关注列表\""
                     : "关注 " + std::to_string(games.size()) +
                           " 个游戏; 价格为各区域中最便宜者 (元)。目标价可编辑, 留空则在价格创历史新低时提醒";
  view.status = std::move(status);
  view.removeEnabled = !games.empty();
  view.checkEnabled = !games.empty();
  for (const WatchedGame& game : games) {
    WatchListRow& row = view.rows.emplace_back();
    row.offerId = game.entry.offerId;
    // An unnamed game shows its offer id instead.
    row.name = game.entry.name.empty() ? game.entry.offerId : game.entry.name;
    if (game.entry.targetCny) row.target = FormatCny(*game.entry.targetCny);
    // There are three cases: never queried, queried without any region listing a price, and a
    // priced cheapest region.
    if (!game.latest) {
      row.cheapestCny = std::string(kWatchNotQueried);
    } else if (!game.latest->cheapest) {
      row.cheapestCny = std::string(kWatchNoPrice);
    } else {
      row.cheapestRegionIndex = game.latest->cheapest->regionIndex;
      row.cheapestRegion = std::string(ColumnTitleOf(row.cheapestRegionIndex));
      row.cheapestCny = game.latest->cheapest->cnyText;
    }
    if (game.low) {
      // `low` exists only for a game with some priced query, so its cheapest can be dereferenced
      // here.
      row.lowCny = game.low->cheapest->cnyText;
      row.lowRegion = std::string(ColumnTitleOf(game.low->cheapest->regionIndex));
      row.lowDate = FormatLocalDate(game.low->timeUtc);
    }
    row.lastCheck = game.entry.lastCheckUtc ? FormatLocalMinute(*game.entry.lastCheckUtc)
                                            : std::string(kWatchNeverChecked);
    row.mark = WatchMarkText(game.status);
  }
  return view;
}

}  // namespace qlm
