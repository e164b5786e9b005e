#include "watch/watch_check.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace qlm {
namespace {

// The cheapest of each earlier query of the game; nullopt when the database failed.
std::optional<std::vector<double>> EarlierCheapest(HistoryDatabase& db, std::string_view offerId) {
  const std::optional<std::vector<RunObservation>> observations = db.ObservationsByRun(offerId);
  if (!observations) return std::nullopt;
  std::vector<double> values;
  for (const QueriedPrice& query : QueriedPrices(*observations)) {
    if (query.cheapest) values.push_back(query.cheapest->cny);
  }
  return values;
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

  std::vector<std::string> ids;
  std::vector<std::vector<double>> earlier;
  std::unordered_map<std::string_view, std::vector<PriceObservation>> pricesOf;
  std::vector<WatchCheckRecord> records;
  for (std::size_t batch = 0; batch < result.batches; ++batch) {
    const std::span<const WatchEntry> games =
        entries.subspan(batch * kWatchBatchSize, std::min(kWatchBatchSize, entries.size() - batch * kWatchBatchSize));
    ids.clear();
    earlier.clear();
    for (const WatchEntry& game : games) {
      std::optional<std::vector<double>> values = EarlierCheapest(db, game.offerId);
      if (!values) {
        fail();
        return result;
      }
      ids.push_back(game.offerId);
      earlier.push_back(std::move(*values));
    }

    if (progress) progress(batch + 1, result.batches);
    const WatchBatchAnswer answer = query(ids);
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
      input.earlierCheapest = earlier[g];
      input.targetCny = game.targetCny;
      input.announcedCny = game.announcedCny;
      const WatchAlertOutcome outcome = EvaluateWatchAlert(input);
      if (outcome.alert != WatchAlertKind::None) {
        result.alerts.push_back(
            {game.offerId, game.name, cheapest->regionIndex, cheapest->cnyText, outcome.alert, game.targetCny});
      }
      records.push_back({game.offerId, now, outcome.announcedCny});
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
