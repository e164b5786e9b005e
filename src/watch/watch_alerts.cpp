#include "watch/watch_alerts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "prices/game_details.h"
#include "support/number_text.h"
#include "support/record_text.h"
#include "support/region_table.h"

namespace qlm {
namespace {

// A price that can be news: a finite amount above 0.
bool IsPrice(std::optional<double> cny) { return cny && std::isfinite(*cny) && *cny > 0; }

}  // namespace

std::int64_t CnyFen(double cny) {
  // Past this the amount is no price anyone pays; clamped so the
  // conversion stays defined.
  constexpr double kLargest = 1e15;
  // The program's own rounding (halves away from zero, binary fractions
  // such as 12.345 taken at their decimal value).
  return std::llround(RoundHalfAway(std::clamp(cny, -kLargest, kLargest), 2) * 100.0);
}

std::optional<CheapestRegion> CheapestOfRun(std::span<const PriceObservation> observations) {
  std::optional<CheapestRegion> cheapest;
  // Region order, keeping the first of equal values: the ranking's stable order.
  for (const RegionInfo& region : RegionTable()) {
    for (const PriceObservation& observation : observations) {
      if (observation.countryCode != region.countryCode) continue;
      const std::optional<float> ranked = RankedCnyValue(observation.cnyText);
      if (!ranked) break;
      const double value = *ranked;
      if (!cheapest || value < cheapest->cny) cheapest = CheapestRegion{region.index, value, observation.cnyText};
      break;  // one price per region and query
    }
  }
  return cheapest;
}

std::vector<QueriedPrice> QueriedPrices(std::span<const RunObservation> observations) {
  std::vector<QueriedPrice> queries;
  std::vector<PriceObservation> run;
  for (std::size_t i = 0; i < observations.size();) {
    const std::int64_t runId = observations[i].runId;
    run.clear();
    std::size_t end = i;
    for (; end < observations.size() && observations[end].runId == runId; ++end) {
      run.push_back(observations[end].observation);
    }
    queries.push_back({runId, observations[i].observation.timeUtc, CheapestOfRun(run)});
    i = end;
  }
  return queries;
}

const QueriedPrice* AllTimeLow(std::span<const QueriedPrice> queries) {
  const QueriedPrice* low = nullptr;
  for (const QueriedPrice& query : queries) {
    if (!query.cheapest || !IsPrice(query.cheapest->cny)) continue;
    if (low == nullptr || CnyFen(query.cheapest->cny) < CnyFen(low->cheapest->cny)) low = &query;
  }
  return low;
}

std::string_view WatchAlertWord(WatchAlertKind kind) {
  switch (kind) {
    case WatchAlertKind::Target:
      return "target";
    case WatchAlertKind::Low:
      return "low";
    case WatchAlertKind::None:
      break;
  }
  return "";
}

std::string WatchAlertLine(const WatchAlert& alert) {
  std::string line;
  AppendTsvField(line, alert.offerId);
  line += '\t';
  if (alert.regionIndex >= 1 && alert.regionIndex <= kRegionCount) {
    line += RegionTable()[static_cast<std::size_t>(alert.regionIndex - 1)].columnTitle;
  }
  line += '\t';
  AppendTsvField(line, alert.cnyText);
  line += '\t';
  line += WatchAlertWord(alert.kind);
  line += '\n';
  return line;
}

WatchAlertOutcome EvaluateWatchAlert(const WatchAlertInput& input) {
  WatchAlertOutcome outcome;
  outcome.announcedCny = input.announcedCny;
  if (!IsPrice(input.cheapestCny)) return outcome;
  const std::int64_t price = CnyFen(*input.cheapestCny);

  if (input.targetCny && std::isfinite(*input.targetCny) && *input.targetCny >= 0) {
    outcome.targetReached = price <= CnyFen(*input.targetCny);
  }
  std::optional<std::int64_t> earlierLow;
  for (const double earlier : input.earlierCheapest) {
    if (!IsPrice(earlier)) continue;
    const std::int64_t fen = CnyFen(earlier);
    if (!earlierLow || fen < *earlierLow) earlierLow = fen;
  }
  outcome.newLow = earlierLow && price < *earlierLow;

  if (!outcome.targetReached && !outcome.newLow) {
    // Out of alert: the next drop into it is news again.
    outcome.announcedCny.reset();
    return outcome;
  }
  const bool announced = IsPrice(input.announcedCny) && price >= CnyFen(*input.announcedCny);
  if (!announced) outcome.alert = outcome.targetReached ? WatchAlertKind::Target : WatchAlertKind::Low;
  // Kept even when it rose: a drop from here is news again. In whole fen:
  // the ranking's single-precision value (39.1100006103516) is no price.
  outcome.announcedCny = static_cast<double>(price) / 100.0;
  return outcome;
}

}  // namespace qlm
