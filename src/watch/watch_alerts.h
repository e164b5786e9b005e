#pragma once
// When a watched game's price is news: the rules of the watch list's alerts,
// as pure functions of typed values, so the window, qlm and the tests share
// one answer.
//
// A game's price here is its cheapest region in yuan, as the ranking line
// orders the regions (prices/game_details.h): the CNY texts that count
// ("", "0" and "无汇率" do not), read in single precision, equal values in
// region order. Yuan are compared in whole fen (hundredths), the precision
// the CNY texts are written in, so 45.2 and 45.20 are one price.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_database.h"
#include "history/history_types.h"

namespace qlm {

// The cheapest region of one price query of a game.
struct CheapestRegion {
  int regionIndex = 0;  // 1..24
  double cny = 0;       // the value the ranking compares
  std::string cnyText;  // the CNY text the cell showed
  friend bool operator==(const CheapestRegion&, const CheapestRegion&) = default;
};

// The cheapest region among one query's observations of a game (the
// country codes of the 24 regions; others are ignored); nullopt when no
// region has a price that counts.
std::optional<CheapestRegion> CheapestOfRun(std::span<const PriceObservation> observations);

// One query of a game as the history kept it, and its cheapest region.
struct QueriedPrice {
  std::int64_t runId = 0;
  std::int64_t timeUtc = 0;
  std::optional<CheapestRegion> cheapest;
  friend bool operator==(const QueriedPrice&, const QueriedPrice&) = default;
};

// The queries of a game, oldest first, from its observations by run (as
// HistoryDatabase::ObservationsByRun reads them).
std::vector<QueriedPrice> QueriedPrices(std::span<const RunObservation> observations);

// The lowest cheapest price among `queries` (the first one seen at that
// price when several were); nullptr when none has a price.
const QueriedPrice* AllTimeLow(std::span<const QueriedPrice> queries);

enum class WatchAlertKind {
  None,
  Target,  // the cheapest is at or below the game's target
  Low,     // the cheapest is lower than every earlier cheapest of the game
};

// The word of an alert line: "target" or "low" ("" for none).
std::string_view WatchAlertWord(WatchAlertKind kind);

struct WatchAlertInput {
  // This check's cheapest price in yuan; none when no region had one.
  std::optional<double> cheapestCny;
  // The cheapest price of each earlier query of the game (any order); a
  // value that is not finite or not above 0 is no price and is ignored.
  std::span<const double> earlierCheapest;
  std::optional<double> targetCny;  // none (or not finite, or below 0): no target
  // What the last check kept as announced (WatchEntry::announcedCny).
  std::optional<double> announcedCny;
};

struct WatchAlertOutcome {
  // What holds now, whatever was announced before (what the dialog marks).
  bool targetReached = false;
  bool newLow = false;  // never on the first query of a game: that one sets the baseline
  // What to announce now: Target when the target is reached, else Low; None
  // when neither holds or this price has been announced already.
  WatchAlertKind alert = WatchAlertKind::None;
  // What to keep as announced for the next check.
  std::optional<double> announcedCny;
  friend bool operator==(const WatchAlertOutcome&, const WatchAlertOutcome&) = default;
};

// An alert is raised once per price: while the target is reached or the
// price is a new low, the price is kept as announced, and only a lower one
// is announced again; once neither holds, or the price rises, the next drop
// is news again. A price that is not finite or not above 0 (none, free, a
// broken number) raises nothing and leaves what was announced as it was.
WatchAlertOutcome EvaluateWatchAlert(const WatchAlertInput& input);

// An alert of a check: what `qlm watch check` prints, one line each, and
// the desktop notification sums up.
struct WatchAlert {
  std::string offerId;
  std::string name;
  int regionIndex = 0;  // the cheapest region, 1..24
  std::string cnyText;  // its CNY text
  WatchAlertKind kind = WatchAlertKind::None;
  std::optional<double> targetCny;
  // Also lower than every earlier price of the game (a Target alert can be
  // one too; a Low alert always is).
  bool newLow = false;
  friend bool operator==(const WatchAlert&, const WatchAlert&) = default;
};

// "<offerId>\t<region's column title>\t<yuan>\ttarget|low\n"; tabs and line
// breaks inside a field become blanks.
std::string WatchAlertLine(const WatchAlert& alert);

// Yuan as whole fen, the unit prices and targets are compared in.
std::int64_t CnyFen(double cny);

}  // namespace qlm
