// The watch list's check of 1,000 games (4 batches: 300, 300, 300, 100)
// against the store simulator, each answer arriving 50 ms after its request
// (the real price service's shortest delay), six requests in flight; each
// batch kept in the price history as a query is. The history already holds
// ten earlier checks of every game (a week and a half of daily checks).
//
// BM_WatchCheckQueriesAlone: the four price queries of the batches, as the
// check asks them (recorded in the history). BM_WatchCheck: the whole check:
// each game's earlier prices read, the four queries, the alerts worked out,
// what was checked kept. Budget: BM_WatchCheck at most 1.1 times
// BM_WatchCheckQueriesAlone, in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history/history_database.h"
#include "history/price_history.h"
#include "prices/cny_text.h"
#include "state/app_state.h"
#include "store_server.h"
#include "watch/watch_check.h"
#include "watch/watch_price_query.h"
#include "support/region_table.h"

namespace {

constexpr int kWatchedGames = 1000;
constexpr int kEarlierChecks = 10;
constexpr std::chrono::milliseconds kRealServiceLatency{50};
constexpr std::int64_t kFirstDay = 1796126400;  // 2026-12-01 12:00 UTC

struct WatchBench {
  WatchBench() : folder(std::filesystem::temp_directory_path() / ("qlm-watch-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder);
    qlm::sim::StoreServerOptions options;
    options.offers = 2 * kWatchedGames;
    options.workerThreads = 8;  // room for six requests waiting out their latency at once
    server = std::make_unique<qlm::sim::StoreServer>(options);
    server->Start();
    server->SetPriceLatency(kRealServiceLatency);
    app.endpoints.storeApi = server->BaseUrl();
    app.network.maxParallelRequests = 6;
    app.dataFolder = folder;
    rates.fill("4.43");

    for (const auto& offer : server->Data().offers) {
      if (static_cast<int>(entries.size()) == kWatchedGames) break;
      entries.push_back({offer.offerId, offer.offerId, 50.0, kFirstDay});
    }
    qlm::HistoryDatabase db(folder / "QLM.sqlite");
    db.AddWatches(entries);
    std::vector<qlm::PriceObservation> run;
    for (int day = 0; day < kEarlierChecks; ++day) {
      run.clear();
      for (std::size_t g = 0; g < entries.size(); ++g) {
        for (const qlm::RegionInfo& region : qlm::RegionTable()) {
          const std::string price = std::to_string(100 + (g * 7 + static_cast<std::size_t>(region.index) * 13 + static_cast<std::size_t>(day)) % 300);
          run.push_back({kFirstDay + day * 86400, entries[g].offerId, std::string(region.countryCode),
                         std::string(region.currencyCode), price, "4.43", qlm::CnyText(price, 4.43f)});
        }
      }
      db.RecordPrices(run);
    }
    history = std::make_unique<qlm::PriceHistory>(folder);
  }
  ~WatchBench() {
    history.reset();
    server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path folder;
  std::unique_ptr<qlm::sim::StoreServer> server;
  qlm::AppState app;
  std::array<std::string, qlm::kRegionCount> rates;
  std::vector<qlm::WatchEntry> entries;
  std::unique_ptr<qlm::PriceHistory> history;
};

WatchBench& Bench() {
  static WatchBench bench;
  return bench;
}

void BM_WatchCheckQueriesAlone(benchmark::State& state) {
  WatchBench& bench = Bench();
  const qlm::WatchBatchQuery query = qlm::ServiceWatchBatchQuery(bench.app, qlm::RateSet::FromTexts(bench.rates), bench.history.get());
  std::vector<std::string> ids;
  for (auto _ : state) {
    for (std::size_t first = 0; first < bench.entries.size(); first += qlm::kWatchBatchSize) {
      ids.clear();
      for (std::size_t g = first; g < bench.entries.size() && g < first + qlm::kWatchBatchSize; ++g) {
        ids.push_back(bench.entries[g].offerId);
      }
      benchmark::DoNotOptimize(query(ids));
    }
  }
}
BENCHMARK(BM_WatchCheckQueriesAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_WatchCheck(benchmark::State& state) {
  WatchBench& bench = Bench();
  const qlm::WatchBatchQuery query = qlm::ServiceWatchBatchQuery(bench.app, qlm::RateSet::FromTexts(bench.rates), bench.history.get());
  qlm::HistoryDatabase db(bench.folder / "QLM.sqlite");
  std::size_t alerts = 0;
  double inQuery = 0;
  const qlm::WatchBatchQuery timed = [&](std::span<const std::string> ids) {
    const auto start = std::chrono::steady_clock::now();
    qlm::WatchBatchAnswer answer = query(ids);
    inQuery += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return answer;
  };
  for (auto _ : state) {
    const qlm::WatchCheckResult result = qlm::CheckWatchList(db, bench.entries, timed, qlm::NowUtc());
    if (result.answeredBatches != result.batches) state.SkipWithError("a batch got no answer");
    alerts = result.alerts.size();
  }
  state.counters["alerts"] = static_cast<double>(alerts);
  // The queries' share of the check, to tell the check's own cost from a
  // query slowed by other work on the machine.
  state.counters["queryMs"] = inQuery / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WatchCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
