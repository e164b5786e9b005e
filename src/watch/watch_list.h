#pragma once
// The watch list as the history file holds it (table watch of QLM.sqlite),
// with what the history knows of each game's prices: its latest query's
// cheapest region and its all-time low. The dialog "关注列表" and
// `qlm watch list` are both made from it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_database.h"
#include "history/history_types.h"
#include "watch/watch_alerts.h"
#include "window/toolkit.h"

namespace qlm {

// A target typed by a person: yuan with at most this many digits before
// the point (a price far beyond any game's is a typing slip).
inline constexpr double kLargestTargetCny = 1e9;

// A watched game and its prices in the history.
struct WatchedGame {
  WatchEntry entry;
  // Its latest query (whose cheapest may be none: no region had a price);
  // none when the history has no query of it.
  std::optional<QueriedPrice> latest;
  // The lowest cheapest price of all its queries; none without a price.
  std::optional<QueriedPrice> low;
  // The latest query against the earlier ones and the target: what the
  // dialog marks (what was announced does not matter there).
  WatchAlertOutcome status;
};

// The game's state from its queries (oldest first).
WatchedGame SummariseWatchedGame(WatchEntry entry, std::span<const QueriedPrice> queries);

// Every watched game in the order added; nullopt when the database fails
// (its Failure() says why).
std::optional<std::vector<WatchedGame>> ReadWatchedGames(HistoryDatabase& db);

// A target as typed: a number of yuan above 0 (full-width digits and point
// taken as ASCII, blanks around it ignored, no sign, no exponent), rounded
// to the fen. `valid` false for anything else; an empty text is valid and
// means no target.
struct TargetText {
  bool valid = false;
  std::optional<double> targetCny;
};
TargetText ReadTargetText(std::string_view text);

// Yuan as the watch list writes them: rounded to the fen, without trailing
// zeros ("45.5", "50", "0.01").
std::string FormatCny(double cny);

// Why a row is marked: "已达目标价", "历史新低", both, or "".
std::string WatchMarkText(const WatchAlertOutcome& status);

// The dialog's title, its line above the table, and texts of its rows.
inline constexpr std::string_view kWatchListTitle = "关注列表";
inline constexpr std::string_view kWatchTargetReachedMark = "已达目标价";
inline constexpr std::string_view kWatchNewLowMark = "历史新低";
inline constexpr std::string_view kWatchNotQueried = "未查询";
inline constexpr std::string_view kWatchNoPrice = "无价格";
inline constexpr std::string_view kWatchNeverChecked = "未检查";

// The dialog's content (times in the local time zone); `status` its line
// under the table.
WatchListView BuildWatchListView(std::span<const WatchedGame> games, std::string status = {});

}  // namespace qlm
