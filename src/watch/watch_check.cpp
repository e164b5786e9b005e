#include "watch/watch_check.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "prices/game_details.h"
#include "support/region_table.h"

namespace qlm {
namespace {

// The lowest price of the game's earlier queries: the lowest cheapest of
// its queries is the lowest of all its prices that count (each query has
// one per region), as the ranking reads them; none without one above 0.
std::optional<double> EarlierLow(std::span<const HistoryDatabase::CountryCnyText> texts) {
  std::optional<double> low;
  for (const HistoryDatabase::CountryCnyText& text : texts) {
    if (RegionByCountry(text.countryCode) == nullptr) continue;
    const std::optional<float> ranked = RankedCnyValue(text.cnyText);
    if (!ranked) continue;
    const double value = *ranked;
    if (!std::isfinite(value) || value <= 0) continue;
    if (!low || value < *low) low = value;
  }
  return low;
}

// Whether `now` is a price, lower in whole fen than the price `before`.
bool IsLowerPrice(std::optional<double> now, std::optional<double> before) {
  if (!now || !before || !std::isfinite(*now) || *now <= 0) return false;
  return CnyFen(*now) < CnyFen(*before);
}

}  // namespace

WatchCheckResult CheckWatchList(HistoryDatabase& db, std::span<const WatchEntry> entries,
                                const WatchBatchQuery& query, std::int64_t now,
                                const WatchCheckProgress& progress) {
  WatchCheckResult result;
  result.batches = (entries.size() + kWatchBatchSize - 1) / kWatchBatchSize;
  auto fail = [&] {
    result.failure = db.Failure() == HistoryFailure::None ? HistoryFailure::Other : db.Failure();
    result.failureMessage = db.FailureMessage();
  };

  // Each game's earlier low and its previous query's cheapest, of the runs
  // up to `lastRun`; nullopt when the database failed.
  struct Earlier {
    std::vector<std::optional<double>> lows;
    std::vector<std::optional<double>> previous;
  };
  using Lows = std::optional<Earlier>;
  auto readEarlier = [&db](std::span<const std::string> offerIds, std::int64_t lastRun) -> Lows {
    const auto texts = db.DistinctCnyTexts(offerIds, lastRun);
    if (!texts) return std::nullopt;
    const auto last = db.LastRunCnyTexts(offerIds, lastRun);
    if (!last) return std::nullopt;
    Earlier earlier;
    earlier.lows.reserve(texts->size());
    for (const auto& offer : *texts) earlier.lows.push_back(EarlierLow(offer));
    earlier.previous.reserve(last->size());
    // The lowest of one run is that run's cheapest.
    for (const auto& offer : *last) earlier.previous.push_back(EarlierLow(offer));
    return earlier;
  };

  std::vector<std::string> ids;
  std::unordered_map<std::string_view, std::vector<PriceObservation>> pricesOf;
  std::vector<WatchCheckRecord> records;
  for (std::size_t batch = 0; batch < result.batches; ++batch) {
    const std::span<const WatchEntry> games =
        entries.subspan(batch * kWatchBatchSize, std::min(kWatchBatchSize, entries.size() - batch * kWatchBatchSize));
    ids.clear();
    for (const WatchEntry& game : games) ids.push_back(game.offerId);
    // The batch's earlier prices are read while it is asked, on the
    // connection this thread leaves alone until then; only runs kept before
    // it was asked count, so its own answers are never its baseline.
    const std::optional<std::int64_t> lastRun = db.LastRunId();
    if (!lastRun) {
      fail();
      return result;
    }
    std::future<Lows> reading = std::async(std::launch::async, readEarlier, std::span<const std::string>(ids), *lastRun);
    if (progress) progress(batch + 1, result.batches);
    const WatchBatchAnswer answer = query(ids);
    const Lows lows = reading.get();
    if (!lows) {
      fail();
      return result;
    }
    if (!answer.answered) {
      result.problems.push_back(answer.problem);
      continue;
    }
    ++result.answeredBatches;
    result.checkedGames += games.size();

    pricesOf.clear();
    for (const PriceObservation& price : answer.prices) pricesOf[price.offerId].push_back(price);
    records.clear();
    for (std::size_t g = 0; g < games.size(); ++g) {
      const WatchEntry& game = games[g];
      std::optional<CheapestRegion> cheapest;
      if (const auto found = pricesOf.find(game.offerId); found != pricesOf.end()) {
        cheapest = CheapestOfRun(found->second);
      }
      WatchAlertInput input;
      if (cheapest) input.cheapestCny = cheapest->cny;
      const std::optional<double>& low = lows->lows[g];
      if (low) input.earlierCheapest = std::span<const double>(&*low, 1);
      input.targetCny = game.targetCny;
      input.announcedCny = game.announcedCny;
      const WatchAlertOutcome outcome = EvaluateWatchAlert(input);
      if (outcome.alert != WatchAlertKind::None) {
        result.alerts.push_back({game.offerId, game.name, cheapest->regionIndex, cheapest->cnyText, outcome.alert,
                                 game.targetCny, outcome.newLow});
      }
      if (IsLowerPrice(input.cheapestCny, lows->previous[g])) result.drops.push_back(game.name.empty() ? game.offerId : game.name);
      records.push_back({game.offerId, now, outcome.announcedCny});
    }
    // Only with its run: the list's state and the history stay one story.
    if (!answer.runInHistory) {
      result.uncheckedGames += games.size();
      continue;
    }
    // Kept batch by batch: a check cut short still knows what it announced.
    if (!db.RecordWatchChecks(records)) {
      fail();
      return result;
    }
  }
  return result;
}

}  // namespace qlm
